// The text ticker zones are not built yet: each thread says so, marks the
// ticker ended and returns, so that the command loop never waits for it.
#include "zone_ticker.h"

#include "namedvalues.h"
#include "showdeck_names.h"

#include <cstdio>

void play_ticker(const MsgContentBuf& start) {
  std::printf("play_ticker: the text ticker is not built yet; zone %d,%d %dx%d not played\n", start.x, start.y,
              start.width, start.height);
  TICKER_PLAYING.set(nv::YesNo::NO);
}

void play_ticker_2(const MsgContentBuf&) {
  std::printf("play_ticker_2: the scenario's message zones are not built yet; not played\n");
  TICKER_PLAYING.set(nv::YesNo::NO);
}

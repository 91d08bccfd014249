// The RSS ticker zone is not built yet: the thread says so, marks the
// ticker ended and returns.
#include "zone_rss.h"

#include "namedvalues.h"
#include "showdeck_names.h"

#include <cstdio>

void play_ticker_rss(const MsgContentBuf& start) {
  std::printf("play_ticker_rss: the RSS ticker is not built yet; zone %d,%d %dx%d not played\n", start.x, start.y,
              start.width, start.height);
  TICKER_PLAYING.set(nv::YesNo::NO);
}

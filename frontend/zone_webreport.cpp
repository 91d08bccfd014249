// The stay-count zone is not built yet: its thread says so, marks itself
// ended and returns. The in-count zone shows nothing by design.
#include "zone_webreport.h"

#include "namedvalues.h"
#include "showdeck_names.h"

#include <cstdio>

void play_report_in_rss(const MsgContentBuf&) {}

void play_report_stay_rss(const MsgContentBuf& start) {
  std::printf("play_report_stay_rss: the web-report counter is not built yet; zone %d,%d %dx%d not played\n",
              start.x, start.y, start.width, start.height);
  WEB_REPORT_STAY_PLAYING.set(nv::YesNo::NO);
}

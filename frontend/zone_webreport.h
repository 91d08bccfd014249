// The web-report counter zones. The stay-count thread shows the report
// server's visitor count in its zone, refreshed every 30 s, until STATUS is
// "gotoMenu" or REPORT_STATE_STAY is "STOP_REPORT"; it then sets
// WEB_REPORT_STAY_PLAYING to "NO" and returns. The in-count thread returns
// at once. The command loop sets WEB_REPORT_STAY_PLAYING to "YES" before it
// starts the stay-count thread; each thread gets its own copy of its
// command.
#pragma once

#include "boxmsg.h"

void play_report_in_rss(const MsgContentBuf& start);
void play_report_stay_rss(const MsgContentBuf& start);

// The RSS ticker zone (play_ticker_rss): fetches the feed (through the
// fetch module for an http:// or https:// address, else read as a local
// file), writes each item's title into /tmp/rss_n.txt, renders a strip per
// title, shows the zone's standby line once while the strips are drawn, and
// runs the scroller over all strips pass after pass; after the zone's
// refresh period it fetches the feed again. A feed that cannot be had shows
// "Connection Error !!!". It ends on the ticker stop test, or when STATUS
// leaves "playing" in its play loop; it then sets TICKER_PLAYING to "NO"
// and returns, which ends its thread. The command loop sets TICKER_PLAYING
// to "YES" before it starts the thread and hands it its own copy of the
// record and of the scene.
#pragma once

#include "boxmsg.h"
#include "ticker_steps.h"

void play_ticker_rss(const MsgContentBuf& start);
void play_ticker_rss(const MsgContentBuf& start, const ticker::Scene& scene);

// The refresh period of a time_interval, in seconds.
int rss_refresh_period(int time_interval);

// The speed value of the RSS scrollers: 0 gives 8000, 1 15000, 2 25000, and
// any other value 8000.
int rss_speed(int speed);

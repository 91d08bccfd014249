// The RSS ticker zone (play_ticker_rss): fetches the feed, renders a strip
// per item title and scrolls them, fetching again after the zone's refresh
// period, until a stop test fires; it then sets TICKER_PLAYING to "NO" and
// returns, which ends its thread. The command loop sets TICKER_PLAYING to
// "YES" before it starts the thread and hands it its own copy of the
// record.
#pragma once

#include "boxmsg.h"

void play_ticker_rss(const MsgContentBuf& start);

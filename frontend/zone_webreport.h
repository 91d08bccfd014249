// The web-report counter zones. The stay-count thread asks the report
// server for its counter page (an RSS document whose first item title is a
// JSON object) every 30 s, and draws out_count - in_count into its zone:
// four digits (all of them from 10000 on), or "00" when the page cannot be
// had or read or the value is 0 or less. It ends when STATUS is "gotoMenu",
// REPORT_STATE_STAY is "STOP_REPORT" or the playback it was started for is
// over (tested every second, and under the screen lock just before it
// draws); it then sets WEB_REPORT_STAY_PLAYING to "NO" and returns. The in-count thread returns at once. The command
// loop sets WEB_REPORT_STAY_PLAYING to "YES" before it starts the
// stay-count thread; each thread gets its own copy of its command.
#pragma once

#include "boxmsg.h"

#include <cstdint>
#include <string>

void play_report_in_rss(const MsgContentBuf& start);
void play_report_stay_rss(const MsgContentBuf& start);
// `playback`: the playback it belongs to (playback_of_new_zone, command_loop.h).
void play_report_stay_rss(const MsgContentBuf& start, uint32_t playback);

// The counter text for a reply (the RSS document's bytes), with the box's
// line for each failure printed: "00" unless the reply holds the four keys
// and a positive difference.
std::string web_report_text(const std::string& reply);

// The currency board zone (thread_currency): every two minutes it fetches
// the scenario's rate table when it is named by an http:// or https://
// address (into /opt/Scenario/http_input.csv; a failed fetch keeps the
// last table), has ratecard make the board, turns it with jpegtran (into a
// temporary file, renamed once whole) and draws /tmp/money90d.jpg into the
// zone. It ends when the playback it was started for is over, STATUS is
// "gotoMenu" or ShowMSG is "YES" (tested every second and under the screen
// lock just before it draws); at its end it clears CUCSV_ContentBuffer
// when that still holds the table it started with, and returns.
#pragma once

#include "boxmsg.h"
#include "command_loop.h"

#include <cstdint>

void thread_currency();
// The zone's record, the table's record and the playback it belongs to,
// as the command loop held them when it started the thread.
void thread_currency(const MsgContentBuf& board, const CurrencyTable& table, uint32_t playback);

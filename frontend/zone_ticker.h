// The text ticker zones: the single ticker of the management server's text
// (play_ticker) and the scenario's message zones, up to three bands through
// one scroller (play_ticker_2). Each renders its texts into strips and runs
// an outside scroller over them until STATUS leaves playback, the message
// box is shown (ShowMSG "YES") or the command loop asks it to stop
// (TICKER_STATE "STOP_TICKER"); it then sets TICKER_PLAYING to "NO" and
// returns, which ends its thread.
//
// The command loop sets TICKER_PLAYING to "YES" before it starts either
// thread, and hands each its own copy of its start record.
#pragma once

#include "boxmsg.h"

void play_ticker(const MsgContentBuf& start);
void play_ticker_2(const MsgContentBuf& start);

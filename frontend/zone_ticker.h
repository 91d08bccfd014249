// The text ticker zones: the single ticker of the management server's text
// (play_ticker) and the scenario's message zones, up to three bands through
// one scroller (play_ticker_2). Each renders its texts into strips (widestrip,
// tallstrip for a vertical zone; jpegtran turns them on a turned screen) and
// runs an outside scroller over them, one pass at a time, until STATUS is
// "gotoMenu", the message box is shown (ShowMSG "YES") or the command loop
// asks it to stop (TICKER_STATE "STOP_TICKER"); while STATUS is anything
// else but "playing" it waits without scrolling. It then sets
// TICKER_PLAYING to "NO" and returns, which ends its thread.
//
// The command loop sets TICKER_PLAYING to "YES" before it starts either
// thread, and hands each its own copy of its start record and of the
// scene (the message zones, the turn of the screen, the background, the
// language) as they were when it started.
#pragma once

#include "boxmsg.h"
#include "ticker_steps.h"

// The scene as the command loop holds it now.
ticker::Scene ticker_scene_now();

void play_ticker(const MsgContentBuf& start);
void play_ticker(const MsgContentBuf& start, const ticker::Scene& scene);
void play_ticker_2(const MsgContentBuf& start);
void play_ticker_2(const MsgContentBuf& start, const ticker::Scene& scene);

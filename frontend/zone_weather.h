// The weather zone (thread_playWeather2): asks the weather feed for the
// place's conditions every five minutes and draws an icon and the
// temperature into its zone, until STATUS is "gotoMenu" or ShowMSG is
// "YES"; then it returns, which ends its thread. It gets its own copy of
// the scenario's weather record.
#pragma once

#include "boxmsg.h"

void thread_playWeather2(const MsgContentBuf& start);

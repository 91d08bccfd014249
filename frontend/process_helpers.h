// showdeck's helpers for other processes, by program name: stop one (the
// management programs before the network changes, the ticker scrollers when
// tickers stop), tell whether one runs, and the box's sync and reboot.
// Names are looked up by the launcher (pidof-like, and only among the
// processes of this box root); no shell and no scratch file is involved.
#pragma once

#include "boxsys.h"

// Sends SIGUSR1 to the first process of that name, as pidof lists it (the
// newest), and prints its pid list; prints that it is not running when
// there is none. Only one process is signalled per call: callers that may
// face several call again until the name is gone.
void OFF_RunningModules(const char* name);

// The Wi-Fi page's name for the same operation.
void Off_RunningModules(const char* name);

// 1 when a process of that name runs, else 0.
int CHK_RunningModules(const char* name);

// "sync;sync;sync" after a settings file is written (Sync_Storage) and
// "sync;sync;sync;reboot" (Reboot_Box): common/boxsys.h.

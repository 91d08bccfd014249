// Process helpers of the controller, over the launcher: liveness tests and
// stops by program name.
#pragma once

// 0 when a program of that name runs, -1 when none does.
int Check_Process_On(const char* name);

// SIGUSR1 to the first process of that name, as pidof lists them.
void Off_RunningModules(const char* name);

// Ends every process of that name, as killall does.
void Force_Off_RunningModules(const char* name);

// 0 when the media player test_rmfp runs, else -1.
int Check_RMFP_On();

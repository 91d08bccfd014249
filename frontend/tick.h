// The one-second tick of the menus. A page that wants ticks (the
// information page's clock, the copy watcher) arms SIGALRM with alarm();
// the signal handler only wakes the tick thread, an ordinary thread that
// does the tick's work (reading STATUS, printing, refreshing a page,
// checking a copy) under the screen lock, so that nothing unsafe runs
// inside the signal handler and the work never races the screen loop.
#pragma once

// The SIGALRM handler: wakes the tick thread (async-signal-safe).
void timer_tick(int signo);

// Starts the tick thread and installs timer_tick for SIGALRM (with restart
// semantics). 0, or -1 when the thread or the handler cannot be set up.
int start_tick();

// The tick's work, as the tick thread runs it for each SIGALRM: STATUS not
// set -> nothing; the information page on screen -> update_time; STATUS
// "Locking" -> copy_state; otherwise "global.c alarm error".
void timer_tick_work();

// The stop request of pinrest and pinset: SIGUSR1 only notes it (every
// signal blocked while the handler runs), and the program's one-second
// waits end at once when it comes, so the program's loop does the closing
// work outside the handler.
#pragma once

namespace boardtools {

// Installs the handler. SIGUSR1 stays blocked outside the waits below, so a
// request that comes between two waits ends the next one at once.
void install_stop_request();

bool stop_requested();

// Waits `seconds` on the box's clock, or until a stop request comes.
void wait_unless_stopped(double seconds);

}  // namespace boardtools

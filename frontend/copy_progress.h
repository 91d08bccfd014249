// The storage copy's progress watcher: at each tick while STATUS is
// "Locking" it shows the copy's progress in the message box and ends the
// copy when it is done or stalls (the tick thread calls it under the
// screen lock).
#pragma once

void copy_state();

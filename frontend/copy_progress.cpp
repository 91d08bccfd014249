// The storage copy is not built yet, so there is no copy to watch.
#include "copy_progress.h"

#include <cstdio>

void copy_state() { std::printf("copy_state: the storage copy is not built yet; nothing to watch\n"); }

// The currency board is not built yet: its thread says so and returns.
#include "zone_currency.h"

#include <cstdio>

void thread_currency() { std::printf("thread_currency: the currency board is not built yet; not played\n"); }

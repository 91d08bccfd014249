// The weather zone is not built yet: its thread says so and returns.
#include "zone_weather.h"

#include <cstdio>

void thread_playWeather2(const MsgContentBuf& start) {
  std::printf("thread_playWeather2: the weather zone is not built yet; zone %d,%d %dx%d not played\n", start.x,
              start.y, start.width, start.height);
}

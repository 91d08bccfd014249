// The camera launch comes with its own change; until then it logs and fails
// as the controller expects.
#include "stagehand.h"

#include <cstdio>

int bring_up_nvr_client(const char*, int) {
  std::printf("bring_up_nvr_client: camera zones are not part of this build\n");
  return -1;
}

// pinset: sets the indicator on GPIO 8 once ("1" on, "0" off) or, without
// an argument, blinks it once a second until SIGUSR1, which leaves it on.
// Any other argument changes nothing.
#include "boxlog.h"
#include "boxtext.h"
#include "helper.h"
#include "stoprequest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

LLAD* pLLAD = nullptr;
GBUS* pGBus = nullptr;
GpioConfig_T gpioConfig = {nullptr, GPIO_BANK_MAIN};

constexpr int kIndicator = 8;

// "0" or "1" as a whole base-10 number: the level; else -1.
int level_argument(const char* text) {
  std::optional<long long> v = boxtext::whole_number(text != nullptr ? text : "");
  if (!v || (*v != 0 && *v != 1)) return -1;
  return int(*v);
}

}  // namespace

int main(int argc, char** argv) {
  boxlog::init();
  boardtools::install_stop_request();
  int r = mum_init(0, &pLLAD, &pGBus);
  if (r != MUM_OK) {
    std::printf("main !mum_init FAILED %d\ncheck your 86xx driver\n", r);
    return r;
  }
  gpioConfig = {pGBus, GPIO_BANK_MAIN};

  if (argc > 1) {
    int level = level_argument(argv[1]);
    if (level >= 0) mum_gpioSet(&gpioConfig, kIndicator, level);
    mum_exit(pGBus, pLLAD);
    return 0;
  }
  while (!boardtools::stop_requested()) {
    int level = 0;
    mum_gpioGet(&gpioConfig, kIndicator, &level);
    std::printf("r %d 0x%x\n", kIndicator, level);
    mum_gpioSet(&gpioConfig, kIndicator, level != 0 ? 0 : 1);
    boardtools::wait_unless_stopped(1.0);
  }
  mum_gpioSet(&gpioConfig, kIndicator, 1);
  std::printf("pinset SAY GOODBYE\n");
  mum_exit(pGBus, pLLAD);
  return 0;
}

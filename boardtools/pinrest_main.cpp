// pinrest: watches the reset button on GPIO 10 (low while pressed). Held for
// seven polls a second apart, it turns the indicator on GPIO 8 off and asks
// the front end to restore the factory settings, once a second while the
// button stays down. Any argument: opens the queue and the driver, closes the
// driver and ends. SIGUSR1 ends it.
#include "boxlog.h"
#include "boxmsg.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "helper.h"
#include "stoprequest.h"

#include <cerrno>
#include <cstdio>

namespace {

LLAD* pLLAD = nullptr;
GBUS* pGBus = nullptr;
GpioConfig_T gpioConfig = {nullptr, GPIO_BANK_MAIN};
key_t msgkey_adv_send = -1;
int qid_adv_send = -1;

constexpr int kButton = 10;
constexpr int kIndicator = 8;
// Polls after the first pressed one before the request goes out.
constexpr int kHeldPolls = 5;
// The request's status text (the front end does not read it).
constexpr const char* kRequestText = "RESET_KEY_PRESS";

void open_queue() {
  boxq::OpenResult q = boxq::open(QUEUE_CONTENT);
  msgkey_adv_send = q.key;
  qid_adv_send = q.qid;
  if (q.failed == boxq::OpenStep::Key) std::perror("ftok , msgkey_adv_recv error!");
  else if (q.failed != boxq::OpenStep::None) std::perror("msgget qid_adv_recv error!");
}

// Asks the front end to restore the factory settings, without waiting.
void send_request() {
  if (qid_adv_send < 0) return;
  MsgContentBuf m = {};
  m.msgtype = 1;
  m.cmdtype = CMD_LOAD_DEFAULT;
  boxtext::copy_text(m.page_name, kRequestText);
  if (boxq::send(qid_adv_send, m, true) != 0 && errno == EAGAIN)
    std::printf("FAIL to tell ADV commands on Netwisp Call_Adv_Package()...\n");
}

}  // namespace

int main(int argc, char** argv) {
  (void)argv;
  boxlog::init();
  boardtools::install_stop_request();
  open_queue();
  int r = mum_init(0, &pLLAD, &pGBus);
  if (r != MUM_OK) {
    std::printf("main !mum_init FAILED %d\ncheck your 86xx driver\n", r);
    return r;
  }
  gpioConfig = {pGBus, GPIO_BANK_MAIN};
  if (argc > 1) {
    mum_exit(pGBus, pLLAD);
    return 0;
  }

  bool armed = true;
  int count = 0;
  while (!boardtools::stop_requested()) {
    int level = 1;
    mum_gpioGet(&gpioConfig, kButton, &level);
    if (level != 0) {
      armed = true;
      count = 0;
    } else {
      if (armed) armed = false;  // the first pressed poll does not count
      else ++count;
      if (count > kHeldPolls) {
        mum_gpioSet(&gpioConfig, kIndicator, 0);
        send_request();
      }
    }
    boardtools::wait_unless_stopped(1.0);
  }
  mum_gpioSet(&gpioConfig, kButton, 1);
  std::printf("pinrest SAY GOODBYE\n");
  mum_exit(pGBus, pLLAD);
  return 0;
}

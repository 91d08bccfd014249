/*
 * Turns bytes from the infrared device into key codes, relays them to the front end and acts on
 * some of them itself. The thread body fun_IR joins four bytes into one raw code for
 * Remote::on_code; a poll that brings nothing goes to Remote::on_idle, which times the menus out.
 * Named values steer the handling: Adv_State decides whether a key counts, while MENU_TIMEOUT and
 * IR_State record what was already done. Leaving playback cancels the start order first, then
 * stops the programs, then tells the front end.
 */
#include "remote.h"

#include "boxclock.h"
#include "boxlog.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "namedvalues.h"
#include "procs.h"
#include "queues.h"
#include "rmfp.h"
#include "senders.h"
#include "stagehand.h"
#include "stagehand_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

int ir_fd = -1;

namespace {

struct IrCode {
  uint32_t key;
  uint32_t raw;
};

// NEC frames: address 0x04 0xFB in the low half, command and its complement
// in the high half.
constexpr IrCode kIrTable[] = {
    {1, 0xAA55FB04},  {2, 0xEF10FB04},  {3, 0xA45BFB04},  {4, 0xA659FB04},  {5, 0xE718FB04},
    {6, 0xA55AFB04},  {7, 0xA758FB04},  {8, 0xEB14FB04},  {9, 0xA956FB04},  {10, 0xAB54FB04},
    {11, 0xED12FB04}, {14, 0xE41BFB04}, {15, 0xE51AFB04}, {18, 0xE619FB04}, {19, 0xB24DFB04},
    {20, 0xB748FB04}, {21, 0xF30CFB04}, {22, 0xF10EFB04}, {23, 0xB34CFB04}, {24, 0xF00FFB04},
    {25, 0xB14EFB04}, {30, 0xF20DFB04}, {31, 0xB54AFB04}, {32, 0xE817FB04}, {34, 0xF609FB04},
    {35, 0xA857FB04}, {36, 0xFFF00001}, {37, 0xFFF00005}, {38, 0xFFF00004}, {39, 0xFFF00003},
    {40, 0xFFF00002}, {41, 0xFFF00006}, {42, 0xFFF00007}, {48, 0xB44BFB04}, {51, 0xF50AFB04},
    {52, 0xF807FB04},
};

struct Resolution {
  uint32_t key;
  uint32_t cmd;
  const char* port;
  const char* mode;
};

constexpr Resolution kResolutions[] = {
    {1, CMD_VGA_640_480, "VGA", "640x480"},    {2, CMD_VGA_1024_768, "VGA", "1024x768"},
    {3, CMD_VGA_1280_768, "VGA", "1280x768"},  {4, CMD_VGA_1366_768, "VGA", "1366x768"},
    {5, CMD_HDMI_480p, "HDMI", "480p"},        {6, CMD_HDMI_720p, "HDMI", "720p"},
    {7, CMD_HDMI_1080i, "HDMI", "1080i"},      {8, CMD_HDMI_1080p, "HDMI", "1080p"},
};

// A key that cannot be queued ends the whole controller with status 1, not just the calling
// thread.
void send_key(uint32_t key) {
  mymsgbuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.KeyVal = key;
  m.cmdtype = KEY_EVENT_KIND;
  if (boxq::send(qid_ir_send, m) != 0) {
    std::printf("error for sending MSG from stagehand to panelkit\n");
    std::fflush(stdout);
    std::exit(1);
  }
}

void send_resolution(uint32_t key) {
  for (const Resolution& r : kResolutions) {
    if (r.key != key) continue;
    MsgContentBuf m;
    std::memset(&m, 0, sizeof m);
    m.msgtype = 1;
    m.cmdtype = r.cmd;
    boxtext::copy_text(m.page_name, r.port);
    boxtext::copy_text(m.filename, r.mode);
    Call_Adv_Package(&m);
  }
}

void send_overlay_test() {
  MsgContentBuf m;
  std::memset(&m, 0, sizeof m);
  m.msgtype = 1;
  m.cmdtype = CMD_ADD_OVERTXT;
  boxtext::copy_text(m.page_name, "Test Pasting Text");
  Call_Adv_Package(&m);
}

}  // namespace

int open_ir_device() {
  std::string p = box::path("/dev/ir");
  struct stat st;
  int flags = O_RDONLY;
  if (stat(p.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) flags = O_RDWR;
  return open(p.c_str(), flags | O_CLOEXEC);
}

uint32_t spIRmap(uint32_t raw) {
  for (const IrCode& c : kIrTable)
    if (c.raw == raw) return c.key;
  return IR_KEY_NONE;
}

namespace remote {

// Counting from construction gives the first timeout its full 30 seconds even if no key is
// pressed.
Remote::Remote() : last_key_(boxclock::monotonic()) {}

void Remote::mark_key() { last_key_ = boxclock::monotonic(); }

void Remote::on_idle() {
  if (boxclock::monotonic() - last_key_ < kMenuTimeoutSeconds) return;
  // The idle count stays at its limit until the next key.
  if (nv::is_set(MENU_TIMEOUT) && !MENU_TIMEOUT.is(nv::YesNo::NO)) return;
  // Reached once per idle period, since later passes find YES and return above; a value not set
  // yet is treated like NO. A pending shift is dropped too, so the next key is an ordinary one.
  MENU_TIMEOUT.set(nv::YesNo::YES);
  Off_RunningModules("pinset");
  std::printf("Set MENU_TIMEOUT = YES \n");
  shift_ = false;
}

// Any code restarts the idle time, even an unknown one or one read in Lock mode. After that the
// mode may refuse it, then the menus are woken, and last the key is interpreted.
void Remote::on_code(uint32_t raw) {
  mark_key();
  uint32_t key = spIRmap(raw);

  std::optional<AdvMode> mode = Adv_State.get();
  if (mode == AdvMode::Lock) return;
  if (mode == AdvMode::PowerOff) {
    if (key == IR_KEY_POWER) {
      Call_Adv(CMD_SET_POWER);
      send_key(IR_KEY_POWER);
    } else {
      std::printf("Just accept Power key only....\n");
    }
    return;
  }

  // This comes before the test for IR_KEY_NONE, so a code missing from the table still wakes the
  // menus.
  if (!nv::is_set(MENU_TIMEOUT) || MENU_TIMEOUT.is(nv::YesNo::YES)) {
    MENU_TIMEOUT.set(nv::YesNo::NO);
    std::printf("Set MENU_TIMEOUT = NO \n");
  }

  // A second shift press does not enter here: it falls through to the pair handling, matches no
  // resolution and just cancels the shift.
  if (key == IR_KEY_SHIFT && !shift_) {
    std::printf("\nShift KEY--------****\n");
    Start_Pinset(nullptr);  // the indicator blinks while the shift is pending
    shift_ = true;
    return;
  }
  if (key == IR_KEY_NONE) return;

  // The raw code and its key spell out what is typed: debug builds only.
  if (boxlog::debug_enabled()) std::fprintf(stderr, "value 0x%08X   map key %u\n", raw, key);

  if (shift_) {
    // The second key of a shift pair only picks a resolution.
    if (MENU_TIMEOUT.is(nv::YesNo::NO)) {
      std::printf("\nNo Timeout---Handle 2nd key\n");
      send_resolution(key);
    }
    Off_RunningModules("pinset");
    shift_ = false;
    return;
  }

  send_key(key);

  switch (key) {
    case IR_KEY_POWER:
      std::printf("Sending Power cmd to ADV\n");
      Call_Adv(CMD_SET_POWER);
      break;
    case IR_KEY_VOL_UP: Call_Adv(CMD_VOL_UP); break;
    case IR_KEY_VOL_DOWN: Call_Adv(CMD_VOL_DW); break;
    case IR_KEY_MUTE: Call_Adv(CMD_VOL_MUTE); break;
    case IR_KEY_OVERLAY_TEST: send_overlay_test(); break;
    case IR_KEY_OVERLAY_CLEAR: Call_Adv(CMD_CLR_OVERTXT); break;
    case IR_KEY_CAM_PAGE_DOWN: Call_Adv(CMD_PGD_CAM_IP); break;
    case IR_KEY_CAM_PAGE_UP: Call_Adv(CMD_PGU_CAM_IP); break;
    case IR_KEY_MENU: on_menu_key(); break;
    default: break;
  }
}

// IR_State is the latch against repeated presses: each branch stores its own value and ignores the
// key while that value stands. A press during set-up stores TryToPlay, so a later press in Play
// mode is still handled. end_of_shutdown in the player thread sets it back to Null.
void Remote::on_menu_key() {
  std::optional<AdvMode> mode = Adv_State.get();
  if (mode == AdvMode::Play) {
    if (IR_State.is(IrState::Play)) {
      std::printf(" Menu key has been processed under play state on IR......!\n");
      return;
    }
    IR_State.set(IrState::Play);
    Cancel_Playback();  // a start of the player still to come is not taken
    Call_Adv(CMD_CLR_MSG_MEDIA);
    Stop_HOri_Scroller();
    // The cancel above comes first so that no Playback_Step can start something after these stops.
    // The ten rounds repeat each stop over at least 20 ms.
    for (int i = 0; i < 10; ++i) {
      for (const char* s : kScrollerPrograms) Off_RunningModules(s);
      Off_RunningModules("test_rmfp");
      Force_Off_RunningModules("streamtap");
      boxclock::sleep_ms(2);
    }
    Call_MsgBox_Key(LAN_MSG_WAITING_TO_EXIT);
    Off_RunningModules("test_rmfp");
    std::printf("play_state Sending backtoMenu to ADV on IR......!\n");
    Off_RunningModules("test_rmfp");
    Call_Adv(CMD_BACKTO_MENU);
    return;
  }
  if (mode == AdvMode::TryToPlay || mode == AdvMode::ScheduleTry) {
    bool schedule = mode == AdvMode::ScheduleTry;
    if (IR_State.is(IrState::TryToPlay)) {
      std::printf(" Menu key has been processed under try_to_play on IR......!\n");
      return;
    }
    IR_State.set(IrState::TryToPlay);
    Cancel_Playback();  // the playback being set up does not start
    Call_MsgBox_Key(LAN_MSG_WAITING_TO_EXIT);
    Stop_HOri_Scroller();
    Call_Adv(CMD_CLR_MSG_MEDIA);
    Stop_Players_And_Scrollers();
    if (schedule) {
      std::printf(" SCHEDULE_TRY_MODE Sending backtoMenu to ADV on IR......!\n");
    } else {
      std::printf(" try_to_play Sending backtoMenu to ADV on IR......!\n");
      Off_RunningModules("test_rmfp");
    }
    Call_Adv(CMD_BACKTO_MENU);
    return;
  }
  if (mode == AdvMode::Menu) std::printf(" menu_state doing nothing on IR......!\n");
}

}  // namespace remote

void* fun_IR(void*) {
  remote::Remote r;
  unsigned char buf[4];
  // Bytes held of the current code. The count lasts across polls, so a code that arrives as 3
  // bytes and then 1 is still put together.
  size_t have = 0;
  bool said_error = false;
  for (;;) {
    struct pollfd p = {ir_fd, POLLIN, 0};
    // The 100 ms limit paces the idle passes. poll ignores a negative descriptor, so with ir_fd at
    // -1 each round times out and the thread just idles.
    int n = poll(&p, 1, 100);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (p.revents & POLLIN) == 0) {
      if (n > 0) boxclock::sleep_ms(100);  // error or hang-up without data: do not spin
      r.on_idle();
      continue;
    }
    ssize_t got = read(ir_fd, buf + have, sizeof buf - have);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End-of-file counts as a failure too. The message is printed once in the life of the thread,
    // and the wait keeps retries at the pace of idle passes.
    if (got <= 0) {
      if (!said_error) std::printf("fun_IR: reading the remote control failed\n");
      said_error = true;
      boxclock::sleep_ms(100);
      r.on_idle();
      continue;
    }
    have += size_t(got);
    if (have < sizeof buf) continue;
    have = 0;
    // The first byte is the lowest: 04 FB 5A A5 gives 0xA55AFB04, which kIrTable maps to key 6.
    uint32_t raw = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    r.on_code(raw);
  }
  return nullptr;
}

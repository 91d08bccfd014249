/*
 * Starts the media player, shuts it down step by step and passes on what it reports. Other code
 * leaves a request in TurnRMFP; rmfp_pass acts on it about every half second, one shutdown step
 * per pass, until end_of_shutdown clears the request. The report thread feeds back into this: an
 * exit report sets RMFP_STAGE2, which the shutdown looks for. Starts and stops from different
 * threads are ordered by one lock and a cancelled flag, so a stop has to call Cancel_Playback
 * before it stops programs.
 */
#include "rmfp.h"

#include "boxclock.h"
#include "boxqueue.h"
#include "boxroot.h"
#include "boxtext.h"
#include "launcher.h"
#include "loopvideo.h"
#include "namedvalues.h"
#include "procs.h"
#include "queues.h"
#include "senders.h"
#include "settingslines.h"
#include "stagehand.h"
#include "stagehand_names.h"
#include "storage.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

MsgRmfpBuf MyRMFPVCTBuf;
std::atomic<int> Tag_fun_XMLParser{0};
std::atomic<int> rtsp_entry{0};

namespace {

// The start order of playback (see rmfp.h).
std::mutex g_order_lock;
// Stays true from a cancel until the next Begin_Playback; guarded by g_order_lock.
bool g_cancelled = false;

std::mutex g_shutdown_lock;
RmfpShutdownState g_shutdown = {0, 0, 0};

// The quit attempts after which a player that is still there is killed.
constexpr int kQuitAttempts = 4;

std::string marker_path() { return box::path(RMFP_RECORD_FILE); }

bool marker_readable() { return access(marker_path().c_str(), R_OK) == 0; }

void remove_marker() {
  if (marker_readable()) unlink(marker_path().c_str());
}

// Stage 1 of a shutdown may begin once playback set-up is not in progress.
int first_stage() { return Tag_fun_XMLParser.load() == 0 || Tag_fun_LoopParser.load() == 0 ? 1 : 0; }

// The caller holds g_shutdown_lock, so calling rmfp_reset_shutdown_state from here would deadlock.
// ADV_Msg is read before it is cleared, and clearing TurnRMFP is what ends the run of OFF passes.
// Setting IR_State to Null lets the menu key act again.
void end_of_shutdown(const char* banner) {
  if (ADV_Msg.is(AdvMsg::BackToMenu)) {
    std::printf("%s", banner);
    Call_Adv(CMD_BACKTO_MENU);
  }
  TurnRMFP.set(TurnRmfp::Null);
  ADV_Msg.set(AdvMsg::Null);
  RMFP_STAGE2.set(RmfpStage2::Null);
  RMFP_STAGE1.set(RmfpStage1::Null);
  IR_State.set(IrState::Null);
  remove_marker();
  g_shutdown = {0, 0, 0};
}

// A report's text: at most its field, whether or not the player ended it.
std::string report_text(const MsgRmfpBuf& r) { return boxtext::field_text(r.text); }

void report_play_file(unsigned kind) {
  std::string f = setting_text(Play_Mode_File);
  Call_CMS(kind, f.c_str());
}

// A default of the live-stream routine, from its own settings file.
std::string rtsp_setting(const char* key, const char* dflt) {
  std::vector<settings::Entry> entries;
  std::string v;
  if (settings::read_file(box::path(RTSP_SETTINGS_FILE), &entries) && settings::find(entries, key, &v) && !v.empty())
    return v;
  return dflt;
}

}  // namespace

// The record is shared and no lock is taken here, so two threads must not send at the same time.
// Clearing it first keeps fields of the previous command out of this one.
void Send_Player(int32_t kind, const char* text, int32_t value, int port) {
  std::memset(&MyRMFPVCTBuf, 0, sizeof MyRMFPVCTBuf);
  MyRMFPVCTBuf.msgtype = 1;
  MyRMFPVCTBuf.kind = kind;
  if (text != nullptr) boxtext::copy_text(MyRMFPVCTBuf.text, text);
  MyRMFPVCTBuf.value = value;
  MyRMFPVCTBuf.u.cmd.port = uint16_t(port);
  Call_RMFP_Package(&MyRMFPVCTBuf);
}

// ------------------------------------------------------------ start order --
void Begin_Playback() {
  std::lock_guard<std::mutex> l(g_order_lock);
  g_cancelled = false;
}

void Cancel_Playback() {
  std::lock_guard<std::mutex> l(g_order_lock);
  g_cancelled = true;
}

bool Playback_Cancelled() {
  std::lock_guard<std::mutex> l(g_order_lock);
  return g_cancelled;
}

// The lock is held while the step runs, so a cancel from another thread waits for it to finish.
// The mutex is not recursive: a step must not call Begin_Playback, Cancel_Playback,
// Playback_Cancelled or Playback_Step.
bool Playback_Step(const std::function<void()>& step) {
  std::lock_guard<std::mutex> l(g_order_lock);
  if (g_cancelled) return false;
  step();
  return true;
}

// ------------------------------------------------------------- requests --
void Register_RMFP_ON() { TurnRMFP.set(TurnRmfp::On); }
void Register_RMFP_OFF() { TurnRMFP.set(TurnRmfp::Off); }
void Register_ADV_Msg(int kind) {
  ADV_Msg.set(kind == CMD_CONTENT_PLAY   ? AdvMsg::ContentPlay
              : kind == CMD_BACKTO_MENU ? AdvMsg::BackToMenu
                                        : AdvMsg::Null);
}

// Check_RMFP_On gives 0 while the player is running, so no second one is started. A 0 from here
// means running or launched, not ready for commands.
int Turn_On_Rmfp() {
  if (Check_RMFP_On() == 0) return 0;
  pid_t pid = launcher::start({"test_rmfp"});
  std::printf("bring up test_rmfp now.....\n");
  return pid > 0 ? 0 : -1;
}

int Clear_Queue(int qid, size_t text_len, const char* name, const char* what) {
  // The count is taken once and bounds the loop, so a writer that keeps adding messages cannot
  // hold the caller here. A failed receive uses up one turn; finding the queue empty early ends
  // the loop.
  int count = boxq::pending(qid);
  if (count < 0) {
    std::perror("msgctl error on Clear_RMFPQueue!\n");
    return 0;
  }
  std::vector<unsigned char> text(text_len);
  for (int i = 0; i < count; ++i) {
    long type = 0;
    boxq::RecvResult r = boxq::recv_raw(qid, &type, text.data(), text.size(), /*nowait=*/true, what);
    if (r == boxq::RecvResult::Got) {
      std::printf("Successfully Clean %dth MSG from %s QUEUE!\n", i, name);
    } else if (r == boxq::RecvResult::NoMessage) {
      std::printf("msgrcv NOMSG when cleaning %s QUEUE!\n", name);
      break;
    } else {
      std::printf("msgrcv EORROR occurs when cleaning %s QUEUE!\n", name);
    }
  }
  return 1;
}

int Clear_RMFPQueue() { return Clear_Queue(qid_rmfp_send, MSG_RMFP_LEN, "RMFP", "player command"); }

// ---------------------------------------------------------- player thread --
RmfpShutdownState rmfp_shutdown_state() {
  std::lock_guard<std::mutex> l(g_shutdown_lock);
  return g_shutdown;
}

void rmfp_reset_shutdown_state() {
  std::lock_guard<std::mutex> l(g_shutdown_lock);
  g_shutdown = {0, 0, 0};
}

void rmfp_pass() {
  std::optional<TurnRmfp> turn = TurnRMFP.get();
  if (turn == TurnRmfp::On) {
    std::printf("TurnRMFP=ON....\n");
    // The request is cleared so that it is acted on once. The stage values go too: an Exit left
    // from the last run would send the next shutdown straight to stage 3.
    TurnRMFP.set(TurnRmfp::Null);
    RMFP_STAGE1.set(RmfpStage1::Null);
    RMFP_STAGE2.set(RmfpStage2::Null);
    // A playback stopped before the player came up does not start it.
    if (!Playback_Step([] { Turn_On_Rmfp(); })) std::printf("playback was stopped: the player is not started\n");
    return;
  }
  if (turn != TurnRmfp::Off) return;

  std::lock_guard<std::mutex> l(g_shutdown_lock);
  std::printf("TurnRMFP=OFF....\n");
  // Checked on each OFF pass, so the shutdown ends as soon as the player is gone, whatever the
  // stage.
  if (Check_RMFP_On() != 0) {
    end_of_shutdown("\n\n\n\n\n<<<<< Sending CMD_BACKTO_MENU >>>>>\n\n\n\n");
    return;
  }
  if (g_shutdown.handling == 0) {
    std::printf("Handle_Off == 1....%d\n", 0);
    g_shutdown.handling = 1;
    g_shutdown.stage = first_stage();
    return;
  }
  std::printf("Handle_Off == 1....%d\n", g_shutdown.stage);
  // If the first pass sets stage 1 and no exit is reported, quit attempts fall on passes 2, 4, 6
  // and 8 with count at 0, 1, 2 and 3. Pass 9 makes it 4 and pass 10 kills the player. Should it
  // still be seen after that, passes 11 to 13 go through stages 2, 1 and 3 to the end.
  switch (g_shutdown.stage) {
    case 0:
      g_shutdown.stage = first_stage();
      break;
    case 1:
      if (RMFP_STAGE2.is(RmfpStage2::Exit)) {
        g_shutdown.stage = 3;
        break;
      }
      std::printf("First Check Record %s\n", RMFP_RECORD_FILE);
      if (g_shutdown.count < kQuitAttempts) {
        // The player takes the quit key while it keeps its marker file.
        if (marker_readable()) {
          std::printf("Turn off rmfp by Q\n");
          Turn_Off_Rmfp();
          boxclock::sleep_ms(500);
        }
        // The attempt counts even when there was no marker file and no key was sent, so a player
        // that never accepts the key is still killed in the end.
        g_shutdown.stage = 2;
      } else {
        // Four passes without quitting: the player is killed, with the
        // scrollers and cameras that play beside it.
        Force_Off_RunningModules("test_rmfp");
        Call_Adv(CMD_CLR_MSG_MEDIA);
        Stop_HOri_Scroller();
        for (const char* s : kScrollerPrograms) Off_RunningModules(s);
        Force_Off_RunningModules("streamtap");
        // A killed player cannot report its exit, so the value that report would set is set here.
        RMFP_STAGE2.set(RmfpStage2::Exit);
        g_shutdown.stage = 2;
      }
      break;
    case 2:
      std::printf("Check_RMFP_TurnOFF\n");
      ++g_shutdown.count;
      g_shutdown.stage = 1;
      break;
    // The player has reported its exit or was killed, yet still shows as running; the shutdown
    // finishes without waiting for it.
    case 3:
      std::printf("Check_RMFP_End\n");
      end_of_shutdown("\n\n\n\n\n((((( Sending CMD_BACKTO_MENU )))))\n\n\n\n");
      break;
    default:
      g_shutdown.stage = first_stage();
      break;
  }
}

void* fun_RMFP(void*) {
  for (;;) {
    rmfp_pass();
    boxclock::sleep_ms(500);
  }
  return nullptr;
}

// ---------------------------------------------------------- report thread --
void handle_rmfp_report(const MsgRmfpBuf& r) {
  std::string text = report_text(r);
  switch (r.kind) {
    case RMFP_CT_FINISH: {
      RMFP_STAGE1.set(RmfpStage1::ContentFinished);
      std::printf("RMFP_IsCT_FINISH...........%s\n", setting_text(Play_Mode_File).c_str());
      Force_CallCms = 1;
      set_setting_text(Play_Mode_File, text);
      report_play_file(PLAY_FILE);
      break;
    }
    case RMFP_PLAY_END: {
      std::printf("\n---------PLAY_END from RMFP: -> %s---------\n", text.c_str());
      Force_CallCms = 1;
      set_setting_text(Play_Mode_File, text);
      Call_CMS_set_times(r.u.report.t_start, r.u.report.t_end);
      time_t t = time_t(r.u.report.t_start.time);
      struct tm lt = {};
      localtime_r(&t, &lt);
      std::printf("RMFP Start Hr:Min:Sec is %d:%d:%d\n", lt.tm_hour, lt.tm_min, lt.tm_sec);
      report_play_file(PLAY_FILE_END);
      break;
    }
    case RMFP_EXIT:
      std::printf("Forecast from RMFP: EXIT\n");
      RMFP_STAGE2.set(RmfpStage2::Exit);
      break;
    case RMFP_ERROR:
      std::printf("Forecast from RMFP: ERROR\n---->%s\n", text.c_str());
      Force_CallCms = 1;
      break;
    case RMFP_STORAGE_NOT_AVAILABLE:
      std::printf("Forecast from RMFP: STORAGE NOT available\n");
      // The order is the same as for the menu key: cancel, stop, then tell the front end. The
      // unmount follows the stops, since files a player holds open would keep the mount busy.
      Cancel_Playback();
      Call_Adv(CMD_CLR_MSG_MEDIA);
      Call_MsgBox_Key(LAN_MSG_WAITING_TO_EXIT);
      Stop_HOri_Scroller();
      Stop_Players_And_Scrollers();
      std::printf("play_state Sending backtoMenu to ADV on IR......!\n");
      Call_Adv(CMD_BACKTO_MENU);
      Umount_STOR("/opt");
      SetMountDeviceStatus(-2);
      break;
    case RMFP_NEXT:
      std::printf("Forecast from RMFP: Next -> %s\n", text.c_str());
      Force_CallCms = 1;
      set_setting_text(Play_Mode_File, text);
      report_play_file(PLAY_FILE);
      break;
    default:
      break;  // kinds the controller does not know are ignored
  }
}

void* fun_MsgPoll(void*) {
  for (;;) {
    MsgRmfpBuf r;
    if (boxq::recv(qid_rmfp_recv, &r, /*nowait=*/false, "player report") != boxq::RecvResult::Got) {
      std::printf("msgrcv error on the player report queue: no more player reports are handled\n");
      return nullptr;
    }
    handle_rmfp_report(r);
    // Reports are taken at most one a second and wait in the queue meanwhile: an exit report
    // behind two others takes effect at least 2 seconds after the first.
    boxclock::sleep_ms(1000);
  }
}

// ------------------------------------------------------ live-stream player --
void* fun_RTSP_Play(void*) {
  rtsp_entry = 1;
  // An old player has to be gone first, because Turn_On_Rmfp would take it for the new one and
  // start nothing. This loop waits for that but does not stop the player itself.
  while (Check_RMFP_On() == 0) {
    std::printf("Wait RMFP to exit on fun_RTSP_Play\n");
    boxclock::sleep_ms(1000);
  }
  Turn_On_Rmfp();
  while (Check_RMFP_On() != 0) {
    std::printf("Wait RMFP to Turn on fun_RTSP_Play\n");
    boxclock::sleep_ms(2000);
  }
  // Cancellable from here on; it takes effect at the thread's next wait or
  // queue operation.
  if (pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr) != 0)
    std::printf("pthread cancel state eror -- fun_RTSP_Play\n");
  if (pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr) != 0)
    std::printf("pthread cancel type eror -- fun_RTSP_Play\n");

  // Each word is a message of its own, and the start command follows the last. The path
  // /dev/1stFifo is also given to main-para-1203 below, so both programs use the same one.
  for (const char* w : {"-dmapool", "1", "17", "-vfifo", "256", "-cc", "off", "-fixvop", "9000", "600", "/dev/1stFifo"})
    Send_Player(RMFP_CMD_ARG, w, 0);
  Send_Player(RMFP_CMD_START, nullptr, 0);
  Call_Adv(CMD_CONTENT_PLAY);
  boxclock::sleep_ms(1000);
  std::printf("Enter rtsp_main.....\n");

  std::string url = setting_text(tid_xml), user = setting_text(CAM_Login_ID), pass = setting_text(CAM_Login_PASS);
  // Name and password are replaced as a pair: a name stored with an empty password is not kept.
  if (user.empty() || pass.empty()) {
    user = rtsp_setting("RTSP_DEFAULT_USER", "admin");
    pass = rtsp_setting("RTSP_DEFAULT_PASSWD", "admin");
  }
  launcher::start({"main-para-1203", "/dev/1stFifo", url, user, pass, "0"});

  Call_Adv(CMD_CONTENT_PLAY);
  std::printf("Leaving rtsp_main.....\n");
  rtsp_entry = 0;
  return nullptr;
}

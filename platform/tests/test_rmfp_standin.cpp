// The media player's stand-in, driven from outside through its queues, its
// pipe and its stream port, as the controller and streamtap drive it.
#include "boxqueue.h"
#include "boxtext.h"
#include "journal.h"
#include "launcher.h"
#include "test_rmfp.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

// The -window option swallows the four words after it, -fixvop, -cutstrips and -strips two each
// and -cc one, which leaves the clip alone. An unknown option takes no value, so /opt/b.mp4 after
// -unknown still counts as a file.
TEST(RmfpStandin, FileWordsSkipOptionsAndTheirValues) {
  std::vector<std::string> words = {"-window", "0", "0", "1280", "620", "-fixvop", "90000", "3000", "-cutstrips", "0",
                                    "0",       "-strips", "0", "0", "-cc", "off", "/kyx/SDK/black1.h264"};
  EXPECT_EQ(rmfp_standin::file_words(words), std::vector<std::string>{"/kyx/SDK/black1.h264"});
  std::vector<std::string> loop = {"-cc", "off", "/opt/Loop_Video/a.mp4", "-unknown", "/opt/b.mp4"};
  EXPECT_EQ(rmfp_standin::file_words(loop), (std::vector<std::string>{"/opt/Loop_Video/a.mp4", "/opt/b.mp4"}));
}

TEST(RmfpStandin, MediaCarryTheirPlayTime) {
  char tmpl[] = "/tmp/rmfp-media-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl;
  // Without a usable header the length comes from the size: one second for each 65536 bytes begun
  // and at least one, so 131073 bytes make 3 and an empty file 1. The header with -4 is passed
  // over and its 20 bytes give 1.
  struct {
    const char* name;
    std::string content;
    double seconds;
  } cases[] = {{"header", "BOXMEDIA seconds=6\nclip\n", 6},
               {"fraction", "BOXMEDIA seconds=0.5\n", 0.5},
               {"small", std::string(100, 'x'), 1},
               {"empty", "", 1},
               {"three-blocks", std::string(65536 * 2 + 1, 'x'), 3},
               {"bad-header", "BOXMEDIA seconds=-4\n", 1}};
  for (const auto& c : cases) {
    std::string p = d + "/" + c.name;
    std::ofstream(p, std::ios::binary) << c.content;
    EXPECT_DOUBLE_EQ(rmfp_standin::media_seconds(p), c.seconds) << c.name;
    unlink(p.c_str());
  }
  // A negative result marks a file that is not there, so it cannot be mixed up with an empty one,
  // which gives 1.
  EXPECT_LT(rmfp_standin::media_seconds(d + "/none"), 0);
  rmdir(d.c_str());
  auto dg = rmfp_standin::stream_datagram(1);
  ASSERT_EQ(dg.size(), 560u);
  EXPECT_EQ(dg[0], 1);
  EXPECT_EQ(dg[4], 1);
  for (size_t i = 8; i < dg.size(); ++i) ASSERT_EQ(dg[i], 0);
}

// The tests take the controller's side: commands go out on queue 50, keys on 51, and reports come
// back on 52. The members are public because the table of endings calls send and key through a
// plain Standin pointer.
class Standin : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    cmd_ = boxq::open(50).qid;
    key_ = boxq::open(51).qid;
    rep_ = boxq::open(52).qid;
    std::ofstream(root_->path("/opt/a.mp4")) << "BOXMEDIA seconds=1\nclip a\n";
    std::ofstream(root_->path("/opt/b.jpg"), std::ios::binary) << std::string(1000, '\xff');
  }
  void TearDown() override { root_.reset(); }
  // The record file is the sign that the player is up, so the tests send nothing before it exists.
  // A file left by an earlier run would end the wait too soon.
  pid_t start() {
    pid_t pid = launcher::start({"test_rmfp"});
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return access(root_->path("/tmp/rmfp.record").c_str(), F_OK) == 0; }));
    return pid;
  }
  // The whole record is zeroed first so that unset fields go out as 0. A failed ASSERT leaves only
  // this helper, not the test that called it; the test is marked failed and runs on.
  void send(int32_t kind, const std::string& text = "", int value = 0, int port = 0) {
    MsgRmfpBuf m;
    std::memset(&m, 0, sizeof m);
    m.msgtype = 1;
    m.kind = kind;
    boxtext::copy_text(m.text, text.c_str());
    m.value = value;
    m.u.cmd.port = uint16_t(port);
    ASSERT_EQ(boxq::send(cmd_, m), 0);
  }
  void key(uint32_t code, const char* text = "") {
    mymsgbuf k;
    std::memset(&k, 0, sizeof k);
    k.msgtype = 1;
    k.KeyVal = code;
    boxtext::copy_text(k.vp3, text);
    ASSERT_EQ(boxq::send(key_, k), 0);
  }
  // The next report, waiting up to `ms`.
  bool next(MsgRmfpBuf* r, int ms = 5000) {
    return wait_until([&] { return boxq::recv(rep_, r, true) == boxq::RecvResult::Got; }, ms);
  }
  bool gone() {
    return wait_until([] { return !launcher::is_running("test_rmfp"); });
  }
  std::vector<journal::Entry> entries(const std::string& name) { return journal::of(name); }

  std::unique_ptr<TestRoot> root_;
  int cmd_ = -1, key_ = -1, rep_ = -1;
};

// Joins seconds and milliseconds into one number, so 12 s and 250 ms become 12.25 and two report
// times can be subtracted.
double at(const timeb32& t) { return t.time + t.millitm / 1000.0; }

TEST_F(Standin, PlaysThePackageInOrderAndAgain) {
  start();
  for (const char* w : {"-window", "0", "0", "640", "480", "-cc", "off", "/kyx/SDK/black1.h264"}) send(RMFP_CMD_ARG, w);
  send(RMFP_CMD_FILE, "/opt/a.mp4", 6);
  send(RMFP_CMD_FILE, "/opt/b.jpg", 5);
  send(RMFP_CMD_START, "", 3);
  // Each entry gives NEXT, CT_FINISH and PLAY_END in that order. The seventh report shows the
  // package starting over at its first file; the quit key then arrives during that second round.
  struct Want {
    int32_t kind;
    const char* file;
  } want[] = {{RMFP_NEXT, "/opt/a.mp4"},    {RMFP_CT_FINISH, "/opt/a.mp4"}, {RMFP_PLAY_END, "/opt/a.mp4"},
              {RMFP_NEXT, "/opt/b.jpg"},    {RMFP_CT_FINISH, "/opt/b.jpg"}, {RMFP_PLAY_END, "/opt/b.jpg"},
              {RMFP_NEXT, "/opt/a.mp4"}};
  for (const Want& w : want) {
    MsgRmfpBuf r;
    ASSERT_TRUE(next(&r)) << w.file;
    EXPECT_EQ(r.kind, w.kind);
    EXPECT_STREQ(r.text, w.file);
    if (r.kind == RMFP_PLAY_END) {
      double played = at(r.u.report.t_end) - at(r.u.report.t_start);
      // Both clips last one second although their FILE commands carry 6 and 5, so the media's own
      // length decides here.
      EXPECT_NEAR(played, 1.0, 0.3);
      EXPECT_NEAR(at(r.u.report.t_end), double(time(nullptr)), 2.0);
    }
  }
  key(RMFP_KEY_QUIT);
  EXPECT_TRUE(gone());
  // Every command as it came, the filler skipped, the package played.
  auto cmds = entries("test_rmfp:cmd");
  // Eight ARG, two FILE and one START make 11, so index 8 is the first FILE and index 10 the
  // START.
  ASSERT_EQ(cmds.size(), 11u);
  EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"ARG", "-window", "0", "0"}));
  EXPECT_EQ(cmds[8].args, (std::vector<std::string>{"FILE", "/opt/a.mp4", "6", "0"}));
  EXPECT_EQ(cmds[10].args, (std::vector<std::string>{"START", "", "3", "0"}));
  auto skip = entries("test_rmfp:skip");
  ASSERT_EQ(skip.size(), 1u);
  EXPECT_EQ(skip[0].args, std::vector<std::string>{"/kyx/SDK/black1.h264"});
  auto play = entries("test_rmfp:play");
  ASSERT_EQ(play.size(), 1u);
  EXPECT_EQ(play[0].args, (std::vector<std::string>{"8", "2", "3"}));
  EXPECT_EQ(entries("test_rmfp:exit").back().args, std::vector<std::string>{"key"});
  EXPECT_NE(access(root_->path("/tmp/rmfp.record").c_str(), F_OK), 0);
}

TEST_F(Standin, EveryWayOfEndingReportsTheExit) {
  struct {
    const char* reason;
    std::function<void(Standin*, pid_t)> end;
  } cases[] = {{"key", [](Standin* t, pid_t) { t->key(RMFP_KEY_QUIT); }},
               {"signal", [](Standin*, pid_t) { launcher::stop("test_rmfp"); }},
               {"signal", [](Standin*, pid_t) { launcher::stop_all("test_rmfp", SIGTERM); }},
               {"fail", [](Standin* t, pid_t) { t->send(RMFP_CMD_FAIL); }}};
  // The cases share one root and one set of queues, so each takes its own EXIT report and sees the
  // process and its record file gone before the next start. The journal keeps growing, hence
  // back().
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    pid_t pid = start();
    c.end(this, pid);
    MsgRmfpBuf r;
    ASSERT_TRUE(next(&r));
    EXPECT_EQ(r.kind, RMFP_EXIT);
    EXPECT_TRUE(gone());
    EXPECT_EQ(entries("test_rmfp:exit").back().args, std::vector<std::string>{c.reason});
    EXPECT_NE(access(root_->path("/tmp/rmfp.record").c_str(), F_OK), 0);
  }
}

TEST_F(Standin, ToldToFailItReportsAnErrorOrLostStorage) {
  start();
  // The text of an E key becomes the error's text; without text the player puts in its own. S
  // reports the storage as lost, and a key without such a meaning is journaled by its decimal
  // code: '7' is 55.
  key('E', "decoder stalled");
  key('E');
  key('S');
  key('7');
  MsgRmfpBuf r;
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_ERROR);
  EXPECT_STREQ(r.text, "decoder stalled");
  ASSERT_TRUE(next(&r));
  EXPECT_STREQ(r.text, "error requested");
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_STORAGE_NOT_AVAILABLE);
  EXPECT_TRUE(wait_until([&] { return !entries("test_rmfp:key").empty(); }));
  EXPECT_EQ(entries("test_rmfp:key")[0].args, std::vector<std::string>{"55"});
  key(RMFP_KEY_QUIT);
  EXPECT_TRUE(gone());
}

TEST_F(Standin, AMissingFileIsAnErrorAndAVanishingOneALostStorage) {
  std::ofstream(root_->path("/opt/long.mp4")) << "BOXMEDIA seconds=30\n";
  start();
  send(RMFP_CMD_FILE, "/opt/none.mp4", 5);
  send(RMFP_CMD_FILE, "/opt/long.mp4", 5);
  send(RMFP_CMD_START);
  MsgRmfpBuf r;
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_ERROR);
  EXPECT_STREQ(r.text, "cannot open /opt/none.mp4");
  // The missing first file costs an error report but not the package: the next entry starts.
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_NEXT);
  unlink(root_->path("/opt/long.mp4").c_str());  // the card is pulled
  ASSERT_TRUE(next(&r, 3000));
  EXPECT_EQ(r.kind, RMFP_STORAGE_NOT_AVAILABLE);
  EXPECT_FALSE(next(&r, 300)) << "nothing plays after the storage went away";
  EXPECT_EQ(entries("test_rmfp:storage-lost").size(), 1u);
}

TEST_F(Standin, ANewSetReplacesWhatPlays) {
  std::ofstream(root_->path("/opt/long.mp4")) << "BOXMEDIA seconds=30\n";
  start();
  send(RMFP_CMD_FILE, "/opt/long.mp4", 5);
  send(RMFP_CMD_START);
  MsgRmfpBuf r;
  ASSERT_TRUE(next(&r));
  EXPECT_STREQ(r.text, "/opt/long.mp4");
  send(RMFP_CMD_FILE, "/opt/a.mp4", 5);
  send(RMFP_CMD_START);
  // The next report is already the new file's NEXT, with no CT_FINISH or PLAY_END for the
  // interrupted clip. Its 30 seconds outlast the 5 that next() waits, so a player that let it
  // finish would fail here.
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_NEXT);
  EXPECT_STREQ(r.text, "/opt/a.mp4");
}

TEST_F(Standin, ACameraEntryAsksForItsStreamAndCountsThePipe) {
  {
    std::ofstream conf(root_->path("/etc/standin.conf"), std::ios::app);
    conf << "CAMERA_KEEP=/tmp/camera.kept\n";
  }
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free one; getsockname reads it back, and the FILE command
  // hands it to the player as the place to ask for the stream.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  auto datagram = [&](unsigned char* buf) {
    struct pollfd p = {s, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return ssize_t(-1);
    // The buffer is larger than a datagram, so one of more than 560 bytes shows up as too long
    // instead of being cut down to the expected size.
    return recv(s, buf, 2048, 0);
  };

  start();
  send(RMFP_CMD_FILE, "/opt/Scenario/C/Zone0/cams.dat", 2, port);
  send(RMFP_CMD_START);
  unsigned char buf[2048];
  ASSERT_EQ(datagram(buf), 560);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[4], 0);  // start_send_frame
  // What streamtap would write into the pipe while the camera plays.
  int fifo = -1;
  ASSERT_TRUE(wait_until([&] {
    // Opening a FIFO for writing without blocking fails until a reader holds it open, so the open
    // is repeated until the player is listening.
    fifo = open(root_->path("/dev/123").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fifo >= 0;
  }));
  std::string frames;
  for (int i = 0; i < 5; ++i) {
    std::string frame(1000, char('a' + i));
    ASSERT_EQ(write(fifo, frame.data(), frame.size()), 1000);
    frames += frame;
  }
  ASSERT_EQ(datagram(buf), 560);
  EXPECT_EQ(buf[4], 1);  // stop_send_frame at the end of the entry
  close(fifo);
  close(s);
  ASSERT_TRUE(wait_until([&] { return !entries("test_rmfp:stream").empty(); }));
  EXPECT_EQ(entries("test_rmfp:stream")[0].args, (std::vector<std::string>{std::to_string(port), "5000"}));
  // Kept as it came, when the settings ask for it.
  std::ifstream kept(root_->path("/tmp/camera.kept"), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), frames);
  MsgRmfpBuf r;
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_NEXT);
  EXPECT_EQ(r.text, std::string("/opt/Scenario/C/Zone0/cams.dat"));
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_CT_FINISH);
  ASSERT_TRUE(next(&r));
  EXPECT_EQ(r.kind, RMFP_PLAY_END);
  // The cams.dat entry has no media file behind it in this test; the 2 seconds come from the FILE
  // command's value.
  EXPECT_NEAR(at(r.u.report.t_end) - at(r.u.report.t_start), 2.0, 0.3);
}

}  // namespace

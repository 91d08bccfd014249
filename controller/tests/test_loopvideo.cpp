// Loop-video playback, in process: the loop folder of a fresh box root, the
// argument set on the player command queue, and the ordering.
#include "boxclock.h"
#include "boxqueue.h"
#include "controller_fixture.h"
#include "loopvideo.h"
#include "queues.h"
#include "senders.h"
#include "stagehand.h"
#include "testroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;
namespace fs = std::filesystem;

// One player-queue message cut down to the fields the tests compare, so that a whole run can be
// checked against one expected vector. The port is left out because player() checks it on each
// message as it arrives.
struct Sent {
  int32_t kind;
  std::string text;
  int32_t value;
  bool operator==(const Sent& o) const { return kind == o.kind && text == o.text && value == o.value; }
};
// GoogleTest picks this up by argument-dependent lookup, so it has to stay in the namespace of
// Sent. A failed vector comparison then prints the messages in readable form instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << "{" << s.kind << ", " << s.text << ", " << s.value << "}";
}

// The playback settings, the clock and the queue ids are process-wide, so SetUp writes them afresh
// before each test. A test then changes a setting or fills the folder, calls run(), and drains the
// queues with player() and front_end().
class LoopVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    option_language = 0;
    loop_manner = 0;
    loop_ratio = 0;
    // This 7 and the 3 below are distinct and not zero, so the expected lists show where each one
    // ends up: 7 travels with the file entries, 3 with the closing START.
    splash_Interval = 7;
    trans_manner = 3;
    boxclock::set_manual(1741161600.0);
    // An empty loop folder of our own in place of the sample's.
    fs::remove_all(root_->path("/opt/Loop_Video"));
    fs::create_directory(root_->path("/opt/Loop_Video"));
  }
  void TearDown() override {
    boxclock::use_system();
    root_.reset();
  }
  // Truncating an empty file upwards gives it the wanted size without writing any data, so even
  // the 99,000,000-byte file costs next to nothing. A failed ASSERT here only leaves this helper;
  // the calling test carries on.
  void sparse(const std::string& name, off_t bytes) {
    std::string p = root_->path("/opt/Loop_Video/" + name);
    std::ofstream(p).close();
    ASSERT_EQ(truncate(p.c_str(), bytes), 0);
  }
  // Opening the stream truncates the file, so a second call replaces the earlier text. The play
  // list test relies on this when it runs twice with two lists.
  void write(const std::string& box_path, const std::string& text) {
    std::ofstream(root_->path(box_path), std::ios::binary) << text;
  }
  // The parser is called on the test's own thread with a null argument. Its messages stay queued
  // until they are drained, so a test that runs it twice has to call player() in between.
  std::string run() {
    testing::internal::CaptureStdout();
    fun_LoopParser(nullptr);
    return testing::internal::GetCapturedStdout();
  }
  // Receives without waiting and stops at the first result that is not Got, so an empty queue
  // gives an empty vector. Reading consumes the messages: a second call returns only what was sent
  // since.
  std::vector<Sent> player() {
    std::vector<Sent> out;
    MsgRmfpBuf m;
    while (boxq::recv(qid_rmfp_send, &m, true) == boxq::RecvResult::Got) {
      // strnlen keeps the read inside the field even when the text fills it and leaves no room for
      // a terminator.
      out.push_back({m.kind, std::string(m.text, strnlen(m.text, sizeof m.text)), m.value});
      EXPECT_EQ(m.u.cmd.port, 0);
    }
    return out;
  }
  std::vector<MsgContentBuf> front_end() { return controller_test::drain<MsgContentBuf>(qid_adv_send); }
  std::unique_ptr<TestRoot> root_;
};

const std::string kDir = "/opt/Loop_Video/";

TEST_F(LoopVideo, BySizeLargestFirstThenTheFirstAgain) {
  sparse("a.mp4", 10 * 1000 * 1000);
  sparse("b.mp4", 30 * 1000 * 1000);
  sparse("c.mp4", 20 * 1000 * 1000);
  sparse("notes.txt", 99 * 1000 * 1000);  // never played
  loop_manner = 1;
  std::string out = run();
  // Sizes of 10, 30 and 20 million bytes give the order b, c, a. The first file travels as an
  // argument and the rest as file messages, and b is then sent once more, as a file message,
  // before START.
  EXPECT_EQ(player(), (std::vector<Sent>{{RMFP_CMD_ARG, "-cc", 0},
                                         {RMFP_CMD_ARG, "off", 0},
                                         {RMFP_CMD_ARG, kDir + "b.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "c.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "a.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "b.mp4", 7},
                                         {RMFP_CMD_START, "", 3}}));
  auto fe = front_end();
  ASSERT_EQ(fe.size(), 1u);
  EXPECT_EQ(fe[0].cmdtype, unsigned(CMD_CONTENT_PLAY));
  EXPECT_EQ(fe[0].x, 0);
  EXPECT_EQ(fe[0].y, 0);
  EXPECT_NE(out.find("Prepare to parse /opt/Loop_Video....\n"), std::string::npos);
  EXPECT_NE(out.find("Sort By size......\n"), std::string::npos);
  EXPECT_NE(out.find("/opt/Loop_Video/b.mp4 order is 1\n"), std::string::npos);
  EXPECT_NE(out.find("Prepare to free the sort link....\n"), std::string::npos);
  // The tag has to be back at 0 once the parser returns. The failing runs further down check the
  // same on their path.
  EXPECT_EQ(Tag_fun_LoopParser.load(), 0);
}

TEST_F(LoopVideo, ListingOrderWithStripWordsInMode0) {
  sparse("one.mp4", 5);
  sparse("two.jpg", 5);
  // Ratio 1 adds two option words, each followed by two zeros, between the "-cc off" pair and the
  // first file. With the 0 from SetUp they are absent, as the other expected lists show.
  loop_ratio = 1;
  run();
  // The folder listing's own order, whatever it is.
  std::vector<std::string> listed;
  for (auto& e : fs::directory_iterator(root_->path("/opt/Loop_Video"))) listed.push_back(e.path().filename());
  // directory_iterator and readdir read the same listing
  std::vector<Sent> want = {{RMFP_CMD_ARG, "-cc", 0},     {RMFP_CMD_ARG, "off", 0}, {RMFP_CMD_ARG, "-cutstrips", 0},
                            {RMFP_CMD_ARG, "0", 0},       {RMFP_CMD_ARG, "0", 0},   {RMFP_CMD_ARG, "-strips", 0},
                            {RMFP_CMD_ARG, "0", 0},       {RMFP_CMD_ARG, "0", 0},   {RMFP_CMD_ARG, kDir + listed[0], 7},
                            {RMFP_CMD_FILE, kDir + listed[1], 7}, {RMFP_CMD_FILE, kDir + listed[0], 7},
                            {RMFP_CMD_START, "", 3}};
  EXPECT_EQ(player(), want);
}

TEST_F(LoopVideo, PlayListNamesPlayInListOrderAndTextFilesNever) {
  sparse("x.mp4", 1000);
  sparse("z.mp4", 50000);  // in the folder but not in the list
  write("/opt/Loop_Video/play_list.xml",
        "<playlist>\n <item url=\"x.mp4\"/>\n <item url=\"y.txt\"/>\n</playlist>\n");
  std::string out = run();
  // A single usable name still appears twice, as the argument and as the repeated first file.
  // z.mp4 is missing although it lies in the folder: once a play list exists, it replaces the
  // folder listing.
  EXPECT_EQ(player(), (std::vector<Sent>{{RMFP_CMD_ARG, "-cc", 0},
                                         {RMFP_CMD_ARG, "off", 0},
                                         {RMFP_CMD_ARG, kDir + "x.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "x.mp4", 7},
                                         {RMFP_CMD_START, "", 3}}));
  EXPECT_NE(out.find("Prepare to parse /opt/Loop_Video/play_list.xml....\n"), std::string::npos);
  EXPECT_NE(out.find("New FileName Add :[x.mp4]\n"), std::string::npos);
  // Accepted names are logged in square brackets, so searching for the name with its closing
  // bracket would catch y.txt being added.
  EXPECT_EQ(out.find("y.txt]"), std::string::npos);

  // Mode 0 keeps the list's order; names outside the folder are refused.
  write("/opt/Loop_Video/play_list.xml",
        "url=\"z.mp4\" url=\"../../kyx/config.ini\" url=\"/etc/passwd\" url=\"sub/x.mp4\" url=\"x.mp4\"");
  out = run();
  // sub/x.mp4 was never created, yet it is sent: a listed name is checked for leaving the folder,
  // not for existing. The path with ".." and the absolute path are dropped, and the names around
  // them keep their order.
  EXPECT_EQ(player(), (std::vector<Sent>{{RMFP_CMD_ARG, "-cc", 0},
                                         {RMFP_CMD_ARG, "off", 0},
                                         {RMFP_CMD_ARG, kDir + "z.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "sub/x.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "x.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "z.mp4", 7},
                                         {RMFP_CMD_START, "", 3}}));
  EXPECT_NE(out.find("[../../kyx/config.ini] is outside /opt/Loop_Video, skipped"), std::string::npos);
}

TEST_F(LoopVideo, ANameAcrossTheReadingPieceIsKept) {
  sparse("long-name-across.mp4", 10);
  // The list is read in pieces of 8192 bytes, and the opening url=" takes five. A pad of 8182
  // starts the name at offset 8187, so "long-" ends the first piece; 8187 starts the name exactly
  // on the boundary; 8191 leaves only the "u" in the first piece; 8195 puts the whole entry in the
  // second.
  for (size_t pad : {8192 - 10, 8192 - 5, 8192 - 1, 8192 + 3}) {
    SCOPED_TRACE(pad);
    std::string text(pad, ' ');
    text += "url=\"long-name-across.mp4\"";
    // The tail pushes the text past two full pieces, so reading has to go on after the piece in
    // which the name ends.
    text += std::string(9000, '-');
    write("/opt/Loop_Video/play_list.xml", text);
    std::string out = run();
    auto got = player();
    // Five messages are the two "-cc off" words, the file as argument, the same file again and
    // START. Index 2 is therefore the argument, and the ASSERT protects that access.
    ASSERT_EQ(got.size(), 5u) << out;
    EXPECT_EQ(got[2], (Sent{RMFP_CMD_ARG, kDir + "long-name-across.mp4", 7}));
    EXPECT_NE(out.find("Read 8192 bytes from play_list.xml\n"), std::string::npos);
  }
}

TEST_F(LoopVideo, AnOversizePlayListIsReadOnlyToItsLimit) {
  sparse("first.mp4", 10);
  sparse("late.mp4", 10);
  // A name at the start, 4 MiB of padding, then a name past the limit.
  {
    // The stream lives in its own block so that its destructor flushes and closes the file before
    // run() reads it.
    std::ofstream f(root_->path("/opt/Loop_Video/play_list.xml"), std::ios::binary);
    f << "url=\"first.mp4\"";
    // Four times 1 << 20 is 4194304 bytes, exactly the limit. The first entry already takes 15
    // bytes, so the second one starts at offset 4194319 and lies wholly beyond it.
    for (int i = 0; i < 4; ++i) f << std::string(1 << 20, ' ');
    f << "url=\"late.mp4\"";
  }
  std::string out = run();
  EXPECT_EQ(player(), (std::vector<Sent>{{RMFP_CMD_ARG, "-cc", 0},
                                         {RMFP_CMD_ARG, "off", 0},
                                         {RMFP_CMD_ARG, kDir + "first.mp4", 7},
                                         {RMFP_CMD_FILE, kDir + "first.mp4", 7},
                                         {RMFP_CMD_START, "", 3}}));
  EXPECT_NE(out.find("/opt/Loop_Video/play_list.xml: only its first 4194304 bytes are read\n"), std::string::npos);
  front_end();
}

TEST_F(LoopVideo, NothingToPlayFailsToTheMenu) {
  // prepare runs on a freshly emptied folder, and tried is the path that the failure line must
  // name: the play list when there is one, otherwise the folder.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* tried;
  } cases[] = {
      {"empty folder", [] {}, "/opt/Loop_Video"},
      {"only text files", [this] { sparse("readme.txt", 10); }, "/opt/Loop_Video"},
      {"play list without a usable name",
       [this] {
         // A playable file is present on purpose: a list that yields no name makes the run fail
         // and does not fall back to the folder listing.
         sparse("a.mp4", 10);
         write("/opt/Loop_Video/play_list.xml", "<x url=\"a.txt\"/><x url=\"\"/><x url=\"unfinished");
       },
       "/opt/Loop_Video/play_list.xml"},
      {"no folder", [this] { fs::remove_all(root_->path("/opt/Loop_Video")); }, "/opt/Loop_Video"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case leaves its files behind and the last one removes the folder itself, so the folder
    // is rebuilt every round.
    fs::remove_all(root_->path("/opt/Loop_Video"));
    fs::create_directory(root_->path("/opt/Loop_Video"));
    c.prepare();
    double before = boxclock::now_precise();
    std::string out = run();
    // FAIL stands alone, without even the "-cc off" words, so the arguments must not be sent
    // before there is something to play.
    EXPECT_EQ(player(), (std::vector<Sent>{{RMFP_CMD_FAIL, "", 0}}));
    auto fe = front_end();
    ASSERT_EQ(fe.size(), 3u);
    EXPECT_EQ(fe[0].cmdtype, unsigned(CMD_CONTENT_PLAY));
    EXPECT_EQ(fe[1].cmdtype, unsigned(CMD_CONTENT_PAUSE));
    EXPECT_EQ(fe[1].x, 1);
    // The message is 16-bit text, in which a zero byte can be half of a character. A string
    // comparison could stop there, so all 256 bytes are compared.
    EXPECT_EQ(std::memcmp(fe[1].filename, lan_msg(0, LAN_MSG_ERROR_TO_PLAY).text16, 256), 0);  // "Error to play"
    EXPECT_EQ(fe[2].cmdtype, unsigned(CMD_BACKTO_MENU));
    // Nothing in the test advances the manual clock, so these two seconds must come from the
    // failing run itself.
    EXPECT_NEAR(boxclock::now_precise() - before, 2, 0.01);
    EXPECT_NE(out.find(std::string("parse ") + c.tried + " fail......\n"), std::string::npos) << out;
    EXPECT_EQ(Tag_fun_LoopParser.load(), 0);
  }
}

TEST_F(LoopVideo, TheScratchFileIsRemoved) {
  write("/tmp/pLoopVideo.txt", "old");
  sparse("a.mp4", 1);
  run();
  EXPECT_NE(access(root_->path("/tmp/pLoopVideo.txt").c_str(), F_OK), 0);
}

// ---------------------------------------------------------------- ordering --
struct Nodes {
  // The list nodes live in this vector and point at each other, so it must not grow or be copied
  // once it is linked.
  std::vector<FileLoopAttribute> v;
  explicit Nodes(const std::vector<uint32_t>& sizes) : v(sizes.size()) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      // Zeroing also leaves the last node's next pointer null, which ends the list.
      std::memset(&v[i], 0, sizeof v[i]);
      v[i].size = sizes[i];
      // Ranks start as the 1-based list position, which is what a mode that does no sorting has to
      // leave in place.
      v[i].order = int32_t(i + 1);
      std::snprintf(v[i].name, sizeof v[i].name, "/opt/Loop_Video/f%zu", i);
      if (i > 0) v[i - 1].next = &v[i];
    }
  }
  std::vector<int> orders() const {
    std::vector<int> o;
    for (const auto& n : v) o.push_back(n.order);
    return o;
  }
};

TEST(LoopOrder, BySizeIsStableAndTakesAnyNumberOfFiles) {
  struct Case {
    std::vector<uint32_t> sizes;
    // Expected rank of each node in list position; the nodes do not move. For sizes 10, 30, 20 the
    // ranks are 3, 1, 2, because 30 plays first, 20 second and 10 third.
    std::vector<int> orders;
  } cases[] = {
      {{10, 30, 20}, {3, 1, 2}},
      {{5, 7, 5, 7, 1}, {3, 1, 4, 2, 5}},  // equal sizes keep their list order
      {{0xFFFFFFFFu, 1, 0x80000000u}, {1, 3, 2}},  // unsigned sizes
      {{4}, {1}},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    Nodes n(c.sizes);
    Begin_Sort_By(&n.v[0], int(n.v.size()), 1);
    EXPECT_EQ(n.orders(), c.orders);
  }
  // More files than the box's 512-entry table: still a full, stable order.
  std::vector<uint32_t> many(2000);
  // The remainder takes just 101 different values, so each size is shared by 19 or 20 of the 2000
  // nodes and stability is tested throughout.
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint32_t((i * 7919) % 101);
  Nodes n(many);
  Begin_Sort_By(&n.v[0], int(n.v.size()), 1);
  testing::internal::GetCapturedStdout();
  std::vector<const FileLoopAttribute*> by_order(n.v.size());
  for (const auto& node : n.v) {
    ASSERT_GE(node.order, 1);
    ASSERT_LE(node.order, int(n.v.size()));
    // Turns the ranks around, from node to rank into rank to node. If a rank were given twice,
    // another slot would stay null.
    by_order[size_t(node.order - 1)] = &node;
  }
  for (size_t j = 1; j < by_order.size(); ++j) {
    ASSERT_NE(by_order[j], nullptr);
    ASSERT_GE(by_order[j - 1]->size, by_order[j]->size);
    // All nodes sit in one vector, so a lower address means an earlier list position, and
    // comparing pointers checks that ties keep their order.
    if (by_order[j - 1]->size == by_order[j]->size) { ASSERT_LT(by_order[j - 1], by_order[j]); }
  }
}

TEST(LoopOrder, RandomIsAPermutationAndOtherModesKeepTheOrder) {
  testing::internal::CaptureStdout();
  Nodes n(std::vector<uint32_t>(50, 1));
  Begin_Sort_By(&n.v[0], 50, 2);
  // Which order comes out is left to chance, so the sorted ranks are checked instead: each number
  // from 1 to 50 must occur exactly once.
  std::vector<int> o = n.orders();
  std::sort(o.begin(), o.end());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(o[size_t(i)], i + 1);
  for (int mode : {0, 3, -1}) {
    Nodes k({3, 2, 1});
    Begin_Sort_By(&k.v[0], 3, mode);
    EXPECT_EQ(k.orders(), (std::vector<int>{1, 2, 3}));
  }
  testing::internal::GetCapturedStdout();
}

TEST(LoopOrder, BubbleSortLargestFirstUnsigned) {
  // Two values have the top bit set. Compared as signed numbers they would be negative and sort
  // below 0 instead of to the front.
  std::vector<uint32_t> a = {3, 0xFFFFFFFFu, 0, 7, 7, 0x80000000u, 1};
  bubblesort(a.data(), int(a.size()));
  EXPECT_EQ(a, (std::vector<uint32_t>{0xFFFFFFFFu, 0x80000000u, 7, 7, 3, 1, 0}));
  bubblesort(a.data(), 0);  // nothing to do
}

TEST(LoopOrder, PlayListNamesAreFoundWhereverTheyLie) {
  // A name counts when "url", one character of any kind and a quote come before it and a closing
  // quote follows. In url ="spaced.mp4" two characters stand before the quote, so it is passed
  // over. In urlurl="a" the first "url" does not match, and the search must still find the second.
  struct Case {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"<a url=\"x.mp4\"/><b url=\"y.mp4\"/>", {"x.mp4", "y.mp4"}},
      {"url:\"colon.mp4\"", {"colon.mp4"}},  // any one character before the quote
      {"url =\"spaced.mp4\" url=\"ok\"", {"ok"}},
      {"url=\"unfinished", {}},
      {"url=", {}},
      {"", {}},
      {"urlurl=\"a\"", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Loop_PlayList_Names(c.text), c.names) << c.text;
}

}  // namespace

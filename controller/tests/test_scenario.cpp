// Scenario playback set-up (fun_XMLParser) in a box root: what goes on the
// content queue and the player command queue for a package.
#include "boxclock.h"
#include "boxqueue.h"
#include "boxtext.h"
#include "controller_fixture.h"
#include "namedvalues.h"
#include "queues.h"
#include "rmfp.h"
#include "scenario.h"
#include "senders.h"
#include "stagehand.h"
#include "testroot.h"
#include "xmlparser.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_box::TestRoot;

// Reads a field that may lack its terminator: strnlen stops after n bytes. With the default, the
// field must have at least 256 bytes or be terminated earlier.
std::string text(const char* field, size_t n = 256) { return std::string(field, strnlen(field, n)); }

struct Cmd {  // a content command, as the tests compare them
  uint32_t code;
  int x, y, w, h, ti, speed, dir, trans;
  std::string page, file;
  uint32_t bg, fg;
};

// Compares every member, so a value that slips into a field where a test expects 0 fails too. A
// member added to Cmd must be added here and in the output operator.
bool operator==(const Cmd& a, const Cmd& b) {
  return a.code == b.code && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.ti == b.ti &&
         a.speed == b.speed && a.dir == b.dir && a.trans == b.trans && a.page == b.page && a.file == b.file &&
         a.bg == b.bg && a.fg == b.fg;
}

// googletest prints the commands with this when a comparison fails. Colours come out in hex;
// std::dec at the end is needed because the stream would otherwise keep printing hex.
std::ostream& operator<<(std::ostream& o, const Cmd& c) {
  return o << "{" << c.code << " x" << c.x << " y" << c.y << " w" << c.w << " h" << c.h << " ti" << c.ti << " s"
           << c.speed << " d" << c.dir << " t" << c.trans << " page=" << c.page << " file=" << c.file << " bg=" << std::hex
           << c.bg << " fg=" << c.fg << std::dec << "}";
}

// For commands that carry only x and y. What these mean depends on the code: the number of
// front-end items for delete, start and end, but the width and height of the video area for play.
// All other fields must be 0 or empty.
Cmd counted(uint32_t code, int x, int y = 0) { return Cmd{code, x, y, 0, 0, 0, 0, 0, 0, "", "", 0, 0}; }

struct Word {  // a player command
  int32_t kind;
  std::string text;
  int value;
  int port;
};

bool operator==(const Word& a, const Word& b) {
  return a.kind == b.kind && a.text == b.text && a.value == b.value && a.port == b.port;
}

std::ostream& operator<<(std::ostream& o, const Word& w) {
  return o << "{" << w.kind << " '" << w.text << "' " << w.value << " :" << w.port << "}";
}

// The words that precede the files on the player's queue, in order. Only the four window numbers
// carry a position, 1 to 4, in value; the other words have 0. That makes 11 words, or 17 with
// strips. Some tests call it with zeros just for that length.
std::vector<Word> scenario_words(int x, int y, int w, int h, bool strips = false) {
  std::vector<Word> v = {{RMFP_CMD_ARG, "-window", 0, 0},
                         {RMFP_CMD_ARG, std::to_string(x), 1, 0},
                         {RMFP_CMD_ARG, std::to_string(y), 2, 0},
                         {RMFP_CMD_ARG, std::to_string(w), 3, 0},
                         {RMFP_CMD_ARG, std::to_string(h), 4, 0}};
  for (const char* s : {"-fixvop", "90000", "3000"}) v.push_back({RMFP_CMD_ARG, s, 0, 0});
  if (strips)
    for (const char* s : {"-cutstrips", "0", "0", "-strips", "0", "0"}) v.push_back({RMFP_CMD_ARG, s, 0, 0});
  for (const char* s : {"-cc", "off", "/kyx/SDK/black1.h264"}) v.push_back({RMFP_CMD_ARG, s, 0, 0});
  return v;
}

// The members are public because the malformed cases call them through a Scenario pointer, which
// C++ doesn't let a derived test class do with protected members of its base.
class Scenario : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = std::make_unique<TestRoot>();
    controller_test::open_queues();
    boxclock::set_manual(1766300000);
    nv::clear_all();
    output_manner = 0;
    loop_ratio = 0;
    option_language = 0;
    // The default is the sample package; a test that builds its own folder switches to it through
    // scenario() or use().
    use("/opt/Scenario/Sample");
  }
  void TearDown() override {
    boxclock::use_system();
    nv::clear_all();
    root_.reset();
  }
  // Folder and scenario file belong together, so both are changed under one hold of settings_lock.
  // The folder need not exist, which one of the malformed cases relies on.
  void use(const std::string& folder) {
    std::lock_guard<std::mutex> l(settings_lock());
    boxtext::copy_text(PlayBackPath, folder.c_str());
    boxtext::copy_text(tid_xml, (folder + "/mv210.xml").c_str());
  }
  void write(const std::string& box_path, const std::string& content) {
    std::string p = root_->path(box_path);
    // Makes the parent folders one level at a time, starting below the root's own folder. For
    // /opt/Scenario/P/mv210.xml these are /opt, /opt/Scenario and /opt/Scenario/P. mkdir fails for
    // those that exist, and that result is ignored on purpose.
    for (size_t s = p.find('/', root_->dir().size() + 1); s != std::string::npos; s = p.find('/', s + 1))
      mkdir(p.substr(0, s).c_str(), 0755);
    std::ofstream f(p, std::ios::binary);
    f << content;
  }
  // A format-1.5 scenario folder /opt/Scenario/<name> with zone files.
  void scenario(const std::string& name, const std::string& layouts, int zones,
                const std::vector<std::string>& zone_files) {
    std::string dir = "/opt/Scenario/" + name;
    // The zone count goes into the XML as given and is not tied to the number of zone files
    // written, so a test can announce more zones than there are.
    write(dir + "/mv210.xml", "<PlaylistInfo version=\"1.5\" zone=\"" + std::to_string(zones) + "\">" + layouts +
                                  "</PlaylistInfo>");
    // The zone folders are written in lower case, while the media paths in the expected commands
    // say "Zone0". The two spellings are different paths on the box, so neither can be swapped for
    // the other in the tests.
    for (size_t i = 0; i < zone_files.size(); ++i)
      write(dir + "/zone" + std::to_string(i) + "/content.xml", "<ContentList>" + zone_files[i] + "</ContentList>");
    use(dir);
  }
  // Runs the thread function in the test's own thread, so that everything is on the queues when it
  // returns.
  std::string run() {
    testing::internal::CaptureStdout();
    fun_XMLParser(nullptr);
    return testing::internal::GetCapturedStdout();
  }
  // Takes messages without waiting until the queue is empty, so a second call returns only what
  // has been sent since.
  std::vector<Cmd> commands() {
    std::vector<Cmd> out;
    MsgContentBuf m;
    while (boxq::recv(qid_adv_send, &m, true) == boxq::RecvResult::Got) {
      EXPECT_EQ(m.msgtype, 1);
      // For CMD_CONTENT_PAUSE the filename field holds the text of the box, not a path, so it is
      // left out of the comparison.
      out.push_back({m.cmdtype, m.x, m.y, m.width, m.height, m.time_interval, m.speed, m.direction, m.transition,
                     text(m.page_name), m.cmdtype == CMD_CONTENT_PAUSE ? "" : text(m.filename), m.rss_txt_bgColor,
                     m.rss_txt_fgColor});
      last_box_.assign(reinterpret_cast<const char*>(m.filename), sizeof m.filename);
    }
    return out;
  }
  std::vector<Word> words() {
    std::vector<Word> out;
    MsgRmfpBuf m;
    while (boxq::recv(qid_rmfp_send, &m, true) == boxq::RecvResult::Got) {
      EXPECT_EQ(m.msgtype, 1);
      out.push_back({m.kind, text(m.text), m.value, m.u.cmd.port});
      // The reserved bytes must arrive as zero, so a sender that doesn't clear its record fails in
      // every test that reads the words.
      for (uint8_t b : m.u.cmd.reserved1) EXPECT_EQ(b, 0);
      for (uint8_t b : m.u.cmd.reserved2) EXPECT_EQ(b, 0);
    }
    return out;
  }
  std::unique_ptr<TestRoot> root_;
  std::string last_box_;
};

TEST_F(Scenario, TheSamplePackage) {
  std::string log = run();
  const std::string s = "/opt/Scenario/Sample";
  // The commands have a fixed frame: delete and start, the items, then end and play. The first
  // three counted ones give the number of items, 2 here, and play gives the size of the video
  // area. That area is 620 high and the message strip begins at y 620.
  std::vector<Cmd> want = {
      counted(CMD_CONTENT_DELETE, 2),
      counted(CMD_CONTENT_START, 2, 0),
      {CMD_Msg_Media_New, 0, 620, 1280, 100, 30, 2, 0, 1, "", s + "/Zone1/", 0xFF003366, 0xFFFFFFFF},
      {CMD_Msg_Rss_Media, 0, 0, 1280, 60, 0, 1, 0, 0, s + "/zone99/standby.txt", s + "/Zone99/feed.xml", 0xFF000000,
       0xFFFFFF00},
      counted(CMD_CONTENT_END, 2),
      counted(CMD_CONTENT_PLAY, 1280, 620),
  };
  EXPECT_EQ(commands(), want);
  std::vector<Word> player = scenario_words(0, 0, 1280, 620);
  // The files follow the window words with their play times, 6, 5 and 5, and the start command
  // closes the list. The front end's two items don't appear here.
  player.push_back({RMFP_CMD_FILE, s + "/Zone0/clip1.mp4", 6, 0});
  player.push_back({RMFP_CMD_FILE, s + "/Zone0/photo1.jpg", 5, 0});
  player.push_back({RMFP_CMD_FILE, s + "/Zone0/photo2.jpg", 5, 0});
  player.push_back({RMFP_CMD_START, "", 0, 0});
  EXPECT_EQ(words(), player);
  EXPECT_TRUE(nv::is("TurnRMFP", "ON"));
  // The set-up has to leave nothing behind: the busy tag is 0 again, which the player's shutdown
  // waits for, and the item list is gone.
  EXPECT_EQ(Tag_fun_XMLParser.load(), 0);
  EXPECT_EQ(ptrHeader, nullptr);
  EXPECT_NE(log.find("NumForAdv is 2, NumForRMFP is 3\n"), std::string::npos);
  EXPECT_EQ(CheckIfMultiZone(), 1);
}

TEST_F(Scenario, PhotosAndTickersOnlyLeaveThePlayerAlone) {
  // The message gives only y and height, so x and width come from the layout, 0 and 800. The
  // second photo has no speed or direction and gets 0 for both. The message's totalnum of 2
  // arrives in the transition field.
  scenario("P", "<Layout x=\"0\" y=\"0\" width=\"800\" height=\"600\"/>", 1,
           {"<Content type=\"photo\" url=\"a.jpg\" PlayTime=\"4\" transition=\"3\" speed=\"1\" direction=\"2\"/>"
            "<Content type=\"photo\" url=\"b.jpg\" PlayTime=\"5\" transition=\"7\"/>"
            "<Content type=\"message\" url=\"m.txt\" totalnum=\"2\" y=\"550\" height=\"50\"/>"});
  run();
  const std::string f = "/opt/Scenario/P";
  std::vector<Cmd> want = {counted(CMD_CONTENT_DELETE, 3),
                           counted(CMD_CONTENT_START, 3, 0),
                           {CMD_Media, 0, 0, 800, 600, 4, 1, 2, 3, "", f + "/Zone0/a.jpg", 0, 0},
                           {CMD_Media, 0, 0, 800, 600, 5, 0, 0, 7, "", f + "/Zone0/b.jpg", 0, 0},
                           {CMD_Msg_Media_New, 0, 550, 800, 50, 0, 0, 0, 2, "", f + "/Zone0/m.txt", 0, 0},
                           counted(CMD_CONTENT_END, 3),
                           counted(CMD_CONTENT_PLAY, 0, 0)};
  EXPECT_EQ(commands(), want);
  // With no video there is nothing for the player: no words, no request to turn it on, and a play
  // command with the size 0 by 0 above.
  EXPECT_TRUE(words().empty());
  EXPECT_FALSE(nv::is_set("TurnRMFP"));
  // A package with a single zone gives 2, where the sample package gives 1.
  EXPECT_EQ(CheckIfMultiZone(), 2);
}

TEST_F(Scenario, TwoVideosInterlacedOutputAndStrips) {
  scenario("V", "<Layout x=\"0\" y=\"0\" width=\"1920\" height=\"1080\"/>", 1,
           {"<Content type=\"video\" url=\"a.mp4\" x=\"10\" y=\"20\" width=\"300\" height=\"200\" PlayTime=\"9\"/>"
            "<Content type=\"photo\" url=\"p.jpg\" transition=\"4\"/>"
            "<Content type=\"video\" url=\"b.mp4\" PlayTime=\"12\"/>"
            "<Content type=\"photo\" url=\"q.jpg\" transition=\"6\"/>"});
  // Both settings are 0 in the other tests. With these two the player's window is halved in
  // height, 1080 to 540, and the strip options are added, while the play command for the front end
  // keeps the full 1080.
  output_manner = 6;
  loop_ratio = 1;
  run();
  auto c = commands();
  // Delete, start, the two photos, end and play; the two videos go to the player only. The first
  // video's own window isn't used for the player's -window, which is that of the layout.
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c.back(), counted(CMD_CONTENT_PLAY, 1920, 1080));
  std::vector<Word> want = scenario_words(0, 0, 1920, 540, /*strips=*/true);
  want.push_back({RMFP_CMD_FILE, "/opt/Scenario/V/Zone0/a.mp4", 9, 0});
  want.push_back({RMFP_CMD_FILE, "/opt/Scenario/V/Zone0/b.mp4", 12, 0});
  want.push_back({RMFP_CMD_START, "", 6, 0});  // the transition of the last photo
  EXPECT_EQ(words(), want);
}

// Ports are given out per item, not per list: they count up from 14000, so the two items that name
// cams.dat get 14000 and 14001 and the third item gets 14002.
TEST_F(Scenario, CameraItemsGetTheirStreamPorts) {
  scenario("C", "<Layout x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>", 1,
           {"<Content type=\"ipcam\" url=\"cams.dat\" PlayTime=\"30\"/>"
            "<Content type=\"ipcam\" url=\"cams.dat\" PlayTime=\"31\"/>"
            "<Content type=\"ipcam\" url=\"cams2.dat\" PlayTime=\"32\"/>"});
  std::string log = run();
  std::vector<Word> got = words();
  // The 11 leading words, three files and the start command. Only the last four are compared, as
  // the window is not the point here.
  ASSERT_EQ(got.size(), scenario_words(0, 0, 0, 0).size() + 4);
  const std::string f = "/opt/Scenario/C/Zone0/";
  std::vector<Word> files(got.end() - 4, got.end());
  std::vector<Word> want = {{RMFP_CMD_FILE, f + "cams.dat", 30, 14000},
                            {RMFP_CMD_FILE, f + "cams.dat", 31, 14001},
                            {RMFP_CMD_FILE, f + "cams2.dat", 32, 14002},
                            {RMFP_CMD_START, "", 0, 0}};
  EXPECT_EQ(files, want);
  // The cameras of the list named by the last camera item are started;
  // there is no such list here, so none.
  EXPECT_NE(log.find("Bring Up -1 nvr_clients.......\n"), std::string::npos);
  EXPECT_NE(log.find("Media_Live_Nvr CAM Port is 14002\n"), std::string::npos);
  EXPECT_NE(log.find("Media_Live_Nvr FileName is " + f + "cams2.dat\n"), std::string::npos);
  EXPECT_EQ(num_for_nvr_clients, -1);
}

// The window of a video travels in the time, speed, direction and transition fields, in the order
// x, y, width, height. The pairing runs backwards: the first background carries the window of the
// last video, 5 6 7 8, and the second that of the first video, 1 2 3 4.
TEST_F(Scenario, BackgroundCarriesTheVideoWindow) {
  scenario("B", "<Layout x=\"0\" y=\"0\" width=\"1280\" height=\"720\"/>", 1,
           {"<Content type=\"background\" url=\"bg1.jpg\"/>"
            "<Content type=\"video\" url=\"a.mp4\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"
            "<Content type=\"background\" url=\"bg2.jpg\"/>"
            "<Content type=\"video\" url=\"b.mp4\" x=\"5\" y=\"6\" width=\"7\" height=\"8\"/>"});
  std::string log = run();
  auto c = commands();
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[2], (Cmd{CMD_BG_Media, 0, 0, 1280, 720, 5, 6, 7, 8, "", "/opt/Scenario/B/Zone0/bg1.jpg", 0, 0}));
  EXPECT_EQ(c[3], (Cmd{CMD_BG_Media, 0, 0, 1280, 720, 1, 2, 3, 4, "", "/opt/Scenario/B/Zone0/bg2.jpg", 0, 0}));
  EXPECT_NE(log.find("Sending BG  x,y,w,h to BG IMAGE:/opt/Scenario/B/Zone0/bg1.jpg\n"), std::string::npos);
}

TEST_F(Scenario, EveryFrontEndItemKind) {
  scenario("K", "<Layout x=\"0\" y=\"0\" width=\"1280\" height=\"100\"/>", 1,
           {"<Content type=\"in_count\" url=\"http://report.example/in/\" font_color=\"#112233\" bg_color=\"#445566\" "
            "PlayTime=\"60\"/>"
            "<Content type=\"stay_count\" url=\"http://report.example/stay/\"/>"
            "<Content type=\"weather\" cityid=\"2306179\" city=\"Taipei\" temperature=\"F\" PlayTime=\"600\"/>"
            "<Content type=\"photo_currency\" url=\"rates.jpg\"/>"
            "<Content type=\"csv_currency\" url=\"http://rates.example/r.csv\" city=\"Rates\"/>"
            "<Content type=\"rss\" url=\"http://feeds.example/a\" font_color=\"#FFFFFF\"/>"});
  std::string log = run();
  const std::string f = "/opt/Scenario/K";
  // Colours gain an opaque FF in front, so "#445566" becomes 0xFF445566, and a colour not given
  // stays 0. The local picture gets the zone folder put before its name, while web addresses go
  // through unchanged. For weather and the CSV rates the page name carries the city.
  std::vector<Cmd> want = {
      counted(CMD_CONTENT_DELETE, 6),
      counted(CMD_CONTENT_START, 6),
      {CMD_Msg_Rss_WebReport_in_count, 0, 0, 1280, 100, 60, 0, 0, 0, f, "http://report.example/in/", 0xFF445566,
       0xFF112233},
      {CMD_Msg_Rss_WebReport_stay_count, 0, 0, 1280, 100, 0, 0, 0, 0, f, "http://report.example/stay/", 0, 0},
      {CMD_Weather_Media, 0, 0, 1280, 100, 600, 0, 1, 0, "Taipei", "2306179", 0, 0},
      {CMD_Media_Currency, 0, 0, 1280, 100, 0, 0, 0, 0, "", f + "/Zone0/rates.jpg", 0, 0},
      {CMD_Media_CurrencyCSV, 0, 0, 1280, 100, 0, 0, 0, 0, "Rates", "http://rates.example/r.csv", 0, 0},
      {CMD_Msg_Rss_Media, 0, 0, 1280, 100, 0, 0, 0, 0, "", "http://feeds.example/a", 0, 0xFFFFFFFF},
      counted(CMD_CONTENT_END, 6),
      counted(CMD_CONTENT_PLAY, 0, 0)};
  EXPECT_EQ(commands(), want);
  EXPECT_NE(log.find("parse " + f + "/zone99/content.xml fail......\n"), std::string::npos);  // no zone99: normal
}

// Every malformed scenario ends in the error path: the error box and the
// menu for the front end, RMFP_CMD_FAIL for the player, nothing else.
TEST_F(Scenario, MalformedScenariosTakeTheErrorPath) {
  const std::string good = "<Content type=\"video\" url=\"a.mp4\"/>";
  std::string lol = "<!DOCTYPE z [<!ENTITY a \"aaaaaaaaaa\">";
  // Each entity repeats the one before it ten times. The first is 10 characters long, a1 is 100,
  // and a11 would be 10 to the power of 12, so the text is short but could never be expanded in
  // memory.
  for (int i = 1; i < 12; ++i) {
    lol += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) lol += "&a" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    lol += "\">";
  }
  lol += "]><ContentList><Content type=\"rss\" url=\"&a11;\"/></ContentList>";
  std::string huge = "<PlaylistInfo version=\"1.5\" zone=\"1\">";
  while (huge.size() < 150000) huge += "<Layout x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>";
  huge += "</PlaylistInfo>";

  struct Case {
    const char* what;
    std::function<void(Scenario*)> make;
    std::string failed;  // the path in the error line
  };
  // Two layouts, the second without attributes, serve the cases with two zones.
  const std::string layouts = "<Layout x=\"0\" y=\"0\" width=\"10\" height=\"10\"/><Layout/>";
  // Each failed path names the first file that can't be used. With 100000 zones announced and two
  // written, that is zone2: the set-up stops at the first gap instead of trying the rest.
  std::vector<Case> cases = {
      {"broken XML in zone 1", [&](Scenario* t) { t->scenario("E1", layouts, 2, {good, "<Content type=\"photo\""}); },
       "/opt/Scenario/E1/zone1/content.xml"},
      {"a missing zone file", [&](Scenario* t) { t->scenario("E2", layouts, 2, {good}); },
       "/opt/Scenario/E2/zone1/content.xml"},
      {"zone=\"100000\"", [&](Scenario* t) { t->scenario("E3", layouts, 100000, {good, good}); },
       "/opt/Scenario/E3/zone2/content.xml"},
      {"a billion laughs",
       [&](Scenario* t) {
         // Called without zone files so that the entity text written next is the only zone file of
         // the package.
         t->scenario("E4", layouts, 1, {});
         t->write("/opt/Scenario/E4/zone0/content.xml", lol);
       },
       "/opt/Scenario/E4/zone0/content.xml"},
      {"a scenario longer than the buffer",
       [&](Scenario* t) {
         t->scenario("E5", layouts, 1, {good});
         t->write("/opt/Scenario/E5/mv210.xml", huge);
       },
       "/opt/Scenario/E5/mv210.xml"},
      {"no scenario file", [&](Scenario* t) { t->use("/opt/Scenario/None"); }, "/opt/Scenario/None/mv210.xml"},
  };
  // The cases share one root and one set of globals, so anything an earlier failure left on the
  // queues or in the item list would show up in the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(this);
    std::string log = run();
    auto cmds = commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].code, unsigned(CMD_CONTENT_PAUSE));
    EXPECT_EQ(cmds[0].x, 1);
    EXPECT_EQ(cmds[1], counted(CMD_BACKTO_MENU, 0));
    std::vector<Word> fail = {{RMFP_CMD_FAIL, "", 0, 0}};
    EXPECT_EQ(words(), fail);
    EXPECT_NE(log.find("parse " + c.failed + " fail......\n"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(ptrHeader, nullptr);
    EXPECT_EQ(Tag_fun_XMLParser.load(), 0);
    EXPECT_FALSE(nv::is_set("TurnRMFP"));
  }
}

TEST_F(Scenario, TextsLongerThanTheRecordsAreRefusedAndTheCountsMatch) {
  // "/opt/Scenario/L/Zone0/" is 22 bytes: a url of 233 fills the 255 bytes
  // of a record's field, a url of 244 ending in ".jpg" would lose its ".jpg".
  std::string fits = std::string(229, 'f') + ".jpg";
  // The path would be 22 + 244 = 266 bytes, 11 more than fit. The feed address has no folder
  // before it but is 21 + 240 = 261 bytes long by itself.
  std::string over = std::string(240, 'o') + ".jpg";
  std::string feed = "http://feeds.example/" + std::string(240, 'r');
  scenario("L", "<Layout x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>", 1,
           {"<Content type=\"photo\" url=\"" + over + "\"/><Content type=\"video\" url=\"" + over +
            "\" PlayTime=\"3\"/><Content type=\"rss\" url=\"" + feed + "\"/><Content type=\"photo\" url=\"" +
            fits + "\"/><Content type=\"video\" url=\"" + fits + "\" PlayTime=\"4\"/>"});
  std::string log = run();
  const std::string media = "/opt/Scenario/L/Zone0/" + fits;
  ASSERT_EQ(media.size(), 255u);
  // Three of the five items are refused, which leaves one photo and one video. The counts must be
  // those of the items really sent, as a receiver told 3 would wait for items that never come.
  std::vector<Cmd> want = {counted(CMD_CONTENT_DELETE, 1),
                           counted(CMD_CONTENT_START, 1),
                           {CMD_Media, 0, 0, 640, 480, 0, 0, 0, 0, "", media, 0, 0},
                           counted(CMD_CONTENT_END, 1),
                           counted(CMD_CONTENT_PLAY, 640, 480)};
  EXPECT_EQ(commands(), want);
  auto w = words();
  ASSERT_EQ(w.size(), scenario_words(0, 0, 0, 0).size() + 2);
  EXPECT_EQ(w[w.size() - 2].text, media);
  // The play time tells the two videos apart: 4 belongs to the one that fits, 3 to the refused
  // one.
  EXPECT_EQ(w[w.size() - 2].value, 4);
  EXPECT_EQ(w.back().kind, RMFP_CMD_START);
  EXPECT_NE(log.find("NumForAdv is 1, NumForRMFP is 1\n"), std::string::npos);
  EXPECT_NE(log.find("Content refused: /opt/Scenario/L/Zone0/" + over + " is longer than the 255 bytes a record carries"),
            std::string::npos);
  EXPECT_NE(log.find("Content refused: " + feed + " is longer"), std::string::npos);
}

TEST_F(Scenario, RefusedMediaAreNeitherCountedNorSent) {
  // The zone folder lies four levels deep, so four "../" lead to the root of the box and the first
  // two paths end up outside /opt. The refused video is the only one, so the package is then
  // handled like one without video.
  scenario("R", "<Layout x=\"0\" y=\"0\" width=\"640\" height=\"480\"/>", 1,
           {"<Content type=\"photo\" url=\"../../../../kyx/network.ini\"/>"
            "<Content type=\"video\" url=\"../../../../etc/shadow\"/>"
            "<Content type=\"photo\" url=\"fine.jpg\"/>"});
  std::string log = run();
  std::vector<Cmd> want = {counted(CMD_CONTENT_DELETE, 1),
                           counted(CMD_CONTENT_START, 1),
                           {CMD_Media, 0, 0, 640, 480, 0, 0, 0, 0, "", "/opt/Scenario/R/Zone0/fine.jpg", 0, 0},
                           counted(CMD_CONTENT_END, 1),
                           counted(CMD_CONTENT_PLAY, 0, 0)};
  EXPECT_EQ(commands(), want);
  EXPECT_TRUE(words().empty());
  EXPECT_NE(log.find("NumForAdv is 1, NumForRMFP is 0\n"), std::string::npos);
  EXPECT_NE(log.find("Content refused: /opt/Scenario/R/Zone0/../../../../etc/shadow is outside /opt\n"),
            std::string::npos);
}

TEST_F(Scenario, PageCacheIsDroppedInOrder) {
  // In the box root this is an ordinary file, so the values written to it pile up and can be read
  // back. It has to exist before the run.
  write("/proc/sys/vm/drop_caches", "");
  run();
  std::ifstream f(root_->path("/proc/sys/vm/drop_caches"));
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "0\n1\n2\n");
  // Empties both queues. The contents are not compared, but the helpers still check the message
  // type and the reserved bytes.
  commands();
  words();
}

}  // namespace

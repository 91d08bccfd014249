// The scenario and zone parser on files of a scratch box root.
#include "testroot.h"
#include "xmlparser.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A box root holding /opt/Scenario/T; the parser state is fresh.
class Parser : public ::testing::Test {
 protected:
  // The parser keeps its zones, its item list and its modes in globals that outlive a test.
  // Everything is put back here, so that the tests can run in any order or alone.
  void SetUp() override {
    root_ = std::make_unique<testing_box::TestRoot>();
    // mkdir makes one level at a time, so the package folder has to come before its zones.
    for (const char* d : {"/opt/Scenario/T", "/opt/Scenario/T/zone0", "/opt/Scenario/T/zone1"})
      ASSERT_EQ(mkdir(root_->path(d).c_str(), 0755), 0) << d;
    reset_parser_state();
    free_content_list();
    // Records that no Layout writes must read as 0; the check on record 99's x in the layout test
    // relies on it.
    std::memset(scenario_zone, 0, sizeof scenario_zone);
    // Relative names in a package are resolved against this folder: stbyMsg "wait.txt" in zone 1
    // becomes /opt/Scenario/T/zone1/wait.txt.
    std::strcpy(xml_scenario_folder, "/opt/Scenario/T");
    buf_.assign(XML_PARSE_BUFFER, '\0');
  }
  // The list hangs on a global pointer, so its nodes would otherwise stay for the next test.
  void TearDown() override {
    free_content_list();
    root_.reset();
  }
  // The stream closes on return, so the parser finds the whole text. Binary mode and the string's
  // own length also let a zero byte through.
  void write(const std::string& box_path, const std::string& text) {
    std::ofstream f(root_->path(box_path), std::ios::binary);
    f << text;
  }
  // Parses a text written at a box path; the parser's lines in *log.
  int parse(const std::string& box_path, const std::string& text, std::string* log = nullptr) {
    write(box_path, text);
    // Only one capture of stdout can run at a time, so parse must not be called while a test has
    // its own capture open.
    testing::internal::CaptureStdout();
    // The same buffer is handed in on each call, with what the last file left in it. The result is
    // 1 for a file read to its end and 0 for a failure.
    int r = parse_xml(&buf_[0], int(buf_.size()), box_path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    if (log != nullptr) *log = out;
    return r;
  }
  // Returns pointers into the live list, not copies. They are void after free_content_list, so the
  // tests fetch them again after each parse.
  std::vector<ContentItemNode*> items() {
    std::vector<ContentItemNode*> v;
    for (ContentItemNode* n = ptrHeader; n != nullptr; n = n->next) v.push_back(n);
    return v;
  }
  // Held by pointer so that the root is made in SetUp and dropped in TearDown, after the list is
  // freed.
  std::unique_ptr<testing_box::TestRoot> root_;
  std::string buf_;
};

// The rectangles here are the defaults in the item table below: an item in zone 0 that gives no x
// or width ends with 10 and 640, one in zone 1 with 0 and 1280. Version 1.5 is what makes the
// items come from the zone files.
const char kScenario15[] =
    "<PlaylistInfo version=\"1.5\" zone=\"2\" rotation=\"90\" resolution=\"1280x720\">"
    "<Layout name=\"Zone0\" x=\"10\" y=\"20\" width=\"640\" height=\"360\" FtpURL=\"ftp://a\"/>"
    "<Layout name=\"Zone1\" x=\"0\" y=\"620\" width=\"1280\" height=\"100\"/>"
    "</PlaylistInfo>";

// One content item in a zone of a format-1.5 scenario, by the edge cases of
// the parser.
struct ItemCase {
  // The first four fields are the input, the rest is the record expected from it. A 0 in the
  // numbers or an empty text means the attribute left no mark, while a colour that was read has
  // 0xFF in its top byte.
  const char* what;
  int zone;
  const char* zonetype;  // ContentList zonetype, or nullptr
  const char* content;   // the Content element's attributes
  uint32_t type;
  const char* text1;
  const char* text2;
  int x, width;
  int transition, direction;
  uint32_t font, bg;
};

const ItemCase kItems[] = {
    {"an item without x keeps its zone's x", 0, "VorP", "type=\"video\" url=\"a.mp4\" y=\"5\"", ITEM_VIDEO,
     "Zone0/a.mp4", "", 10, 640, 0, 0, 0, 0},
    {"x and width override the zone", 1, nullptr, "type=\"photo\" url=\"p.jpg\" x=\"7\" width=\"70\"", ITEM_PHOTO,
     "Zone1/p.jpg", "", 7, 70, 0, 0, 0, 0},
    {"url before type on an RSS item gets the zone prefix", 1, nullptr, "url=\"http://feed/x\" type=\"rss\"",
     ITEM_RSS, "Zone1/http://feed/x", "", 0, 1280, 0, 0, 0, 0},
    {"url after type on an RSS item is kept as written", 1, nullptr, "type=\"RSS\" url=\"/opt/feeds/a.xml\"",
     ITEM_RSS, "/opt/feeds/a.xml", "", 0, 1280, 0, 0, 0, 0},
    {"a csv_currency url is kept as written", 1, nullptr, "type=\"csv_currency\" url=\"http://rates/x.csv\"",
     ITEM_CSV_CURRENCY, "http://rates/x.csv", "", 0, 1280, 0, 0, 0, 0},
    {"an in_count base URL is kept as written", 1, nullptr,
     "type=\"in_count\" url=\"http://report.example/count/\" font_color=\"#010203\" bg_color=\"#A0B0C0\"",
     ITEM_IN_COUNT, "http://report.example/count/", "", 0, 1280, 0, 0, 0xFF010203, 0xFFA0B0C0},
    {"a stay_count base URL is kept as written", 1, nullptr, "type=\"stay_count\" url=\"http://r/s/\"",
     ITEM_STAY_COUNT, "http://r/s/", "", 0, 1280, 0, 0, 0, 0},
    {"a web-report url before its type is prefixed", 1, nullptr, "url=\"http://r/s/\" type=\"stay_count\"",
     ITEM_STAY_COUNT, "Zone1/http://r/s/", "", 0, 1280, 0, 0, 0, 0},
    {"a photo inside a VorP zone goes to the player", 0, "VorP", "type=\"photo\" url=\"p.jpg\"", ITEM_VIDEO,
     "Zone0/p.jpg", "", 10, 640, 0, 0, 0, 0},
    {"a photo inside an Image zone stays a photo", 0, "Image", "type=\"photo\" url=\"p.jpg\"", ITEM_PHOTO,
     "Zone0/p.jpg", "", 10, 640, 0, 0, 0, 0},
    {"totalnum 0 on a message gives transition 1 and no file", 1, "Message",
     "type=\"message\" url=\"m.txt\" totalnum=\"0\"", ITEM_MESSAGE, "", "", 0, 1280, 1, 0, 0, 0},
    {"totalnum 3 on a message is the number of files", 1, "Message", "type=\"message\" url=\"m.txt\" totalnum=\"3\"",
     ITEM_MESSAGE, "Zone1/m.txt", "", 0, 1280, 3, 0, 0, 0},
    {"totalnum on a photo is ignored", 1, nullptr, "type=\"photo\" url=\"p.jpg\" totalnum=\"0\" transition=\"4\"",
     ITEM_PHOTO, "Zone1/p.jpg", "", 0, 1280, 4, 0, 0, 0},
    {"font_color #00FF00 on a message", 1, nullptr, "type=\"message\" url=\"m.txt\" font_color=\"#00FF00\"",
     ITEM_MESSAGE, "Zone1/m.txt", "", 0, 1280, 0, 0, 0xFF00FF00, 0},
    {"font_color on a photo is ignored", 1, nullptr, "type=\"photo\" url=\"p.jpg\" font_color=\"#00FF00\"",
     ITEM_PHOTO, "Zone1/p.jpg", "", 0, 1280, 0, 0, 0, 0},
    {"a colour before the type is ignored", 1, nullptr, "font_color=\"#00FF00\" type=\"message\" url=\"m.txt\"",
     ITEM_MESSAGE, "Zone1/m.txt", "", 0, 1280, 0, 0, 0, 0},
    {"a colour of the wrong length", 1, nullptr, "type=\"rss\" url=\"u\" bg_color=\"#FFF\"", ITEM_RSS, "u", "", 0,
     1280, 0, 0, 0, 0xFF010101},
    {"a colour with a non-hex digit", 1, nullptr, "type=\"rss\" url=\"u\" bg_color=\"#00GG00\"", ITEM_RSS, "u", "", 0,
     1280, 0, 0, 0, 0xFF010101},
    {"temperature F", 1, nullptr, "type=\"weather\" cityid=\"2306179\" city=\"Taipei\" temperature=\"F\"",
     ITEM_WEATHER, "2306179", "Taipei", 0, 1280, 0, 1, 0, 0},
    {"temperature C", 1, nullptr, "type=\"weather\" cityid=\"1\" direction=\"5\" temperature=\"C\"", ITEM_WEATHER,
     "1", "", 0, 1280, 0, 0, 0, 0},
    {"stbyMsg names a file of the zone folder", 1, nullptr, "type=\"rss\" url=\"u\" stbyMsg=\"wait.txt\"", ITEM_RSS,
     "u", "/opt/Scenario/T/zone1/wait.txt", 0, 1280, 0, 0, 0, 0},
    {"ftp goes to text2", 0, nullptr, "type=\"video\" url=\"v.mp4\" ftp=\"ftp://host/v.mp4\"", ITEM_VIDEO,
     "Zone0/v.mp4", "ftp://host/v.mp4", 10, 640, 0, 0, 0, 0},
    {"an unknown type leaves the type as it was", 0, nullptr, "type=\"hologram\" url=\"v.mp4\"", ITEM_NONE,
     "Zone0/v.mp4", "", 10, 640, 0, 0, 0, 0},
    {"a later attribute of the same effect overwrites an earlier one", 0, nullptr,
     "type=\"weather\" url=\"a\" cityid=\"b\" city=\"c\" ftp=\"d\" direction=\"0\" temperature=\"F\"",
     ITEM_WEATHER, "b", "d", 10, 640, 0, 1, 0, 0},
    {"numbers stop at the first non-digit", 0, nullptr, "type=\"photo\" url=\"p\" x=\"12px\" width=\"abc\"",
     ITEM_PHOTO, "Zone0/p", "", 12, 0, 0, 0, 0, 0},
    {"a number beyond 32 bits is held at the limit", 0, nullptr, "type=\"photo\" url=\"p\" x=\"99999999999\"",
     ITEM_PHOTO, "Zone0/p", "", 2147483647, 640, 0, 0, 0, 0},
    {"an ipcam url is a file of the zone", 0, nullptr, "type=\"ipcam\" url=\"cams.dat\"", ITEM_IPCAM,
     "Zone0/cams.dat", "", 10, 640, 0, 0, 0, 0},
};

TEST_F(Parser, ContentItemEdgeCases) {
  // The scenario must be read first: the zone files take their rectangles and the format from what
  // it leaves in the globals.
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15), 1);
  EXPECT_EQ(new_xml_is_in, 1);
  EXPECT_EQ(xml_zone_presents, 2);
  EXPECT_EQ(rotate_presents, 90);
  for (const ItemCase& c : kItems) {
    SCOPED_TRACE(c.what);
    // New items are added to the list that is there, so without this the second row would already
    // find two.
    free_content_list();
    // The zone type outlives a file. Left as it was, "VorP" from the first row would turn the
    // photos of later rows without a zonetype into ITEM_VIDEO.
    xml_zone_sub_type = ZONE_SUB_NONE;
    // Must agree with the zone folder in the path below, since it selects the rectangle and the
    // name put before a url.
    current_zone_num = c.zone;
    std::string zone = "<ContentList";
    // A row without a zonetype leaves the attribute out altogether, which is a different input
    // from an empty one.
    if (c.zonetype != nullptr) zone += std::string(" zonetype=\"") + c.zonetype + "\"";
    zone += "><Content id=\"1\" " + std::string(c.content) + "/></ContentList>";
    ASSERT_EQ(parse("/opt/Scenario/T/zone" + std::to_string(c.zone) + "/content.xml", zone), 1);
    auto v = items();
    // An assertion that ends the test, because v[0] is read next.
    ASSERT_EQ(v.size(), 1u);
    const ContentItemNode& n = *v[0];
    EXPECT_EQ(n.type, c.type);
    EXPECT_STREQ(n.text1, c.text1);
    EXPECT_STREQ(n.text2, c.text2);
    EXPECT_EQ(n.x, c.x);
    EXPECT_EQ(n.width, c.width);
    EXPECT_EQ(n.transition, c.transition);
    EXPECT_EQ(n.direction, c.direction);
    EXPECT_EQ(n.font_color, c.font);
    EXPECT_EQ(n.bg_color, c.bg);
  }
}

TEST_F(Parser, TraceLinesOfTheAttributes) {
  std::string log;
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15, &log), 1);
  for (const char* line : {"name:Zone0\n", "x:10\n", "y:20\n", "w:640\n", "h:360\n", "FtpURL:ftp://a\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Selects zone 1, hence "Zone1/m.txt" among the expected lines.
  current_zone_num = 1;
  ASSERT_EQ(parse("/opt/Scenario/T/zone1/content.xml",
                  "<ContentList><Content type=\"message\" url=\"m.txt\" speed=\"2\" direction=\"1\" PlayTime=\"30\" "
                  "transition=\"3\" totalnum=\"2\" font_color=\"#FFFFFF\" bg_color=\"#003366\"/>"
                  "<Content type=\"weather\" city=\"Oslo\" cityid=\"862592\" temperature=\"C\" ftp=\"ftp://f\"/>"
                  "</ContentList>",
                  &log),
            1);
  // The log was replaced by that of the second parse, so these lines all belong to the zone file.
  // The last one shows that the buffer, which had held the scenario's text, was empty again before
  // the new text was parsed.
  for (const char* line :
       {"ptrHeader == NULL", "ptrHeader != NULL", "Content-type:message\n", "Content-url:m.txt\n",
        "filename is Zone1/m.txt\n", "speed:2\n", "direction:1\n", "PlayTime:30\n", "transition:3\n",
        "total num on message :2\n", "Font Color is 0xffffffff\n", "Rss Bg Color is 0xff003366\n", "City:Oslo\n",
        "City ID:862592\n", "Weather use C", "FTP URL:ftp://f\n", "strlen(buff) before parsing: 0\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The first item finds an empty list and starts it; the second is hung on behind it.
  EXPECT_LT(log.find("ptrHeader == NULL"), log.find("ptrHeader != NULL"));
}

TEST_F(Parser, LayoutRecordsAndReservedZones) {
  // A Layout starts out with the record of its position, and a name such as Zone99 switches to the
  // record of that number from there on. The third one has its x before the name, so x goes to
  // record 2 while y and width go to record 99. The last is named first, so its x lands in record
  // 98. No version is given here, and the zone count comes from MVPWC.
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml",
                  "<PlaylistInfo MVPWC=\"3\">"
                  "<Layout x=\"1\" width=\"11\"/>"
                  "<Layout x=\"2\"/>"
                  "<Layout x=\"50\" name=\"Zone99\" y=\"99\" width=\"990\"/>"
                  "<Layout x=\"4\"/>"
                  "<Layout name=\"Zone98\" x=\"98\"/>"
                  "</PlaylistInfo>"),
            1);
  EXPECT_EQ(new_xml_is_in, 0);
  EXPECT_EQ(xml_zone_presents, 3);
  // Holds the position of the last Layout counted from 0: five of them give 4. The reserved ones
  // count too.
  EXPECT_EQ(total_zone_num, 4);
  EXPECT_EQ(scenario_zone[0].x, 1);
  EXPECT_EQ(scenario_zone[0].width, 11);
  EXPECT_EQ(scenario_zone[1].x, 2);
  // x came before the name: it went to record 2, the rest to record 99.
  EXPECT_EQ(scenario_zone[2].x, 50);
  // The x was spent on record 2, so this one still has the 0 from SetUp.
  EXPECT_EQ(scenario_zone[99].x, 0);
  EXPECT_EQ(scenario_zone[99].y, 99);
  EXPECT_EQ(scenario_zone[99].width, 990);
  EXPECT_EQ(scenario_zone[3].x, 4);
  EXPECT_EQ(scenario_zone[98].x, 98);
}

TEST_F(Parser, LayoutsBeyondTheTableAreIgnored) {
  std::string xml = "<PlaylistInfo version=\"1.5\" zone=\"1\">";
  // Each x is the position plus 1, so a record shows which Layout wrote it. Record 99 is the last
  // and gets 100; the Layout at position 100 is the first without a place.
  for (int i = 0; i < 120; ++i) xml += "<Layout x=\"" + std::to_string(i + 1) + "\"/>";
  xml += "</PlaylistInfo>";
  std::string log;
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", xml, &log), 1);
  // The counter runs on for ignored Layouts, to 120 - 1, so it may exceed the last index of the
  // zone table and can't be used as one unchecked.
  EXPECT_EQ(total_zone_num, 119);
  EXPECT_EQ(scenario_zone[99].x, 100);
  EXPECT_NE(log.find("Layout 100 is beyond the zone table: ignored"), std::string::npos);
}

TEST_F(Parser, ZoneTypeStaysForLaterFilesUntilRenamed) {
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15), 1);
  current_zone_num = 0;
  // Sets the type that the next file, which names none at first, is expected to inherit.
  ASSERT_EQ(parse("/opt/Scenario/T/zone0/content.xml",
                  "<ContentList zonetype=\"VorP\"><Content type=\"photo\" url=\"a\"/></ContentList>"),
            1);
  current_zone_num = 1;
  // XML allows a single root element. Parsing ends at the second ContentList, so neither "Other"
  // nor "Image" takes effect and just the photo "b" is added.
  ASSERT_EQ(parse("/opt/Scenario/T/zone1/content.xml",
                  "<ContentList><Content type=\"photo\" url=\"b\"/></ContentList>"
                  "<ContentList zonetype=\"Other\"><Content type=\"photo\" url=\"c\"/></ContentList>"
                  "<ContentList zonetype=\"Image\"><Content type=\"photo\" url=\"d\"/></ContentList>"),
            0);  // several roots: an XML error after the first ContentList
  auto v = items();
  ASSERT_EQ(v.size(), 2u);  // the items before the error stay
  EXPECT_EQ(v[0]->type, ITEM_VIDEO);
  EXPECT_EQ(v[1]->type, ITEM_VIDEO);  // still VorP
  free_content_list();
  // The same lists inside one root, so both are read. "Other" is unknown and VorP from zone 0
  // still holds; "Image" then replaces it.
  ASSERT_EQ(parse("/opt/Scenario/T/zone1/content.xml",
                  "<Zone><ContentList zonetype=\"Other\"><Content type=\"photo\" url=\"c\"/></ContentList>"
                  "<ContentList zonetype=\"Image\"><Content type=\"photo\" url=\"d\"/></ContentList></Zone>"),
            1);
  v = items();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->type, ITEM_VIDEO);  // an unknown zonetype changes nothing
  EXPECT_EQ(v[1]->type, ITEM_PHOTO);
}

TEST_F(Parser, OlderFormatTakesItemsFromTheScenarioFileAsWritten) {
  // With version 1.0 the items stand in the scenario file itself. The url gets no zone name in
  // front, and the Layout's x of 5 isn't handed on to the item.
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml",
                  "<PlaylistInfo version=\"1.0\" zone=\"1\"><Layout x=\"5\" width=\"50\"/>"
                  "<Content type=\"video\" url=\"media/a.mp4\" PlayTime=\"8\"/></PlaylistInfo>"),
            1);
  auto v = items();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_STREQ(v[0]->text1, "media/a.mp4");
  EXPECT_EQ(v[0]->x, 0);  // no zone rectangle in the older format
  EXPECT_EQ(v[0]->play_time, 8);
}

TEST_F(Parser, TextsLongerThanTheirRecordsAreRefused) {
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15), 1);
  current_zone_num = 1;
  // "/opt/Scenario/T/Zone1/" and "/opt/Scenario/T/zone1/" are 22 bytes.
  struct Case {
    const char* what;
    std::string attrs;
    // A text that is too long costs the whole item; it is never stored cut short.
    bool kept;
  } cases[] = {
      {"a photo path of 255", "type=\"photo\" url=\"" + std::string(233, 'p') + "\"", true},
      {"a photo path of 256", "type=\"photo\" url=\"" + std::string(230, 'p') + ".jpg\"", false},
      {"a camera list path of 256", "type=\"ipcam\" url=\"" + std::string(234, 'c') + "\"", false},
      {"a feed of 255", "type=\"rss\" url=\"" + std::string(255, 'u') + "\"", true},
      {"a feed of 256", "type=\"rss\" url=\"" + std::string(256, 'u') + "\"", false},
      {"a city of 256", "type=\"weather\" cityid=\"123\" city=\"" + std::string(256, 'c') + "\"", false},
      {"a standby path of 256", "type=\"rss\" url=\"u\" stbyMsg=\"" + std::string(234, 's') + "\"", false},
      {"a standby path of 255", "type=\"rss\" url=\"u\" stbyMsg=\"" + std::string(233, 's') + "\"", true},
  };
  // For zone files the full path is measured, not the shorter text stored: 22 + 233 = 255 is kept,
  // 22 + 230 + 4 for ".jpg" = 256 is refused. A feed address has no folder in front and may use
  // all 255 bytes itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    free_content_list();
    std::string log;
    // The parse still succeeds when an item is refused, because the file itself is sound XML.
    ASSERT_EQ(parse("/opt/Scenario/T/zone1/content.xml", "<ContentList><Content " + c.attrs + "/></ContentList>", &log),
              1);
    auto v = items();
    ASSERT_EQ(v.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_LE(std::strlen(v[0]->text1), ITEM_TEXT_MAX);
      EXPECT_LE(std::strlen(v[0]->text2), ITEM_TEXT_MAX);
    } else {
      EXPECT_NE(log.find("is longer than the 255 bytes a record carries"), std::string::npos) << log;
    }
  }
}

TEST_F(Parser, LocalMediaOutsideOptAreRefused) {
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15), 1);
  current_zone_num = 0;
  std::string log;
  // Each ".." takes off one folder. From /opt/Scenario/T/Zone0, four of them pass Zone0, T,
  // Scenario and opt, so the first url ends at /etc/shadow, while two lead only to /opt/Scenario.
  // Of the seven items three stay, and the refused ones stand before, between and after them.
  ASSERT_EQ(parse("/opt/Scenario/T/zone0/content.xml",
                  "<ContentList>"
                  "<Content type=\"video\" url=\"../../../../etc/shadow\"/>"
                  "<Content type=\"photo\" url=\"ok.jpg\"/>"
                  "<Content type=\"background\" url=\"../../../../../kyx/config.ini\"/>"
                  "<Content type=\"message\" url=\"../../m.txt\"/>"
                  "<Content type=\"rss\" url=\"/etc/feed.xml\"/>"
                  "<Content type=\"rss\" url=\"u\" stbyMsg=\"../../../../tmp/x\"/>"
                  "<Content type=\"ipcam\" url=\"../../../../dev/123\"/>"
                  "</ContentList>",
                  &log),
            1);
  auto v = items();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_STREQ(v[0]->text1, "Zone0/ok.jpg");
  EXPECT_STREQ(v[1]->text1, "Zone0/../../m.txt");  // /opt/Scenario/m.txt: still on the storage
  EXPECT_STREQ(v[2]->text1, "/etc/feed.xml");       // a feed path is passed on as written
  EXPECT_NE(log.find("Content refused: /opt/Scenario/T/Zone0/../../../../etc/shadow is outside /opt"),
            std::string::npos);
  EXPECT_NE(log.find("Content refused: /opt/Scenario/T/zone0/../../../../tmp/x is outside /opt"), std::string::npos);
  // The last two items were refused, so the tail must point at the last one kept, with nothing
  // behind it. Otherwise the next item would be hung on a node that isn't in the list.
  EXPECT_EQ(ptrNow, v[2]);
  EXPECT_EQ(v[2]->next, nullptr);
}

// Local files named by an item are judged by the final value of their
// field, whatever attribute wrote it, with the package's links followed.
TEST_F(Parser, LocalFilesAreJudgedByTheirFinalValueWithLinksFollowed) {
  ASSERT_EQ(parse("/opt/Scenario/T/mv210.xml", kScenario15), 1);
  // Both spellings are needed: media are looked up below Zone0, standby texts below the zone0 made
  // by SetUp. The file system has to tell upper from lower case.
  ASSERT_EQ(mkdir(root_->path("/opt/Scenario/T/Zone0").c_str(), 0755), 0);
  write("/opt/Scenario/T/Zone0/real.jpg", "x");
  write("/opt/Scenario/T/zone0/standby.txt", "x");
  // The target goes into the link as given, since the kernel follows it on the host. A place in
  // the box therefore needs root_->path, while a bare name is resolved beside the link. The
  // assertion leaves only the lambda, not the test.
  auto link = [&](const char* box_path, const std::string& target) {
    ASSERT_EQ(symlink(target.c_str(), root_->path(box_path).c_str()), 0) << box_path;
  };
  link("/opt/Scenario/T/Zone0/alias.jpg", "real.jpg");
  link("/opt/Scenario/T/Zone0/evil.jpg", root_->path("/kyx/config.ini"));
  link("/opt/Scenario/T/Zone0/dangling.jpg", root_->path("/tmp/not-yet"));
  link("/opt/Scenario/T/zone0/shadow.txt", "/etc/shadow");
  // "../Zone1/config.ini" stays in the package when read as text; only following this link shows
  // that it ends in /kyx.
  link("/opt/Scenario/T/Zone1", root_->path("/kyx"));  // a whole zone folder out of the storage
  write("/kyx/config.ini", "BOX_LOCATION=x\n");
  struct Case {
    const char* what;
    const char* attrs;
    bool kept;
  } cases[] = {
      {"standby by ftp", "type=\"rss\" url=\"u\" ftp=\"/etc/shadow\"", false},
      {"standby by city", "type=\"rss\" url=\"u\" city=\"/etc/passwd\"", false},
      {"standby by a climbing ftp", "type=\"rss\" url=\"u\" ftp=\"../../../../etc/shadow\"", false},
      {"ftp after stbyMsg", "type=\"rss\" url=\"u\" stbyMsg=\"standby.txt\" ftp=\"/etc/shadow\"", false},
      {"stbyMsg after ftp", "type=\"rss\" url=\"u\" ftp=\"/etc/shadow\" stbyMsg=\"standby.txt\"", true},
      {"a standby link out of /opt", "type=\"rss\" url=\"u\" stbyMsg=\"shadow.txt\"", false},
      {"a standby not there yet", "type=\"rss\" url=\"u\" stbyMsg=\"later.txt\"", true},
      {"a photo link inside", "type=\"photo\" url=\"alias.jpg\"", true},
      {"a photo link out of /opt", "type=\"photo\" url=\"evil.jpg\"", false},
      {"a link to nothing", "type=\"photo\" url=\"dangling.jpg\"", false},
      {"a photo in a folder linked out", "type=\"photo\" url=\"../Zone1/config.ini\"", false},
      {"a photo not there yet", "type=\"photo\" url=\"new.jpg\"", true},
      {"a weather city is no file", "type=\"weather\" cityid=\"1\" city=\"/etc/passwd\"", true},
  };
  // On a feed, stbyMsg, ftp and city write the same field, and the check looks at what is there at
  // the end: stbyMsg after ftp="/etc/shadow" is kept, the reverse order is refused. A file that
  // doesn't exist yet passes, but a link whose missing target lies outside /opt doesn't. On a
  // weather item the field is a city name, so "/etc/passwd" isn't treated as a path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    free_content_list();
    current_zone_num = 0;
    std::string log;
    ASSERT_EQ(parse("/opt/Scenario/T/zone0/content.xml",
                    std::string("<ContentList><Content ") + c.attrs + "/></ContentList>", &log),
              1);
    EXPECT_EQ(items().size(), c.kept ? 1u : 0u) << log;
    if (!c.kept) {
      EXPECT_NE(log.find("is outside /opt"), std::string::npos) << log;
    }
  }
}

TEST(ParserPaths, StaysInOpt) {
  // The path is resolved component by component. "/opt/a/../../etc" comes down to /etc and fails,
  // while "/../../opt/x" passes because ".." at the root stays at the root. "/optical/x" shares
  // the first four characters but not the component, and a relative path is refused.
  struct {
    const char* path;
    bool in;
  } cases[] = {{"/opt/Scenario/S/Zone0/a.mp4", true}, {"/opt", true},           {"/opt/../opt/x", true},
               {"//opt//Scenario/./x", true},         {"/opt/a/../../etc", false}, {"/optical/x", false},
               {"opt/x", false},                      {"/", false},             {"/../../opt/x", true},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(path_stays_in_opt(c.path), c.in) << c.path;
}

TEST(ParserColours, GetStrColor) {
  // A colour is "#" and six hex digits of either case, seven characters in all, and gets 0xFF put
  // in front as its top byte. Anything else, the empty text included, gives 0xFF010101.
  struct {
    const char* text;
    uint32_t want;
  } cases[] = {{"#00FF00", 0xFF00FF00}, {"#a0b1c2", 0xFFA0B1C2}, {"#FFFFFF", 0xFFFFFFFF}, {"#12345", 0xFF010101},
               {"#1234567", 0xFF010101}, {"#12345G", 0xFF010101}, {"", 0xFF010101}};
  testing::internal::CaptureStdout();
  for (const auto& c : cases) EXPECT_EQ(GetStrColor(c.text), c.want) << c.text;
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("The length for Color shall be 7 -->6 (#12345)\n"), std::string::npos);
  // "#12345G" passes the length check with its seven characters and fails at the last digit, which
  // is the other way to the same fallback colour.
  EXPECT_NE(log.find("Error Translation..."), std::string::npos);
}

// ------------------------------------------------------------- failures --
TEST_F(Parser, FailuresReturnZeroWithTheirLines) {
  std::string log;
  // Called directly, because the fixture's parse would first write the file that has to be missing
  // here.
  testing::internal::CaptureStdout();
  EXPECT_EQ(parse_xml(&buf_[0], int(buf_.size()), "/opt/Scenario/T/none.xml"), 0);
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Failed to open file:--/opt/Scenario/T/none.xml--"), std::string::npos);

  // The Layout is still open when PlaylistInfo closes. Attributes are applied while the text is
  // being read, so a result of 0 doesn't mean that the globals are unchanged.
  EXPECT_EQ(parse("/opt/Scenario/T/mv210.xml", "<PlaylistInfo zone=\"2\"><Layout x=\"1\"></PlaylistInfo>", &log), 0);
  EXPECT_NE(log.find("Error: mismatched tag"), std::string::npos);
  EXPECT_EQ(xml_zone_presents, 2);  // what came before the error was applied

  // An empty file has no root element, which is an error and not an empty scenario.
  EXPECT_EQ(parse("/opt/Scenario/T/mv210.xml", "", &log), 0);
  EXPECT_NE(log.find("Error: no element found"), std::string::npos);
}

TEST_F(Parser, EntityExpansionIsRefusedWithBoundedMemory) {
  std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // Each entity holds ten of the one before: lol1 is ten times "lol", lol2 ten times lol1, and so
  // on. One &lol9; would grow to a thousand million copies, about 3 GB, from a text of a few
  // hundred bytes.
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) xml += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    xml += "\">";
  }
  xml += "]><PlaylistInfo version=\"&lol9;\"><Content type=\"rss\" url=\"&lol9;\"/>&lol9;</PlaylistInfo>";
  // ru_maxrss is the highest memory use so far, so the difference between the two readings is how
  // far the parse raised it.
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  std::string log;
  EXPECT_EQ(parse("/opt/Scenario/T/mv210.xml", xml, &log), 0);
  getrusage(RUSAGE_SELF, &after);
  // The refusal comes at the first declaration, before any entity is used, which is why it names
  // lol and why no item reaches the list.
  EXPECT_NE(log.find("entity lol declared in a description: refused"), std::string::npos);
  EXPECT_NE(log.find("Error: parsing aborted"), std::string::npos);
  EXPECT_EQ(ptrHeader, nullptr);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024);  // KiB: nothing was expanded
}

TEST_F(Parser, AFileLongerThanTheBufferIsCut) {
  std::string xml = "<ContentList>";
  while (xml.size() < 200000) xml += "<Content type=\"photo\" url=\"p.jpg\" PlayTime=\"5\"/>\n";
  xml += "</ContentList>";
  std::string log;
  // The cut falls before the closing tag, so the text ends with ContentList still open and the
  // parse reports an error. The items completed before that point remain.
  EXPECT_EQ(parse("/opt/Scenario/T/zone0/content.xml", xml, &log), 0);
  EXPECT_NE(log.find("Error: "), std::string::npos);
  // Only what fits the buffer was read: the items of its first 98,303 bytes.
  size_t per = std::string("<Content type=\"photo\" url=\"p.jpg\" PlayTime=\"5\"/>\n").size();
  // The opening tag takes 13 bytes and an item with its newline 49. Of the 98,303 bytes read
  // 98,290 are left for items, which gives 2005; the next one is cut and never gets its end.
  EXPECT_EQ(content_list_length(), int((XML_PARSE_BUFFER - 1 - std::strlen("<ContentList>")) / per));
  // The last byte is kept for the terminator, even when the file would fill the buffer.
  EXPECT_EQ(buf_[XML_PARSE_BUFFER - 1], '\0');
}

TEST_F(Parser, AZeroByteEndsTheText) {
  std::string xml = "<ContentList><Content type=\"photo\" url=\"a\"/></ContentList>";
  // The zero byte needs a string of stated length, as a literal would end at it. Were the rest
  // parsed, the text after the root element would be an error and the result 0.
  xml += std::string(1, '\0') + "garbage<<<";
  EXPECT_EQ(parse("/opt/Scenario/T/zone0/content.xml", xml), 1);
  EXPECT_EQ(content_list_length(), 1);
}

}  // namespace

#include "journal.h"
#include "launcher.h"
#include "testroot.h"

#include "fbpng.h"
#include "strip_jpeg.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_box::TestRoot;
using testing_box::wait_until;

// The width and height in a JPEG's header.
std::pair<int, int> jpeg_size(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  // A file that cannot be opened gives 0 x 0, which no expected size equals.
  if (f == nullptr) return {0, 0};
  jpeg_decompress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  // Reading the header is enough to fill in the width and height; no pixels are decoded.
  jpeg_read_header(&c, TRUE);
  std::pair<int, int> wh(int(c.image_width), int(c.image_height));
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return wh;
}

std::string slurp(const std::string& p) {
  // A file that cannot be opened gives an empty string, not an error.
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(StandIns, RecordTheirArgumentsLiterally) {
  TestRoot root;
  std::string mark = root.path("/tmp/pwned");
  // The arguments carry shell syntax, a tab and an empty string. If any shell read them on the
  // way, the touch commands would create the mark file or the arguments would be split
  // differently.
  std::vector<std::string> args = {"ifconfig", "eth0", "10.0.0.2; touch " + mark, "$(touch " + mark + ")",
                                   "tab\there", ""};
  EXPECT_EQ(launcher::run(args), 0);
  auto e = journal::of("ifconfig");
  ASSERT_EQ(e.size(), 1u);
  // The journal leaves out the program's own name, so the comparison starts at the second element.
  EXPECT_EQ(e[0].args, std::vector<std::string>(args.begin() + 1, args.end()));
  EXPECT_NE(access(mark.c_str(), F_OK), 0);
  // The time is checked only for its scale: a count of seconds since 1970 is above 1.0e9.
  EXPECT_GT(e[0].time, 1.0e9);
}

TEST(StandIns, MountMakesTheDeviceAppearAndUmountTakesItAway) {
  rootbuilder::Options opt;
  // sda1 is a card that can be mounted; the false makes sdb1 one that is not FAT. sdc1, used
  // further down, is not in the list at all.
  opt.devices = {{"sda1"}, {"sdb1", false}};
  opt.mounted = false;
  TestRoot root(opt);
  struct stat st;
  EXPECT_NE(stat(root.path("/opt/Scenario").c_str(), &st), 0);

  EXPECT_EQ(launcher::run({"mount", "-t", "vfat", "-o", "utf8", "/dev/sda1", "/opt"}), 0);
  EXPECT_EQ(stat(root.path("/opt/Scenario/Sample/mv210.xml").c_str(), &st), 0);
  EXPECT_NE(slurp(root.path("/proc/mounts")).find("/dev/sda1 /opt vfat rw,utf8"), std::string::npos);
  // Busy while mounted.
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "/dev/sda1", "/opt"}), 0);

  EXPECT_EQ(launcher::run({"umount", "/opt"}), 0);
  // Unmounting takes the card's content away but must leave /opt itself as a directory, ready for
  // the next mount.
  EXPECT_NE(stat(root.path("/opt/Scenario").c_str(), &st), 0);
  EXPECT_EQ(stat(root.path("/opt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(slurp(root.path("/proc/mounts")).find("/opt"), std::string::npos);
  EXPECT_NE(launcher::run({"umount", "/opt"}), 0);  // not mounted

  // Not FAT, or not there at all: the mount fails and /opt stays empty.
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "-o", "utf8", "/dev/sdb1", "/opt"}), 0);
  EXPECT_NE(launcher::run({"mount", "-t", "vfat", "/dev/sdc1", "/opt"}), 0);
  EXPECT_EQ(slurp(root.path("/proc/mounts")).find("/opt"), std::string::npos);
  // A kernel file system is listed without a device.
  EXPECT_EQ(launcher::run({"mount", "-t", "usbfs", "none", "/proc/bus/usb"}), 0);
  EXPECT_NE(slurp(root.path("/proc/mounts")).find("none /proc/bus/usb usbfs rw"), std::string::npos);
  // Five calls of mount: sda1, sda1 again while busy, sdb1, sdc1 and usbfs. The three that failed
  // are journaled too, and the umount calls are not counted here.
  EXPECT_EQ(journal::of("mount").size(), 5u);
}

TEST(StandIns, RebootEndsTheRootsBoxPrograms) {
  testing_box::own_network();  // the management programs bind fixed ports
  TestRoot root;
  ASSERT_GT(launcher::start({"mgmt_bridge", "V100", "3", "MV210"}), 0);
  ASSERT_GT(launcher::start({"pinset"}), 0);  // blinking until told to stop
  // Both must be seen running before the reboot; otherwise the wait after it could succeed without
  // anything having been ended.
  ASSERT_TRUE(wait_until([] { return launcher::is_running("mgmt_bridge") && launcher::is_running("pinset"); }));
  EXPECT_EQ(launcher::run({"reboot"}), 0);
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("mgmt_bridge") && !launcher::is_running("pinset"); }));
  EXPECT_EQ(journal::of("reboot").size(), 1u);
}

TEST(StandIns, ProgramsEndAsTheRealOnesDo) {
  testing_box::own_network();
  TestRoot root;
  EXPECT_EQ(launcher::run({"pinset", "1"}), 0);  // indicator on: ends at once
  EXPECT_EQ(launcher::run({"clockset", "202612211200.00"}), 0);
  EXPECT_EQ(launcher::run({"clockread"}), 0);
  // These stay until they are stopped. pinset is among them because, without the argument 1 used
  // above, it goes on blinking.
  for (const char* name : {"mgmt_agent", "main-para-1203", "pinrest", "pinset"}) {
    ASSERT_GT(launcher::start({name}), 0) << name;
    ASSERT_TRUE(wait_until([&] { return launcher::is_running(name); })) << name;
    EXPECT_TRUE(launcher::stop(name)) << name;  // SIGUSR1
    EXPECT_TRUE(wait_until([&] { return !launcher::is_running(name); })) << name;
  }
  // The loop has already ended mgmt_agent, so there is nothing left to signal and stop reports
  // false.
  EXPECT_FALSE(launcher::stop("mgmt_agent"));
}

TEST(StandIns, ScrollersEndAfterAPassOrOnTheStopPipe) {
  TestRoot root;
  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    conf << "SCROLL_PASS_MS=300\n";
  }
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher::run({"play_gfx_12_Vertical", "-ticker_pos", "0", "0", "-total_play", "0"}), 0);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // One pass is set to 300 ms. The lower bound shows that the pass was really waited for, with a
  // little slack for timing; the upper one leaves room for a slow start.
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 3.0);

  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    // With a pass of a minute, an end within the 3 seconds allowed below can only come from the
    // pipe.
    conf << "SCROLL_PASS_MS=60000\n";
  }
  ASSERT_GT(launcher::start({"play_gfx_11_Hori"}), 0);
  ASSERT_TRUE(wait_until([] { return !journal::of("play_gfx_11_Hori").empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // On Linux, opening a FIFO for both reading and writing does not wait for another party. The
  // descriptor is kept open until the program has ended, because a FIFO drops its unread bytes
  // once its last descriptor is closed.
  int fd = open(root.path("/dev/HOriFifo").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "1", 1), 1);
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("play_gfx_11_Hori"); }, 3000));
  close(fd);
}

// A strip as the renderers make it, in two colours: `lead` columns (or
// rows) of the lead-in, then the text part.
void write_strip(const std::string& box_path, int w, int h, int lead, bool vertical, uint32_t text) {
  // Everything starts as opaque blue, the colour of the lead-in; the loop then paints the text
  // part over it. Blue on the screen would therefore mean that the lead-in is showing.
  std::vector<uint32_t> px(size_t(w) * h, 0xFF0000FFu);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((vertical ? y : x) >= lead) px[size_t(y) * w + x] = text;
  // The path is taken inside the root in use, so a TestRoot must exist before this is called.
  ASSERT_EQ(strips::write_jpeg(box::path(box_path), px.data(), w, h, size_t(w), false), 0);
}

// The framebuffer pixel at (x, y) as 0xRRGGBB.
uint32_t screen_rgb(int x, int y) {
  fbpng::Image img;
  // A failed capture gives 0x00DEAD, which is neither black nor near any colour the tests look
  // for, so it cannot pass as a result.
  if (!fbpng::capture(fbdev::default_path(), &img, nullptr)) return 0xDEADu;
  const uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
  return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

bool near(uint32_t a, uint32_t b) {
  // Compares red, green and blue one by one and allows a difference of 24 in each, since JPEG does
  // not keep colours exactly. A red of 231 still counts as 255, one of 230 does not.
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 24) return false;
  return true;
}

TEST(StandIns, ScrollersRefuseBadOptions) {
  TestRoot root;
  // Each line has one thing wrong: an unknown option, a missing or unusable value, or an option
  // that belongs to another scroller. The plain scrollers take -ticker_pos, while the one with
  // several bands wants a band number after it, from 0 to 2.
  std::vector<std::vector<std::string>> bad = {
      {"play_gfx_13_Hori_Rss", "-x", "0"},
      {"play_gfx_13_Hori_Rss", "-ticker_pos", "1"},
      {"play_gfx_13_Hori_Rss", "-ticker_w", "wide"},
      {"play_gfx_13_Hori_Rss", "-total_play", "-1"},
      {"play_gfx_13_Hori_Rss_L", "-ticker_h", "60"},  // only the vertical one has a height
      {"play_gfx_12_Vertical", "-ticker_pos_0", "0", "0"},
      {"play_gfx_13_Hori_Rss", "-mpath", "/opt/"},
      {"play_gfx_13_Hori_Rss_Multi", "-ticker_pos", "0", "0"},
      {"play_gfx_13_Hori_Rss_Multi", "-ticker_w_3", "10"},
  };
  for (const auto& argv : bad) EXPECT_EQ(launcher::run(argv), 1) << argv[0] << " " << argv[1];
}

TEST(StandIns, ScrollersShowTheirStripsInTheirBandsFromWhereTheTextBegins) {
  TestRoot root;
  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    // SCROLL_HOLD=1 leaves the last strip standing on the screen after the program ends, which is
    // what makes the pixel checks below possible.
    conf << "SCROLL_PASS_MS=100\nSCROLL_HOLD=1\n";
  }
  write_strip("/tmp/h_0.jpg", 700, 48, 320, false, 0xFF00FF00u);
  write_strip("/tmp/h_1.jpg", 700, 48, 320, false, 0xFFFF0000u);
  {
    // h_2 exists but is no JPEG, and h_3 is never written. Four plays are asked for, so the
    // scroller meets both and has to journal them as bad and carry on.
    std::ofstream bad(root.path("/tmp/h_2.jpg"));
    bad << "not a picture";
  }
  EXPECT_EQ(launcher::run({"play_gfx_13_Hori_Rss", "-ticker_pos", "100", "50", "-ticker_w", "320", "-ticker_speed",
                           "15000", "-total_play", "4", "-no_disp", "/tmp/h"}),
            0);
  std::vector<std::vector<std::string>> strips;
  for (const auto& e : journal::of("play_gfx_13_Hori_Rss:strip")) strips.push_back(e.args);
  EXPECT_EQ(strips, (std::vector<std::vector<std::string>>{
                        {"/tmp/h_0.jpg", "700x48"}, {"/tmp/h_1.jpg", "700x48"}, {"/tmp/h_2.jpg", "bad"},
                        {"/tmp/h_3.jpg", "bad"}}));
  // Strip 1 held: its text part (red) fills the band, never its lead-in.
  EXPECT_TRUE(near(screen_rgb(100, 50), 0xFF0000u)) << std::hex << screen_rgb(100, 50);
  EXPECT_TRUE(near(screen_rgb(419, 97), 0xFF0000u));
  // The band is 320 wide from x 100 and 48 high from y 50, so its last pixel is (419, 97). The
  // points just outside it must have stayed black.
  EXPECT_EQ(screen_rgb(99, 50), 0u);
  EXPECT_EQ(screen_rgb(420, 50), 0u);
  EXPECT_EQ(screen_rgb(100, 98), 0u);

  // Three bands at once, each with its own strips p_k_j.jpg.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 2; ++j)
      write_strip("/tmp/m_" + std::to_string(k) + "_" + std::to_string(j) + ".jpg", 512, 32, 208, false,
                  j == 1 ? 0xFFFFFF00u : 0xFF00FF00u);
  EXPECT_EQ(launcher::run({"play_gfx_13_Hori_Rss_Multi", "-mpath", "/opt/", "-ticker_pos_0", "0", "200",
                           "-ticker_pos_1", "0", "300", "-ticker_pos_2", "0", "400", "-ticker_w_0", "208",
                           "-ticker_w_1", "208", "-ticker_w_2", "208", "-ticker_speed", "5000", "-total_play_0",
                           "2", "-total_play_1", "2", "-total_play_2", "2", "-no_disp", "/tmp/m"}),
            0);
  // Three bands of two strips each are expected to leave three show entries in all, not six.
  EXPECT_EQ(journal::of("play_gfx_13_Hori_Rss_Multi:show").size(), 3u);
  for (int y : {200, 300, 400}) {
    EXPECT_TRUE(near(screen_rgb(0, y), 0xFFFF00u)) << y;
    EXPECT_TRUE(near(screen_rgb(207, y + 31), 0xFFFF00u)) << y;
    // Each band covers columns 0 to 207, so column 208 is the first one that must be untouched.
    EXPECT_EQ(screen_rgb(208, y), 0u) << y;
  }

  // A vertical strip: its text begins a band's height down.
  write_strip("/tmp/v_0.jpg", 128, 400, 96, true, 0xFF00FF00u);
  write_strip("/tmp/v_1.jpg", 128, 400, 96, true, 0xFFFF00FFu);
  EXPECT_EQ(launcher::run({"play_gfx_12_Vertical", "-ticker_pos", "600", "100", "-ticker_w", "128", "-ticker_h",
                           "96", "-ticker_speed", "15200", "-total_play", "2", "-no_disp", "/tmp/v"}),
            0);
  // Magenta is the second strip's text. The band covers x 600 to 727 and y 100 to 195, which makes
  // these two points its opposite corners.
  EXPECT_TRUE(near(screen_rgb(600, 100), 0xFF00FFu));
  EXPECT_TRUE(near(screen_rgb(727, 195), 0xFF00FFu));
  EXPECT_EQ(screen_rgb(600, 196), 0u);
}

TEST(StandIns, ScrollersShowEveryStripInTurnAndEndOnTheSignal) {
  TestRoot root;
  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    conf << "SCROLL_PASS_MS=300\n";
  }
  for (int j = 0; j < 3; ++j) write_strip("/tmp/s_" + std::to_string(j) + ".jpg", 300, 20, 100, false, 0xFF00FF00u);
  EXPECT_EQ(launcher::run({"play_gfx_13_Hori_Rss_L", "-ticker_pos", "0", "0", "-ticker_w", "100", "-ticker_speed",
                           "5000", "-total_play", "3", "-no_disp", "/tmp/s"}),
            0);
  std::vector<std::string> shown;
  for (const auto& e : journal::of("play_gfx_13_Hori_Rss_L:show")) shown.push_back(e.args.at(0));
  // The journal keeps the order of showing, so this checks the sequence as well as the number of
  // strips.
  EXPECT_EQ(shown, (std::vector<std::string>{"/tmp/s_0.jpg", "/tmp/s_1.jpg", "/tmp/s_2.jpg"}));

  {
    std::ofstream conf(root.path("/etc/standin.conf"));
    conf << "SCROLL_PASS_MS=60000\n";
  }
  ASSERT_GT(launcher::start({"play_gfx_12_Vertical", "-ticker_pos", "0", "0", "-total_play", "3", "-no_disp",
                             "/tmp/s"}),
            0);
  // Waits until the first strip is on show, so that the signal arrives in the middle of a pass.
  // With passes of a minute, no second show can have been added by then.
  ASSERT_TRUE(wait_until([] { return journal::of("play_gfx_12_Vertical:show").size() == 1; }));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(launcher::stop("play_gfx_12_Vertical"));
  EXPECT_TRUE(wait_until([] { return !launcher::is_running("play_gfx_12_Vertical"); }, 2000));
  // The pass still had most of its minute to run, so an end within 2 seconds shows that the signal
  // cuts it short.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
  EXPECT_EQ(journal::of("play_gfx_12_Vertical:stopped-by-signal").size(), 1u);
}

TEST(StandIns, JpegtranTurnsAStripAndIsJournaledAsCalled) {
  TestRoot root;
  // Neither side is a multiple of 16. After the quarter turn the 47 rows become columns and are
  // cut to two whole blocks of 16, while the 333 columns become rows and keep their number.
  write_strip("/tmp/Message_0_0.jpg", 333, 47, 100, false, 0xFF00FF00u);
  std::vector<std::string> argv = {"jpegtran", "-rot", "90", "-trim", "-outfile", "/tmp/Message90_0_0.jpg",
                                   "/tmp/Message_0_0.jpg"};
  EXPECT_EQ(launcher::run(argv), 0);
  auto e = journal::of("jpegtran");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].args, std::vector<std::string>(argv.begin() + 1, argv.end()));
  // Turned, with the partial block trimmed: 47 rows become 32 columns.
  EXPECT_EQ(jpeg_size(root.path("/tmp/Message90_0_0.jpg")), std::make_pair(32, 333));
}

}  // namespace

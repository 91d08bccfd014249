// Lays out and tears down box roots: a folder that stands for the box's "/"
// on a host, with its folders, FIFOs, simulated storage holding the sample
// content package, the files under /proc that the box reads, a virtual
// framebuffer, a simulated board, a journal, and bin/ holding the stand-ins and the box's own
// built programs.
#pragma once

#include "fbdev.h"

#include <string>
#include <vector>

namespace rootbuilder {

struct Device {
  std::string name;        // e.g. "mmcblk0p1", "sda1"
  bool fat = true;         // false: the mount stand-in refuses it
  unsigned long long blocks = 7757824;
};

struct Options {
  std::string build_bin;   // built programs; default: this build's bin/
  std::string sample_dir;  // the sample content package; default: the bundled one
  bool with_sample = true;
  // Simulated storage devices, listed in proc/partitions; the sample package
  // goes onto the first one.
  std::vector<Device> devices = {Device{"mmcblk0p1"}};
  bool mounted = true;     // the first device mounted on /opt, as the boot scripts leave it
  // The framebuffer stand-in: <root>/dev/fb0 and its geometry sidecar
  // <root>/dev/fb0.geometry (see platform/fbdev.h).
  bool with_framebuffer = true;
  fbdev::Geometry framebuffer = fbdev::Geometry::argb8888(1280, 720);
  // Free fonts under the box's font file names in /kyx/SDK (see fonts()).
  bool with_fonts = true;
  // Weather icons of our own under the box's names (/kyx/images/_0.png to
  // _47.png, _3200.png; see weathericons.h).
  bool with_weather_icons = true;
  // The board simulator (platform/boardsim.h): <root>/board/state with the
  // board's defaults and the I2C lines' recording <root>/board/i2c.vcd.
  // Without it the register driver does not open, as on a host without the
  // chip maker's driver.
  bool with_board = true;
};

// A font file of the box and the free font that stands in for it on a host.
struct BoxFont {
  std::string box_path;               // e.g. "/kyx/SDK/DroidSans.ttf"
  std::vector<std::string> sources;   // host files, the first one present is used
};

// DejaVu Sans for DroidSans.ttf and Vera.ttf, AR PL UKai (a Kai-style CJK
// font) for kaiu.ttf. The box's san_950.ccc has no free stand-in and stays
// absent, so adding it fails as it would on a box without it.
const std::vector<BoxFont>& fonts();

// Links the fonts into `root` (a host folder standing for "/") as symbolic
// links to the host's font files. Returns how many were put in place; a font
// whose free stand-in is not installed is left out (and named in *missing).
int install_fonts(const std::string& root, std::vector<std::string>* missing = nullptr);

// The message box's picture in a root, a picture of our own (see
// write_message_box_picture).
inline constexpr const char* kMessageBoxPicture = "/kyx/images/MSGbgimage.png";

// Writes the message box's picture, an opaque framed dark blue panel of
// 600 x 300, as a PNG at a host path. False when it cannot be written.
bool write_message_box_picture(const std::string& host_path);

// The queue ids a root claims.
const std::vector<int>& queue_ids();

// Creates a root in `dir` (which must not exist or be empty). 0 on success,
// -1 with *err set.
int create(const std::string& dir, const Options& opt, std::string* err);

// Ends the root's processes and removes its queues; the folder stays.
void stop(const std::string& dir);

// Ends the root's processes, removes its queues and removes the folder.
void destroy(const std::string& dir);

// The root's /proc/partitions text for a list of devices.
std::string partitions_text(const std::vector<Device>& devices);

// Writes <root>/dev FIFO (box path) with mode 0600.
int make_fifo(const std::string& box_path);

}  // namespace rootbuilder

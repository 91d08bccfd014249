/*
 * Holds the building blocks of the ticker threads: tests for a stop, builders that return argument
 * vectors, and helpers that run them or move text files. A caller builds a Command, then passes it
 * to run or scroll_pass, which block until the program ends, so stop requests are noticed between
 * programs and not during them. The stop state is read afresh from the named values at each test.
 */
#include "ticker_steps.h"

#include "atomicfile.h"
#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "command_loop.h"
#include "launcher.h"
#include "namedvalues.h"
#include "showdeck_names.h"

#include <cstdio>
#include <cstdlib>

namespace ticker {

bool stop_requested() {
  return (STATUS.is(FrontStatus::GotoMenu) && !scenario_being_set_up()) || ShowMSG.is(nv::YesNo::YES) ||
         TICKER_STATE.is(TickerState::StopTicker);
}

bool stop_asked() { return ShowMSG.is(nv::YesNo::YES) || TICKER_STATE.is(TickerState::StopTicker); }

int text_speed(int speed) { return speed == 1 ? 15000 : speed == 2 ? 25000 : 5000; }

int vertical_text_size() {
  std::string v;
  if (!nv::get(FontSize, &v)) return 50;
  return boxtext::to_int(v.c_str());
}

std::string hex(uint32_t colour) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", colour);
  return buf;
}

std::string text_of(const Command& c) {
  std::string out;
  for (const std::string& a : c) {
    // The space goes in only once there is text: {"a", "b"} gives "a b". Arguments are not quoted,
    // so the line is for reading, not for running.
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

Command widestrip(const std::string& text_file, uint32_t fg, uint32_t bg, int w, int h, int language, bool rotate) {
  Command c = {"widestrip", text_file, hex(fg), hex(bg), std::to_string(w), std::to_string(h),
               std::to_string(language)};
  if (rotate) c.push_back("1");
  return c;
}

Command tallstrip(const std::string& text_file, uint32_t fg, uint32_t bg, int w, int h, int size, int language) {
  return {"tallstrip",       text_file,          hex(fg), hex(bg), std::to_string(w), std::to_string(h),
          std::to_string(size), std::to_string(language)};
}

Command jpegtran(const std::string& from, const std::string& to) {
  // A lossless turn can move only whole blocks; -trim drops the partial ones at the edge, so the
  // result may be a few pixels smaller than the strip.
  return {"jpegtran", "-rot", "90", "-trim", "-outfile", to, from};
}

int run(const Command& c) { return launcher::run(c); }

void scroll_pass(const Command& c) {
  double t0 = boxclock::monotonic();
  launcher::run(c);
  double took = boxclock::monotonic() - t0;
  // A pass of 0.3 s is followed by 0.7 s of sleep; one of 5 s by none.
  if (took < 1.0) boxclock::sleep_s(1.0 - took);
}

void idle() { boxclock::sleep_ms(500); }

bool sleep_unless_stopped(long ms) {
  // Sleeps in slices so that a stop is noticed within about half a second: 1200 ms becomes 500,
  // 500 and 200, with a test before each and one at the end. Zero or less only tests.
  for (long left = ms; left > 0; left -= 500) {
    if (stop_requested()) return false;
    boxclock::sleep_ms(left < 500 ? left : 500);
  }
  return !stop_requested();
}

bool write_text(const std::string& box_path, const std::string& text) {
  return atomicfile::write(box::path(box_path), text) == 0;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::string data;
  // The whole file is read, with a limit of 4 MiB, before the target is touched, so a failed read
  // leaves the target as it was.
  if (!atomicfile::read(box::path(from), &data, 4u << 20)) return false;
  return atomicfile::write(box::path(to), data) == 0;
}

}  // namespace ticker

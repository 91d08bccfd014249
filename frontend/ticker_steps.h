// The steps that the ticker zones (the text tickers, the RSS ticker) share:
// their stop test, the speed and size values they hand on, and the outside
// programs they run one after the other, the strip renderers, jpegtran and
// the scrollers, each from an argument vector through the launcher and
// waited for. Text files they write go through the atomic writer.
#pragma once

#include "boxmsg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ticker {

using Command = std::vector<std::string>;

// What a ticker thread takes from the front end's state when it starts: the
// scenario's message zones, whether the screen is turned, the background
// zone and the menu language.
struct Scene {
  MsgContentBuf zones[3];
  int zone_count = 0;
  int rotate = 0;          // 90 on a turned screen
  bool background = false;
  std::string background_file;
  int language = 0;
};

// The stop test of every ticker thread: STATUS is "gotoMenu", ShowMSG is
// exactly "YES" or TICKER_STATE is "STOP_TICKER". While a scenario is being
// set up, its "gotoMenu" (which ends the last scenario's zones) does not
// count.
bool stop_requested();

// Only the explicit requests (ShowMSG, TICKER_STATE): what ends a fetch in
// progress. A change of STATUS takes effect once the fetch is over.
bool stop_asked();

// The text ticker's scroll speed: 1 gives 15000, 2 gives 25000, any other
// value 5000.
int text_speed(int speed);

// The text size of vertical strips: FontSize, or 50 when it is not set.
int vertical_text_size();

// A colour as the renderers take it ("%x").
std::string hex(uint32_t colour);

// The command as one line, for the box's log lines.
std::string text_of(const Command& c);

// Renderer and jpegtran command lines. `rotate` is widestrip's turned-screen
// form ("1" at the end).
Command widestrip(const std::string& text_file, uint32_t fg, uint32_t bg, int w, int h, int language,
                  bool rotate = false);
Command tallstrip(const std::string& text_file, uint32_t fg, uint32_t bg, int w, int h, int size, int language);
// Turns a strip by 90 degrees into `to`.
Command jpegtran(const std::string& from, const std::string& to);

// Runs a program and waits for it; its exit status (not acted on: a failed
// renderer leaves the strip there was).
int run(const Command& c);

// One pass of a scroller. A pass that returns within a second (a scroller
// that cannot start) is padded to one, so a loop never spins.
void scroll_pass(const Command& c);

// Half a second between the tests of a loop that runs no scroller.
void idle();

// Sleeps `ms`, ending early (false) when the stop test fires.
bool sleep_unless_stopped(long ms);

// Writes a text file (box path), synced. False when it cannot be written.
bool write_text(const std::string& box_path, const std::string& text);

// Copies a file (box paths) in process, as cp would. False on failure.
bool copy_file(const std::string& from, const std::string& to);

}  // namespace ticker

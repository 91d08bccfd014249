/*
 * Plays a feed's titles as scrolling strips. Each round of play_ticker_rss turns the feed into
 * numbered text files, has a strip rendered from each, and then repeats one scroller command over
 * them until the refresh period is over or a stop comes. The steps are tied together by file names
 * in /tmp and by the strip count, so the names render_and_turn writes must fit the prefixes given
 * to scroller. Every way out of the outer loop leads to the end of the function, where
 * TICKER_PLAYING becomes "NO".
 */
#include "zone_rss.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "fetch.h"
#include "namedvalues.h"
#include "showdeck_names.h"
#include "zone_ticker.h"

#include <mrss.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using ticker::Command;

namespace {

const char kConnectionError[] = "Connection Error !!!";

std::string num(int v) { return std::to_string(v); }

const char* or_empty(const char* s) { return s != nullptr ? s : ""; }

// A title as one line: the renderer draws only a file's last line.
std::string one_line(const char* title) {
  std::string t = title;
  // Each character is replaced singly, so "A\r\nB" becomes "A", two spaces and "B".
  for (char& c : t)
    if (c == '\n' || c == '\r') c = ' ';
  return t;
}

// The standby message is copied only from the package's storage: it goes
// on screen.
bool under_opt(const std::string& box_path) {
  char real[PATH_MAX], opt[PATH_MAX];
  // realpath follows links and "..", so the comparison is between real locations; it also fails
  // for a file that does not exist, which gives false.
  if (realpath(box::path(box_path).c_str(), real) == nullptr) return false;
  if (realpath(box::path("/opt").c_str(), opt) == nullptr) return false;
  size_t n = std::strlen(opt);
  // The '/' test makes the match end at a whole directory name: with "/opt" as the root,
  // "/opt/a.txt" passes but "/optional/a.txt" does not, though its first four characters agree.
  return std::strncmp(real, opt, n) == 0 && real[n] == '/' && access(real, R_OK) == 0;
}

// Parses the feed: fetched for a web address, else read from the file.
// Null with the error text when it cannot be had.
mrss_t* read_feed(const std::string& feed, std::string* error) {
  // Starts as null so that the error path can tell whether the parser left anything to free. On
  // success the caller owns the feed and must release it with mrss_free.
  mrss_t* data = nullptr;
  mrss_error_t r;
  if (fetch::is_web_address(feed)) {
    std::string body;
    if (!fetch::to_buffer(feed, &body, error, ticker::stop_asked)) return nullptr;
    r = mrss_parse_buffer(&body[0], body.size(), &data);
  } else {
    std::string path = box::path(feed);
    r = mrss_parse_file(&path[0], &data);
  }
  if (r != MRSS_OK) {
    *error = or_empty(mrss_strerror(r));
    if (data != nullptr) mrss_free(data);
    return nullptr;
  }
  return data;
}

// The settings of one running ticker, from which both the renderer's and the scroller's commands
// are built. v must be set before scroller is called, because the command carries it.
struct Rss {
  MsgContentBuf rec;
  bool turned = false;
  int language = 0;
  int v = 0;  // the speed value, kept across refreshes

  // The renderer's command for a text file.
  Command render(const std::string& text_file) const {
    uint32_t fg = rec.rss_txt_fgColor, bg = rec.rss_txt_bgColor;
    if (rec.direction == 1)
      return ticker::tallstrip(text_file, fg, bg, rec.width, rec.height, ticker::vertical_text_size(), language);
    // Width and height change places because the strip is turned afterwards: a zone 200 wide and
    // 1080 high is rendered as 1080 by 200, and the turn makes it 200 by 1080.
    if (turned) return ticker::widestrip(text_file, fg, bg, rec.height, rec.width, language, true);
    return ticker::widestrip(text_file, fg, bg, rec.width, rec.height, language);
  }

  void render_and_turn(const std::string& base, bool print_turn, bool wait) const {
    Command c = render("/tmp/" + base + ".txt");
    std::printf("Ticker:<%s>\n", ticker::text_of(c).c_str());
    ticker::run(c);
    // A stop cuts this pause short, but the turn below still runs; the caller tests for the stop
    // afterwards.
    if (wait) ticker::sleep_unless_stopped(2000);
    if (turned) {
      // Puts "90" before the underscore: "rss_3" becomes "rss90_3" and "Message_0" becomes
      // "Message90_0". The base must therefore contain an underscore; without one, substr would
      // throw.
      std::string turned_base = base.substr(0, base.find('_')) + "90" + base.substr(base.find('_'));
      Command t = ticker::jpegtran("/tmp/" + base + ".jpg", "/tmp/" + turned_base + ".jpg");
      ticker::run(t);
      if (print_turn) std::printf("jpegtran:<%s>\n", ticker::text_of(t).c_str());
    }
  }

  // The scroller over `count` strips with the prefix.
  Command scroller(int count, const std::string& prefix) const {
    // A direction of 0 follows the screen, vertical when it is turned and horizontal when not. The
    // vertical scroller gets 200 added to the speed value, so 8000 is passed as 8200.
    bool vertical = rec.direction == 1 || (rec.direction == 0 && turned);
    if (vertical)
      return {"play_gfx_12_Vertical", "-ticker_pos", num(rec.x), num(rec.y), "-ticker_w", num(rec.width),
              "-ticker_h", num(rec.height), "-ticker_speed", num(v + 200), "-total_play", num(count),
              "-no_disp", prefix};
    const char* program = rec.direction == 2 ? "play_gfx_13_Hori_Rss_L" : "play_gfx_13_Hori_Rss";
    return {program, "-ticker_pos", num(rec.x), num(rec.y), "-ticker_w", num(rec.width), "-ticker_speed", num(v),
            "-total_play", num(count), "-no_disp", prefix};
  }
};

}  // namespace

// Values 1 to 5 step by two hours, from 7200 to 36000; 6 and 7 share twelve hours, and anything
// else, 0 included, gives one hour.
int rss_refresh_period(int time_interval) {
  switch (time_interval) {
    case 1: return 7200;
    case 2: return 14400;
    case 3: return 21600;
    case 4: return 28800;
    case 5: return 36000;
    case 6:
    case 7: return 43200;
    default: return 3600;
  }
}

int rss_speed(int speed) { return speed == 1 ? 15000 : speed == 2 ? 25000 : 8000; }

void play_ticker_rss(const MsgContentBuf& start) { play_ticker_rss(start, ticker_scene_now()); }

void play_ticker_rss(const MsgContentBuf& start, const ticker::Scene& scene) {
  Rss z;
  z.rec = start;
  z.turned = scene.rotate == 90;
  z.language = scene.language;
  const std::string feed = boxtext::field_text(z.rec.filename, sizeof z.rec.filename);
  const std::string standby = boxtext::field_text(z.rec.page_name, sizeof z.rec.page_name);
  const int period = rss_refresh_period(z.rec.time_interval);
  for (;;) {
    // Taken before the fetch, so the refresh period also covers fetching, rendering and the
    // standby pass.
    double t0 = boxclock::monotonic();
    TICKER_PLAYING.set(nv::YesNo::YES);
    if (TICKER_STATE.is(TickerState::StopTicker)) break;

    int count = 0;
    // Stays empty when there are no titles, which tells the strip loop below to skip the standby
    // pass.
    Command standby_scroller;
    std::string error;
    mrss_t* data = read_feed(feed, &error);
    if (data != nullptr) {
      std::printf("\n\nEncoding is %s\n\n", or_empty(data->encoding));
      std::printf("\n\nLanguage is %s\n\n", or_empty(data->language));
      std::printf("\n\nPubDate is %s\n\n", or_empty(data->pubDate));
      std::printf("\n\nlastBuildDate is %s\n\n", or_empty(data->lastBuildDate));
      std::printf("\n\nGenerator_version is %s\n\n", or_empty(data->generator_version));
      std::printf("\n\n***********************\n");
      for (mrss_item_t* item = data->item; item != nullptr; item = item->next) {
        if (item->title == nullptr) continue;  // an item without a title shows nothing
        // Numbered by the titles written, not by place in the feed, so that left-out items make no
        // gap: a title, an untitled item and another title give rss_0 and rss_1, and a count of 2.
        std::string file = "/tmp/rss_" + num(count) + ".txt";
        if (!ticker::write_text(file, one_line(item->title) + "\n")) {
          std::printf("%s cannot be written; the item is left out\n", file.c_str());
          continue;
        }
        ++count;
      }
      mrss_free(data);
      std::printf("Total %d items inside %s\n", count, "/tmp");
      if (count == 0) ticker::write_text("/tmp/rss_0.txt", kConnectionError);
    } else {
      std::fprintf(stderr, "MRSS return error: %s\n", error.c_str());
      // The fetch may have failed because a stop ended it; then no error strip is wanted.
      if (ticker::stop_requested()) break;
    }
    if (count > 0) {
      if (!standby.empty() && under_opt(standby)) {
        ticker::copy_file(standby, "/tmp/Message_0.txt");
      } else {
        if (!standby.empty() && access(box::path(standby).c_str(), R_OK) == 0)
          std::printf("the standby message %s is not on the package's storage; it is not shown\n", standby.c_str());
        ticker::write_text("/tmp/Message_0.txt", "Connectting ......... !!!");
      }
      z.render_and_turn("Message_0", true, false);
      z.v = rss_speed(z.rec.speed);
      standby_scroller = z.scroller(1, z.turned ? "/tmp/Message90" : "/tmp/Message");
    } else {
      std::printf("Error when connect to %s\n", feed.c_str());
      ticker::write_text("/tmp/Message_0.txt", kConnectionError);
      ticker::write_text("/tmp/rss_0.txt", kConnectionError);
      // The error line now passes through the same rendering and scrolling as a single title.
      count = 1;
    }

    // A scenario's RSS zone starts while the scenario is still being set up
    // (STATUS "gotoMenu" from forgetting the last one); playback has begun
    // by the end of this pause.
    boxclock::sleep_ms(2000);
    if (ticker::stop_requested()) break;
    bool stopped = false;
    for (int n = 0; n < count && !stopped; ++n) {
      z.render_and_turn("rss_" + num(n), false, true);
      // The standby line runs once the first strip is ready: with 5 titles, strip 0 is made, the
      // standby pass runs, and strips 1 to 4 follow.
      if (ticker::stop_requested()) stopped = true;
      else if (n == 0 && !standby_scroller.empty()) ticker::scroll_pass(standby_scroller);
    }
    if (stopped) break;
    z.v = rss_speed(z.rec.speed);
    Command items = z.scroller(count, z.turned ? "/tmp/rss90" : "/tmp/rss");
    boxclock::sleep_ms(1000);
    bool refresh = false;
    while (!refresh) {
      // Stricter than the stop test alone: here any STATUS other than playing ends the ticker.
      if (ticker::stop_requested() || !STATUS.is(FrontStatus::Playing)) break;
      std::printf("PlayTime = %d\n", z.rec.time_interval);
      ticker::scroll_pass(items);
      // Looked at only after a full pass, so a refresh comes late by up to one pass: with a period
      // of 3600, a pass that ends at 3590 s is followed by another.
      refresh = boxclock::monotonic() - t0 > period;
    }
    // Still false means the play loop was left by a stop; true goes round again to fetch the feed.
    if (!refresh) break;
  }
  std::printf("EXIT ticker thread\n");
  TICKER_PLAYING.set(nv::YesNo::NO);
}

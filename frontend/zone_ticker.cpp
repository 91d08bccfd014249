/*
 * Builds argument lists for outside programs that turn a zone's text files into strip images, runs
 * them one at a time, then hands the strips to a scroller until a stop is seen. play_ticker
 * renders one record's texts where they lie. play_ticker_2 takes up to three zones through
 * fetching, copying to /tmp, rendering and, on a turned screen, turning; the order matters because
 * each stage reads files an earlier one left. Both work from a Scene copied beforehand and finish
 * in end_ticker, which clears the playing flag.
 */
#include "zone_ticker.h"

#include "boxclock.h"
#include "boxtext.h"
#include "command_loop.h"
#include "fetch.h"
#include "namedvalues.h"
#include "showdeck_names.h"
#include "settings_files.h"

#include <cstdio>
#include <cstring>
#include <string>

using ticker::Command;

namespace {

std::string num(int v) { return std::to_string(v); }

// The strip renderer's command for one text file of a zone.
Command render_command(const MsgContentBuf& z, const std::string& text_file, bool rotate, int language) {
  uint32_t fg = z.rss_txt_fgColor, bg = z.rss_txt_bgColor;
  // The vertical case is tested first, so the turn of the screen has no effect on how such a zone
  // is rendered.
  if (z.direction == 1)
    return ticker::tallstrip(text_file, fg, bg, z.width, z.height, ticker::vertical_text_size(), language);
  // For a turned screen the strip is made lying down and turned afterwards, so width and height
  // change places: a zone 80 wide and 1200 high asks for a strip of 1200 by 80.
  if (rotate) return ticker::widestrip(text_file, fg, bg, z.height, z.width, language, true);
  return ticker::widestrip(text_file, fg, bg, z.width, z.height, language);
}

// The scroller gets a common prefix and a count instead of file names, so both have to agree with
// the strips rendered before.
Command vertical(const MsgContentBuf& z, int speed, int count, const std::string& prefix) {
  return {"play_gfx_12_Vertical", "-ticker_pos", num(z.x),     num(z.y),      "-ticker_w",
          num(z.width),           "-ticker_h",   num(z.height), "-ticker_speed", num(speed),
          "-total_play",          num(count),    "-no_disp",   prefix};
}

Command horizontal(const char* program, const MsgContentBuf& z, int speed, int count, const std::string& prefix,
                   const std::string& background = "") {
  Command c = {program};
  // An empty path leaves out the option together with its value, so the program is not handed an
  // empty file name.
  if (!background.empty()) {
    c.push_back("-background");
    c.push_back(background);
  }
  Command rest = {"-ticker_pos", num(z.x),     num(z.y),      "-ticker_w", num(z.width), "-ticker_speed",
                  num(speed),    "-total_play", num(count), "-no_disp",  prefix};
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}

// Up to three bands through one scroller.
Command multi(const ticker::Scene& s, const int* counts, int speed, const std::string& prefix) {
  const MsgContentBuf& first = s.zones[0];
  Command c = {"play_gfx_13_Hori_Rss_Multi", "-mpath", boxtext::field_text(first.filename, sizeof first.filename)};
  if (s.background) {
    c.push_back("-background");
    c.push_back(s.background_file);
  }
  // One option carries two values here: zone 1 at 0,600 gives -ticker_pos_1 0 600. The number is
  // the zone's index, which is also the first number in its strip names.
  for (int i = 0; i < s.zone_count; ++i) {
    c.push_back("-ticker_pos_" + num(i));
    c.push_back(num(s.zones[i].x));
    c.push_back(num(s.zones[i].y));
  }
  for (int i = 0; i < s.zone_count; ++i) {
    c.push_back("-ticker_w_" + num(i));
    c.push_back(num(s.zones[i].width));
  }
  c.push_back("-ticker_speed");
  c.push_back(num(speed));
  for (int i = 0; i < s.zone_count; ++i) {
    c.push_back("-total_play_" + num(i));
    c.push_back(num(counts[i]));
  }
  c.push_back("-no_disp");
  c.push_back(prefix);
  return c;
}

// Both players leave through here; a return that bypassed it would leave the flag at YES after the
// thread had gone.
void end_ticker(const char* line) {
  std::printf("%s\n", line);
  TICKER_PLAYING.set(nv::YesNo::NO);
}

// Runs the scroller pass by pass until the stop test fires. An empty
// command (direction 3) scrolls nothing and only tests.
void scroll_loop(const Command& c, const char* format) {
  // The format has to hold exactly one %s, since it is used here with an empty text and below with
  // the command's text.
  if (c.empty()) std::printf(format, "");
  for (;;) {
    if (!c.empty()) std::printf(format, ticker::text_of(c).c_str());
    // Tested before the pass, so a stop raised while the strips were still being made ends the
    // loop without any scrolling.
    if (ticker::stop_requested()) return;
    if (!c.empty() && STATUS.is(FrontStatus::Playing)) ticker::scroll_pass(c);
    else ticker::idle();
  }
}

}  // namespace

ticker::Scene ticker_scene_now() {
  ticker::Scene s;
  const int zones = ticker_content_number;
  // Clamped to 0..3 before it bounds the copy below: -1 becomes 0 and 5 becomes 3.
  s.zone_count = zones < 0 ? 0 : zones > 3 ? 3 : zones;
  for (int i = 0; i < s.zone_count; ++i) s.zones[i] = New_Ticker_Contentbuf[i];
  s.rotate = Is_Rotate;
  s.background = BG_exist == 1;
  s.background_file = boxtext::field_text(BG_ContentBuffer.filename, sizeof BG_ContentBuffer.filename);
  s.language = option_language;
  return s;
}

void play_ticker(const MsgContentBuf& start) { play_ticker(start, ticker_scene_now()); }

void play_ticker(const MsgContentBuf& start, const ticker::Scene& scene) {
  const MsgContentBuf rec = start;
  TICKER_PLAYING.set(nv::YesNo::YES);
  // A count of zero or less still plays one message here, whereas play_ticker_2 takes it as no
  // messages.
  int count = rec.transition > 0 ? rec.transition : 1;
  int direction = rec.direction >= 0 && rec.direction <= 3 ? rec.direction : 0;
  std::string prefix = boxtext::field_text(rec.filename, sizeof rec.filename);
  boxclock::sleep_ms(1000);
  for (int j = 0; j < count; ++j) {
    Command c = render_command(rec, prefix + "Message_" + num(j) + ".txt", false, scene.language);
    std::printf("Ticker:<%s>\n", ticker::text_of(c).c_str());
    ticker::run(c);
    boxclock::sleep_ms(1000);
    // This leaves only the rendering loop. The scroller command is still built, and scroll_loop
    // makes its own stop test before the first pass.
    if (ticker::stop_requested()) break;
  }
  int speed = ticker::text_speed(rec.speed);
  std::string strips = prefix + "Message";
  Command c;
  // Direction 3 matches no branch and leaves the command empty, which scroll_loop takes as waiting
  // without scrolling. Only direction 0 passes the background on.
  if (direction == 1) c = vertical(rec, speed, count, strips);
  else if (direction == 2) c = horizontal("play_gfx_13_Hori_Rss_L", rec, speed, count, strips);
  else if (direction == 0)
    c = horizontal("play_gfx_13_Hori_Rss", rec, speed, count, strips, scene.background ? scene.background_file : "");
  scroll_loop(c, "GFX CMD is <%s>\n");
  end_ticker("EXIT ticker thread");
}

void play_ticker_2(const MsgContentBuf& start) { play_ticker_2(start, ticker_scene_now()); }

// The start record is ignored: the zones, their counts and their prefixes all come from the scene.
void play_ticker_2(const MsgContentBuf&, const ticker::Scene& scene) {
  std::printf("\n.......enter play_ticker_2..........\n");
  TICKER_PLAYING.set(nv::YesNo::YES);
  const ticker::Scene s = scene;
  const char* const kEnd = "\n********************\n**************EXIT ticker thread*********************";
  bool turned = s.rotate == 90;
  int counts[3] = {0, 0, 0};
  std::string prefixes[3];
  for (int i = 0; i < s.zone_count; ++i) {
    counts[i] = s.zones[i].transition > 0 ? s.zones[i].transition : 0;
    prefixes[i] = boxtext::field_text(s.zones[i].filename, sizeof s.zones[i].filename);
  }
  auto message = [&](int i, int j) { return prefixes[i] + "Message_" + num(j) + ".txt"; };
  auto tmp_file = [&](const char* base, int i, int j, const char* ext) {
    return std::string("/tmp/") + base + "_" + num(i) + "_" + num(j) + ext;
  };

  // A zone whose message comes from a server fetches it into each of its
  // message files; a failed fetch keeps the text there was.
  for (int i = 0; i < s.zone_count; ++i) {
    std::string url = boxtext::field_text(s.zones[i].page_name, sizeof s.zones[i].page_name);
    // A page_name without "http" in it means that the zone's text files are used as they are.
    if (url.find("http") == std::string::npos) continue;
    for (int j = 0; j < counts[i]; ++j) {
      std::string error;
      if (!fetch::to_file(url, message(i, j), &error, ticker::stop_asked))
        std::printf("the message of %s is not fetched (%s); the text there was stays\n", url.c_str(), error.c_str());
      boxclock::sleep_ms(1000);
      std::printf("wget :<%s -O %s>\n", url.c_str(), message(i, j).c_str());
    }
  }
  for (int i = 0; i < s.zone_count; ++i) {
    for (int j = 0; j < counts[i]; ++j) {
      // Zone 1, message 0 becomes /tmp/Message_1_0.txt. The common pattern lets the multi-band
      // scroller find the strips of all bands through one prefix.
      std::string to = tmp_file("Message", i, j, ".txt");
      if (!ticker::copy_file(message(i, j), to)) std::printf("%s cannot be copied\n", message(i, j).c_str());
      boxclock::sleep_ms(1000);
      std::printf("Move:<cp %s %s>\n", message(i, j).c_str(), to.c_str());
    }
  }
  for (int i = 0; i < s.zone_count; ++i) {
    for (int j = 0; j < counts[i]; ++j) {
      Command c = render_command(s.zones[i], tmp_file("Message", i, j, ".txt"), turned, s.language);
      std::printf("Ticker:<%s>\n", ticker::text_of(c).c_str());
      ticker::run(c);
      boxclock::sleep_ms(1000);
      if (ticker::stop_requested()) return end_ticker(kEnd);
    }
  }
  for (int i = 0; i < s.zone_count; ++i) {
    for (int j = 0; j < counts[i]; ++j) {
      // Vertical zones are skipped because tallstrip made their strips upright already; the pause
      // and the stop test below still apply to them.
      if (turned && s.zones[i].direction != 1) {
        Command c = ticker::jpegtran(tmp_file("Message", i, j, ".jpg"), tmp_file("Message90", i, j, ".jpg"));
        ticker::run(c);
        std::printf("jpegtran:<%s>\n", ticker::text_of(c).c_str());
      }
      boxclock::sleep_ms(1000);
      if (ticker::stop_requested()) return end_ticker(kEnd);
    }
  }

  // The scroller, chosen by the first zone. Single-band scrollers play that
  // zone's strips: /tmp/Message_0_j.jpg, or turned /tmp/Message90_0_j.jpg;
  // the bands of the multi-band one are /tmp/Message_k_j.jpg.
  Command c;
  if (s.zone_count > 0) {
    const MsgContentBuf& first = s.zones[0];
    int speed = ticker::text_speed(first.speed);
    int direction = first.direction;
    if (direction == 1) {
      c = vertical(first, speed, counts[0], "/tmp/Message_0");
    } else if (direction == 2) {
      const char* prefix = turned ? "/tmp/Message90_0" : "/tmp/Message_0";
      c = horizontal("play_gfx_13_Hori_Rss_L", first, speed, counts[0], prefix);
    } else if (direction == 0 && turned) {
      // Once turned, a horizontal text runs along the screen's vertical axis, so its strips go to
      // the vertical scroller.
      c = vertical(first, speed, counts[0], "/tmp/Message90_0");
    } else if (direction != 3) {
      // Direction 0 on an unturned screen comes here, as does a value outside 0..3; direction 3
      // leaves the command empty.
      c = multi(s, counts, speed, "/tmp/Message");
    }
  } else {
    return end_ticker(kEnd);  // no zone for the multi-band form
  }
  scroll_loop(c, "\n\n\n^^^^^^ GFX CMD is <%s>^^^^^\n\n\n");
  end_ticker(kEnd);
}

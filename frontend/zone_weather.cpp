/*
 * Runs one weather zone as a loop of waiting, asking, checking and drawing. A cycle reads the feed
 * host, builds the request, fetches the reply and lets the RSS parser accept or reject it; the
 * condition's values are then cut out of the raw reply text, not taken from the parsed feed.
 * Failures on the way end in the same no-data drawing, and the next cycle tries again. The Weather
 * struct holds the thread's own copies of its record and scene, and its drawing methods return
 * false when the zone is over, which the loop takes as its order to return.
 */
#include "zone_weather.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "command_loop.h"
#include "fetch.h"
#include "menu_framework.h"
#include "namedvalues.h"
#include "panelkit.h"
#include "settingslines.h"
#include "showdeck_names.h"
#include "zone_rect.h"

#include <mrss.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char kSettings[] = "/kyx/weather.ini";
const char kNoDataIcon[] = "/kyx/images/_3200.png";
constexpr uint32_t kTextColour = 0xFF5A89C4u;
constexpr uint32_t kTextBackground = 0x80010101u;
constexpr uint32_t kZoneFill = 0xFF010101u;
constexpr size_t kValueMax = 127;
constexpr size_t kRequestMax = 511;

// One leading sign is allowed, but digits must follow: "-5" and "30" pass, while "", "-" and "5a"
// do not.
bool is_code(const std::string& v) {
  size_t i = v.size() > 0 && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  if (i == v.size()) return false;
  for (; i < v.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  return true;
}

// The value after `name` (the attribute name, "=" and the quote: the value
// begins 6 characters on) from `from` on, up to the next quote. Empty, and
// *at npos, when it is missing or too long.
std::string value_after(const std::string& reply, const char* name, size_t* at) {
  // A cursor at npos stays there, so once one attribute is missing the later ones come back empty
  // too.
  if (*at == std::string::npos) return "";
  size_t m = reply.find(name, *at);
  if (m == std::string::npos || m + 6 > reply.size()) {
    *at = std::string::npos;
    return "";
  }
  // With temp="21" found at 40, the value begins at 46 and its closing quote is at 48, which gives
  // "21".
  size_t begin = m + 6;
  size_t end = reply.find('"', begin);
  if (end == std::string::npos) {
    *at = std::string::npos;
    return "";
  }
  *at = end;
  // The cursor has already moved to the closing quote, so an overlong value is dropped while the
  // attributes after it can still be found.
  if (end - begin > kValueMax) return "";
  return reply.substr(begin, end - begin);
}

// Nothing may follow the host or port, not even a slash, because weather_request appends its path
// directly. The scheme has to be in lower case.
bool host_ok(const std::string& h) {
  size_t p = h.compare(0, 7, "http://") == 0 ? 7 : h.compare(0, 8, "https://") == 0 ? 8 : 0;
  if (p == 0 || p == h.size()) return false;
  size_t colon = h.find(':', p);
  std::string host = h.substr(p, colon == std::string::npos ? std::string::npos : colon - p);
  if (host.empty()) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  if (colon != std::string::npos) {
    std::string port = h.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

struct Weather {
  MsgContentBuf rec;
  WeatherScene scene;

  bool stop() const {
    return playback_over(scene.playback) || STATUS.is(FrontStatus::GotoMenu) || ShowMSG.is(nv::YesNo::YES);
  }

  // Transparent icons and text are laid over this, so it has to come first or the previous drawing
  // would show through.
  void put_back_background() const {
    const MsgContentBuf& bg = scene.background_zone;
    if (scene.background)
      sp_update_BGimage(boxtext::field_text(bg.filename, sizeof bg.filename).c_str(), bg.x, bg.y, bg.width,
                        bg.height, rec.x, rec.y, rec.width, rec.height);
    else
      sp_update_BGcolor(rec.x, rec.y, rec.width, rec.height, kZoneFill);
  }

  void text(const std::string& t, int x, int y, int w, int h, int size) const {
    // The array starts zeroed and the converter is given one unit less than its size, which keeps
    // the last unit as a terminator.
    uint16_t units[TEXT_UNITS] = {};
    ConvAsciiToUniCode16(units, TEXT_UNITS - 1, t.c_str());
    spFontDrawing(units, kTextColour, kTextBackground, x, y, w, h, size, size, 0, 1);
  }

  // Each drawing is done whole under the screen lock, and only while the
  // zone still plays. False when it did not (the thread ends).
  bool draw_no_data(const char* notice, bool background) const {
    sp_screen_guard guard;
    // Tested after the lock is held, since the zone can end while this thread waits for the
    // screen.
    if (stop()) return false;
    if (background) put_back_background();
    sp_draw_image_transparent(kNoDataIcon, rec.x, rec.y, rec.width, rec.height, 0, 128);
    text(notice, rec.x, zone_offset(rec.y, rec.height / 2 - 10), rec.width, 60, sp_font_size() + 10);
    return true;
  }

  bool draw_weather(const WeatherReply& v) const {
    sp_screen_guard guard;
    if (stop()) return false;
    put_back_background();
    sp_draw_image_transparent(weather_icon(v.code).c_str(), rec.x, rec.y, rec.width, rec.height, 0, 128);
    std::printf("Draw Temp: %s\n", v.temp.c_str());
    // 0xB0 is the degree sign as a single Latin-1 byte. The record's direction serves as the unit
    // here, and the same test decides whether the request asks for Celsius, so the letter and the
    // number agree.
    std::string t = v.temp + char(0xB0) + (rec.direction == 0 ? "C" : "F");
    text(t, zone_offset(rec.x, 140), zone_offset(rec.y, rec.height / 2 - 10), 300, 100, sp_font_size() + 18);
    return true;
  }
};

}  // namespace

std::string weather_feed_host() {
  std::vector<settings::Entry> e;
  std::string v;
  if (!settings::read_file(box::path(kSettings), &e) || !settings::find(e, "WEATHER_FEED_HOST", &v) || v.empty()) {
    std::printf("weather: no WEATHER_FEED_HOST in %s; no request is made\n", kSettings);
    return "";
  }
  if (!host_ok(v)) {
    std::printf("weather: WEATHER_FEED_HOST in %s is not http:// or https:// with a host and a port; no request "
                "is made\n",
                kSettings);
    return "";
  }
  return v;
}

std::string weather_request(const std::string& host, const std::string& location, bool celsius) {
  std::string r = host + "/forecastrss?w=";
  static const char kHex[] = "0123456789ABCDEF";
  // The byte has to be unsigned, or one above 127 would give a negative index into kHex. A space
  // (0x20) becomes %20: high half 2, low half 0.
  for (unsigned char c : location) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      r += char(c);
    } else {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    }
  }
  if (celsius) r += "&u=c";
  return r.size() > kRequestMax ? "" : r;
}

WeatherReply weather_values(const std::string& reply) {
  WeatherReply v;
  // The three reads share one cursor and so depend on the order text, code, temp inside the tag.
  // Without the tag the cursor starts at npos and all three stay empty.
  size_t at = reply.find("<yweather:condition");
  v.text = value_after(reply, "text=", &at);
  v.code = value_after(reply, "code=", &at);
  v.temp = value_after(reply, "temp=", &at);
  if (!is_code(v.code)) v.code.clear();
  return v;
}

std::string weather_icon(const std::string& code) {
  if (is_code(code)) {
    long n = std::strtol(code.c_str(), nullptr, 10);
    // The file name is built from the parsed number, so "07" gives _7.png. Codes outside 0..47,
    // 3200 among them, fall through to the no-data icon.
    if (n >= 0 && n <= 47) return "/kyx/images/_" + std::to_string(n) + ".png";
  }
  return kNoDataIcon;
}

void thread_playWeather2(const MsgContentBuf& start) {
  WeatherScene scene;
  scene.background = BG_exist == 1;
  scene.background_zone = BG_ContentBuffer;
  scene.playback = playback_of_new_zone();
  thread_playWeather2(start, scene);
}

void thread_playWeather2(const MsgContentBuf& start, const WeatherScene& scene) {
  Weather z{start, scene};
  const MsgContentBuf& r = z.rec;
  const std::string location = boxtext::field_text(r.filename, sizeof r.filename);
  if (!z.draw_no_data("Not available", false)) return;
  for (;;) {
    // Taken before the waiting and fetching, so these count towards the 300 seconds. If they take
    // 17 s, the loop at the end makes 95 waits of 3 s and leaves at about 302 s.
    double t = boxclock::monotonic();
    std::printf("Request Weather from %s \n", location.c_str());
    // Ten half-second steps make a pause of 5 s that a stop can cut short.
    for (int i = 0; i < 10; ++i) {
      boxclock::sleep_ms(500);
      if (z.stop()) return;
    }
    std::string host = weather_feed_host();
    std::string request = host.empty() ? "" : weather_request(host, location, r.direction == 0);
    bool drawn;
    if (request.empty()) {
      // An empty host has already had its line printed by weather_feed_host, so only the overlong
      // request is reported here.
      if (!host.empty()) std::printf("weather: the request for %s would be too long; not asked\n", location.c_str());
      drawn = z.draw_no_data("No Data", true);
    } else {
      std::string body, error;
      mrss_t* data = nullptr;
      bool ok = fetch::to_buffer(request, &body, &error, [&z] { return z.stop(); });
      if (ok) {
        // The parser wants a writable buffer, so it gets a copy and weather_values later reads the
        // untouched reply.
        std::string copy = body;
        mrss_error_t e = mrss_parse_buffer(&copy[0], copy.size(), &data);
        if (e != MRSS_OK) {
          ok = false;
          error = mrss_strerror(e);
        }
      }
      if (!ok) {
        std::fprintf(stderr, "MRSS return error: %s\n", error.c_str());
        std::printf("Get weather from %s, and response is %d\n", request.c_str(), -1);
        std::printf("X:%d, Y:%d, W:%d, H:%d\n", r.x, r.y, r.width, r.height);
        drawn = z.draw_no_data("No Data", true);
      } else {
        WeatherReply v = weather_values(body);
        std::printf("text is %s\n", v.text.c_str());
        std::printf("code is %s\n", v.code.c_str());
        std::printf("temp is %s\n", v.temp.c_str());
        std::printf("City is %s\n", data->title != nullptr ? data->title : "");
        // Freed only after the title has been printed, since that belongs to data; the strings in
        // v are copies and outlive it.
        mrss_free(data);
        std::printf("Get weather from %s, and response is %d\n", request.c_str(), 1);
        std::printf("X:%d, Y:%d, W:%d, H:%d\n", r.x, r.y, r.width, r.height);
        // Only a missing code or 3200 counts as no data. Another code beyond 47, such as 60, still
        // shows its temperature, over the no-data icon.
        if (v.code.empty() || v.code == "3200") drawn = z.draw_no_data("No Data", true);
        else drawn = z.draw_weather(v);
      }
    }
    if (!drawn) return;
    for (;;) {
      boxclock::sleep_ms(3000);
      if (z.stop()) return;
      if (boxclock::monotonic() - t > 300) break;
    }
  }
}

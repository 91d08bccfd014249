/*
 * Fetches a counter page, works out one number from the JSON in its first item title and redraws
 * it in a zone until told to stop. A web address goes through fetch and web_report_text, another
 * base through a local file; both meet in text_of_result, which turns a parser error into the "00"
 * text. The drawing loop thus gets a text whatever went wrong and needs no error path of its own.
 */
#include "zone_webreport.h"
#include "zone_rect.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "command_loop.h"
#include "fetch.h"
#include "menu_framework.h"
#include "namedvalues.h"
#include "showdeck_names.h"
#include "panelkit.h"

#include <json-c/json.h>
#include <mrss.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kNone[] = "00";
const char kCounterPath[] = "/App/Counter_Signage_Tally.php";

// The counter ends when it is asked to, when its playback is over (also
// one that ended and gave way to the next while it waited), or on
// "gotoMenu", except the one of forgetting the last scenario while the
// scenario it belongs to is being set up.
bool stop_requested(uint32_t playback) {
  return REPORT_STATE_STAY.is(ReportState::StopReport) || playback_over(playback) ||
         (STATUS.is(FrontStatus::GotoMenu) && !scenario_being_set_up());
}

// The test handed to the fetch. It looks at the report state alone; the end of the playback and
// "gotoMenu" are tested later, before drawing.
bool stop_asked() { return REPORT_STATE_STAY.is(ReportState::StopReport); }

// The value from the parsed feed's first item title.
std::string text_of_feed(mrss_t* data) {
  if (data->item == nullptr) return kNone;
  if (data->item->title == nullptr) {
    std::printf("Parsing string fail Stage 1\n");
    return kNone;
  }
  // At most 255 characters of the title are used, so a longer JSON object is cut off, fails to
  // parse and gives "00".
  std::string title = boxtext::field_text(data->item->title, 256).substr(0, 255);
  json_object* obj = json_tokener_parse(title.c_str());
  if (obj == nullptr) {
    std::printf("Parsing string fail Stage 1\n");
    return kNone;
  }
  // A title such as 5 or [1] is valid JSON but has no keys to look up.
  if (!json_object_is_type(obj, json_type_object)) {
    json_object_put(obj);
    std::printf("Parsing string fail Stage 2\n");
    return kNone;
  }
  // These are borrowed from obj, so their numbers have to be read before obj is released.
  json_object* in = json_object_object_get(obj, "in_count");
  json_object* out = json_object_object_get(obj, "out_count");
  json_object_object_get(obj, "stay_count");
  // A key whose value is JSON null also comes back as nullptr and counts as missing.
  if (json_object_object_get(obj, "data_type") == nullptr || json_object_object_get(obj, "time") == nullptr ||
      in == nullptr || out == nullptr) {
    json_object_put(obj);
    std::printf("Not our Web Report Format.\n");
    return kNone;
  }
  // Widened to 64 bits first, so that a large count minus a negative one cannot overflow. Out 57
  // and in 45 give 12, drawn as "0012"; the other way round gives -12 and so "00".
  int64_t v = int64_t(json_object_get_int(out)) - int64_t(json_object_get_int(in));
  json_object_put(obj);
  if (v <= 0) {
    std::printf("Minus stay_count_value =====\n");
    return kNone;
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%04" PRId64, v);
  std::printf("stay_count_value = %" PRId64 "\n", v);
  return digits;
}

// Takes over data and frees it on both paths; the text is copied into a string before that.
std::string text_of_result(mrss_error_t r, mrss_t* data) {
  if (r != MRSS_OK) {
    std::fprintf(stderr, "MRSS return error: %s\n", mrss_strerror(r));
    if (data != nullptr) mrss_free(data);
    return kNone;
  }
  std::string t = text_of_feed(data);
  mrss_free(data);
  return t;
}

// Asks the report server (or reads the local file) for the counter.
std::string counter_text(const std::string& base) {
  std::string request = base + kCounterPath;
  if (request.size() > 255) {
    std::printf("Web Report URL is longer than 255 characters; not asked\n");
    return kNone;
  }
  std::printf("Web Report URL is %s\n", request.c_str());
  mrss_t* data = nullptr;
  if (fetch::is_web_address(request)) {
    std::string body, error;
    if (!fetch::to_buffer(request, &body, &error, stop_asked)) {
      std::fprintf(stderr, "MRSS return error: %s\n", error.c_str());
      return kNone;
    }
    return web_report_text(body);
  }
  std::string path = box::path(request);
  mrss_error_t r = mrss_parse_file(&path[0], &data);
  return text_of_result(r, data);
}

}  // namespace

std::string web_report_text(const std::string& reply) {
  std::string copy = reply;
  mrss_t* data = nullptr;
  mrss_error_t r = mrss_parse_buffer(&copy[0], copy.size(), &data);
  return text_of_result(r, data);
}

void play_report_in_rss(const MsgContentBuf&) {}

void play_report_stay_rss(const MsgContentBuf& start) { play_report_stay_rss(start, playback_of_new_zone()); }

void play_report_stay_rss(const MsgContentBuf& start, uint32_t playback) {
  WEB_REPORT_STAY_PLAYING.set(nv::YesNo::YES);
  const MsgContentBuf rec = start;
  const std::string base = boxtext::field_text(rec.filename, sizeof rec.filename);
  for (;;) {
    // Asked for before the screen lock is taken, so a slow server does not hold up other zones'
    // drawing.
    std::string text = counter_text(base);
    uint16_t units[TEXT_UNITS] = {};
    ConvAsciiToUniCode16(units, TEXT_UNITS - 1, text.c_str());
    {
      sp_screen_guard guard;
      // Breaking out also ends the guard's scope, so the lock is released before the closing lines
      // run.
      if (stop_requested(playback)) break;
      // The whole zone is filled first, because a shorter text such as "00" would not cover the
      // digits of an earlier "12345".
      spDrawBox(rec.x, rec.y, zone_last(rec.x, rec.width), zone_last(rec.y, rec.height), rec.rss_txt_bgColor);
      int size = sp_font_size() + 10;
      spFontDrawing(units, rec.rss_txt_fgColor, rec.rss_txt_bgColor, rec.x, rec.y, rec.width, rec.height, size,
                    size, 0, 1);
    }
    std::printf("Finish Drawing Web-Report Data >>>>>>>>>>>>\n");
    bool stopped = false;
    // The 30 seconds start after the drawing, so the time the request takes is added to the
    // interval.
    for (int s = 0; s < 30 && !stopped; ++s) {
      boxclock::sleep_ms(1000);
      stopped = stop_requested(playback);
    }
    if (stopped) break;
  }
  std::printf("EXIT ticker thread\n");
  WEB_REPORT_STAY_PLAYING.set(nv::YesNo::NO);
}

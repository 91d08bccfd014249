/*
 * Keeps a rate board on screen by passing files along a chain: the fetched table, the picture
 * ratecard makes, the turned picture and the screen. Each round starts again from the table's
 * name, and a step that fails leaves the previous file for the next step to use. One stop test,
 * built from the playback number and two named values, governs the fetch, the drawing and the
 * wait.
 */
#include "zone_currency.h"

#include "boxclock.h"
#include "boxroot.h"
#include "boxtext.h"
#include "command_loop.h"
#include "fetch.h"
#include "launcher.h"
#include "namedvalues.h"
#include "panelkit.h"
#include "showdeck_names.h"
#include "ticker_steps.h"

#include <cstdio>
#include <string>

namespace {

const char kTable[] = "/opt/Scenario/http_input.csv";
const char kBoard[] = "/tmp/money_s.jpg";
const char kTurned[] = "/tmp/money90d.jpg";
// In the same directory as kTurned, so that the rename replaces the picture in one step.
const char kTurning[] = "/tmp/money90d.jpg.new";

}  // namespace

void thread_currency() { thread_currency(CU_ContentBuffer, currency_table_now(), playback_of_new_zone()); }

void thread_currency(const MsgContentBuf& board, const CurrencyTable& table, uint32_t playback) {
  // Own copies: the references may stand for records that change while this thread is running.
  const MsgContentBuf zone = board, csv = table.record;
  auto stop = [playback] {
    return playback_over(playback) || STATUS.is(FrontStatus::GotoMenu) || ShowMSG.is(nv::YesNo::YES);
  };
  const std::string name = boxtext::field_text(csv.filename, sizeof csv.filename);
  while (!stop()) {
    std::printf("\n\n\n CVS NAME=%s\n\n\n", name.c_str());
    if (fetch::is_web_address(name)) {
      std::string error;
      if (!fetch::to_file(name, kTable, &error, stop))
        std::printf("the table %s is not fetched (%s); the last one stays\n", name.c_str(), error.c_str());
      boxclock::sleep_ms(1000);
      std::printf("wget :<%s -O %s>\n", name.c_str(), kTable);
    } else if (name.find("http") != std::string::npos) {
      std::printf("the table %s is not an http:// or https:// address; it is not fetched\n", name.c_str());
    }
    launcher::run({"ratecard"});
    ticker::Command turn = ticker::jpegtran(kBoard, kTurning);
    std::printf("jpegtran:<%s>\n", ticker::text_of(turn).c_str());
    // Only exit status 0 replaces the turned board; otherwise the partial output is removed and
    // the draw below uses the board of an earlier round.
    if (launcher::run(turn) == 0) std::rename(box::path(kTurning).c_str(), box::path(kTurned).c_str());
    else std::remove(box::path(kTurning).c_str());
    {
      sp_screen_guard guard;
      // Tested after the lock is held, since a stop may have come while waiting for it.
      if (stop()) break;
      sp_draw_image(kTurned, zone.x, zone.y, zone.width, zone.height, 1);
    }
    // 120 sleeps of one second make the two minutes, and a stop ends them within about a second.
    for (int s = 0; s < 120 && !stop(); ++s) boxclock::sleep_ms(1000);
  }
  std::printf("receive stop CURRENCY_PLAYING \n");
  std::printf("STOP PLAY\n");
  clear_currency_table_if(table.serial);
}

// The content command loop: showdeck's second thread. It takes the content
// commands that the controller, the management bridge and the reset-button
// watcher send on the content queue (41) and executes them one at a time:
// it collects a scenario's zones between CMD_CONTENT_START and
// CMD_CONTENT_PLAY, starts the zone threads when play begins, switches the
// screen between playback, the menus and power-off, stops tickers and photo
// zones, applies output modes and the volume, draws the overlay text, shows
// the message box and reports states back to the controller (queue 42).
//
// Its page and drawing work is done under the screen lock, so it never
// runs beside the screen loop's own drawing and key handling; commands that
// draw or switch pages wait until the pages are built.
#pragma once

#include "boxmsg.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

// ---------------------------------------------------------- saved records --
extern MsgContentBuf getcontentBuffer;      // the receive buffer
extern MsgContentBuf Ticker_Contentbuf;     // last CMD_Msg_Media
extern MsgContentBuf RSS_Contentbuf;        // last CMD_Msg_Rss_Media
extern MsgContentBuf BG_ContentBuffer;      // last CMD_BG_Media
extern std::atomic<int> BG_exist;           // 1 once a background item arrived
extern MsgContentBuf Weather_Contentbuf;    // last CMD_Weather_Media
extern MsgContentBuf CU_ContentBuffer;      // last CMD_Media_Currency
extern MsgContentBuf CUCSV_ContentBuffer;   // last CMD_Media_CurrencyCSV

constexpr int MAX_TICKER_ZONES = 3;
// The scenario's message zones (CMD_Msg_Media_New) in arrival order.
extern MsgContentBuf New_Ticker_Contentbuf[MAX_TICKER_ZONES];

// --------------------------------------------------------------- counters --
// Written by the loop; zone threads and the pages read them, so they are
// atomic.
extern std::atomic<int32_t> content_number;
extern std::atomic<int32_t> ticker_content_number;
extern std::atomic<int32_t> rss_content_number;
extern std::atomic<int32_t> weather_content_number;
extern std::atomic<int32_t> currency_content_number;
extern std::atomic<int32_t> zone_number;         // photo zones in zone_item
extern std::atomic<int32_t> photo_thread_count;  // photo threads not yet ended
extern std::atomic<int32_t> Is_Rotate;           // 90 on a turned screen, else 0

// The saved ticker band: rectangle and colours of the first RSS or web
// report command since the band was last cleared. All four rectangle
// values 0: no band.
extern int32_t ticker_x, ticker_y, ticker_width, ticker_height;
extern uint32_t ticker_bgColor, ticker_fgColor;

// -------------------------------------------------------------- photo zones --
constexpr int MAX_PHOTO_ZONES = 20;
constexpr size_t PHOTO_PATH_SIZE = 52;  // a path of at most 51 characters

struct photo_node {
  char file_name[PHOTO_PATH_SIZE];
  photo_node* next;
};

struct zone_record {
  int32_t x, y, width, height;  // the zone; an unused record is all zero
  photo_node* cursor;           // while building: the last node
  photo_node* head;
  int32_t interval;             // seconds each photo stays
};
extern zone_record zone_item[MAX_PHOTO_ZONES];

// The management server's status text for the information page.
extern char cms_status_txt[256];

// Handles of the zone threads last started of each kind.
extern pthread_t play_tick, play_weather, play_Curr, play_report_in, play_report_stay;

// --------------------------------------------------------------- the loop --
// Thread entry: receives and executes commands for ever.
void* recv_message(void* unused);

// Receives one command (blocking) and executes it; false when the receive
// failed (after the loop's 5 ms pause).
bool content_loop_step();

// Executes one command already received, then clears the receive buffer.
// The loop calls it; tests call it directly.
void execute_content_command(const MsgContentBuf& cmd);

// Commands that draw or switch pages wait until this is called (start-up,
// once the pages are built and the main page is on screen).
void content_loop_pages_ready();

// Waits until every photo thread of this process has reported its end on
// the photo-exit queue (20). 1.
int wait_photo_thread_all_stop();

// True while a scenario is being set up: from CMD_CONTENT_DELETE until
// CMD_CONTENT_PLAY (or the menus, or a power change). STATUS then still
// holds "gotoMenu" from forgetting the last scenario, which is meant for
// that scenario's zones: a zone of the new one (an RSS ticker, a counter)
// that starts now does not end on it.
bool scenario_being_set_up();

// Playbacks are counted: each CMD_CONTENT_PLAY that starts one takes the
// next number (the first is 1). A playback is over once the front end
// leaves it: the menus, a power change, or the next scenario's
// CMD_CONTENT_DELETE. Zone threads that wait long between their tests (the
// weather, the currency board, the stay counter) end at their next test
// once the playback they were started for is over, even when the menus'
// "gotoMenu" came and went while they waited (a schedule chaining two
// scenarios).
//
// The playback a zone thread started now belongs to: the coming one while a
// scenario is being set up, else the running (or last) one.
uint32_t playback_of_new_zone();
// True once playback `n` is over (for 0, the time before any playback: once
// one has started).
bool playback_over(uint32_t n);

// CUCSV_ContentBuffer as a thread takes it: a copy, and the number of the
// CMD_Media_CurrencyCSV that stored it (each one counts, also one whose
// record is the same as the last).
struct CurrencyTable {
  MsgContentBuf record;
  uint32_t serial = 0;
};
CurrencyTable currency_table_now();
// Clears CUCSV_ContentBuffer when it still holds the table of that number
// (a newer scenario's table stays). The loop stores the record under the
// same lock.
void clear_currency_table_if(uint32_t serial);

// Stops the running ticker: "1" into /dev/HOriFifo, TICKER_STATE =
// "STOP_TICKER", then the scrollers are stopped every second while
// TICKER_PLAYING is "YES".
void stop_running_ticker();

// The photo-exit queue (20): photo threads send, the loop receives.
extern std::atomic<int> qid_photoThread_send;
extern std::atomic<int> qid_photoThread_recv;

// Sent by a photo thread when it ends (from the thread that the loop
// started): one exit message that only this process's loop counts. 0, or -1
// when the send failed.
int send_photo_thread_exit();

// Forgets the scenario's zones and counters, as CMD_CONTENT_DELETE does
// after its photo threads ended (tests).
void reset_content_state();

// showdeck's start-up and the small routines that the whole front end uses.
//
// Start-up sets the clock and the video output, loads the two settings
// files, brings up the network, reports every setting to the controller,
// opens its queues, starts the content command loop on a thread of its
// own, builds the pages, sets up the fonts, shows the main page, starts the
// reset-button watcher, tells the controller it is ready (try_to_play) and
// then runs the screen loop on the main thread for the rest of its life.
//
// Every outside command is run through the launcher from an argument
// vector; the addresses and the interface name from network.ini are
// checked before they are handed to a command.
#pragma once

#include <atomic>
#include <cstdint>

struct sp_obj;

// ------------------------------------------------------------ debug print --
extern int adv_debug_level;  // 5
// "[tag]: " and the message when level <= adv_debug_level; no newline added.
void adv_dbg(const char* tag, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// ------------------------------------------------------------------ focus --
// The object's set_focus then repaint (each when the slot is set).
void adv_object_focus(sp_obj* obj);
// unset_focus when the object has a set_focus slot, then repaint.
void adv_object_unfocus(sp_obj* obj);

// ---------------------------------------------------------------- volumes --
// The output tool's volume for DISPLAY_AUDIO_VOLUME 0..9.
extern const char audio_volume[10][4];
// "set_outports -keep_display_config -audio_engine 0 -Volume <v>" with the
// current volume setting.
void apply_volume();

// The photo transition effect (start-up: DISPLAY_TRANSITION_EFFECT; then
// each photo item).
extern std::atomic<int> photo_scheme_type;

// ----------------------------------------------------------------- queues --
extern std::atomic<int> qid_content_recv;  // 41, the command loop receives
extern std::atomic<int> qid_cms_send_0;    // 100, the photo zones' play reports

// ------------------------------------------------------------ small tools --
// 0 when at least one photo zone exists, else -1.
int check_content_exist();
// "sync;sync;reboot".
void restart();

// ---------------------------------------------------------------- network --
// True for a dotted IPv4 address.
bool is_ipv4_address(const char* text);

// What start-up calls to write the Wi-Fi driver file (tests replace it).
struct ShowdeckHooks {
  int (*made_rt_config)(const uint16_t* name, const uint16_t* auth, const uint16_t* encryption,
                        const uint16_t* key);
};
extern ShowdeckHooks showdeck_hooks;

// Brings up the network by LAN_DHCP: a fixed wired address (0), nothing
// for DHCP on the wired port (1), the Wi-Fi station (2). A name-server
// file that cannot be written is printed and start-up goes on.
void bring_up_network();

// Sets the front end's named values to their start-up values (STATUS
// "try_to_play", TICKER_STATE "init", ...).
void set_start_values();

// The whole start-up, then the screen loop; returns 0 after the screen
// loop ends (which does not happen in normal operation).
int showdeck_main();

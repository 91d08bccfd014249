// The main page: the page on screen while content plays. It is empty and
// fully transparent, so the video plane shows through; entering it applies
// the volume. Mute and OK do nothing while content plays.
#pragma once

struct sp_page;
struct sp_event;

// Builds the main page and registers it in slot 0 of the page table. 0, or
// -1 when the page cannot be made.
int adv_main_init();

// On-enter handler: the volume setting, then unmute.
int sp_main_start(sp_page* page);

// Key handlers that do nothing (Mute and OK on the main page, and a spare).
int sp_key_mute(sp_event* ev);
int sp_key_ok(sp_event* ev);
int sp_key_vol_get(sp_event* ev);

// Remote-control key codes of the main page.
constexpr int KEY_CODE_MUTE = 18;
constexpr int KEY_CODE_OK = 23;

// The ticker scrollers' stand-in (play_gfx_11_Hori, play_gfx_12_Vertical,
// play_gfx_13_Hori_Rss, play_gfx_13_Hori_Rss_L, play_gfx_13_Hori_Rss_Multi).
//
// It takes the options the box's scrollers take, decodes every strip named
// by them (journaling each with its size, or as bad), and plays one pass:
// the strips of each band shown in turn on the framebuffer, from where
// their text begins (a horizontal strip a band's width in, a vertical one a
// band's height in), then it ends. It ends early on SIGUSR1, and the
// horizontal ones when "1" arrives on /dev/HOriFifo.
//
// <root>/etc/standin.conf: SCROLL_PASS_MS the length of a pass (2000);
// SCROLL_HOLD=k shows only strip k of each band, for the whole pass, so that
// a screenshot sees it.
#pragma once

#include <string>
#include <vector>

namespace scroller {

bool is_scroller(const std::string& name);

// Runs the scroller `name` with its arguments (without the program name).
// Exit status: 0 after a pass or a stop, 1 for a bad option.
int run(const std::string& name, const std::vector<std::string>& args);

}  // namespace scroller

// The named values that panelkit reads and writes. The program that shows
// the toolkit's pages (showdeck) sets most of them; each name is declared
// here once, and for a value that takes one of a few texts an enum lists
// them in the texts' order.
#pragma once

#include "namedvalues.h"

// The size of widget text in pixels, in decimal.
inline constexpr nv::Name FontSize{"FontSize"};

// The front end's state; tickers end when it is gotoMenu.
enum class FrontStatus { TryToPlay, Playing, GotoMenu, PowerOff, CopyFromServer, Locking, ChangingResolution };
inline constexpr nv::Mode<FrontStatus, 7> STATUS{
    "STATUS", {"try_to_play", "playing", "gotoMenu", "PowerOff", "copyFilefromCMS", "Locking", "CHG_RES"}};

// The message box asks the zones to end.
inline constexpr nv::Flag ShowMSG = nv::flag("ShowMSG");

// The photo zones play; a transition that gives way sets it to NO.
inline constexpr nv::Flag PHOTO_PLAYING = nv::flag("PHOTO_PLAYING");

// The running ticker: what it is asked, and whether it plays.
enum class TickerState { Init, Null, StopTicker };
inline constexpr nv::Mode<TickerState, 3> TICKER_STATE{"TICKER_STATE", {"init", "NULL", "STOP_TICKER"}};
inline constexpr nv::Flag TICKER_PLAYING = nv::flag("TICKER_PLAYING");

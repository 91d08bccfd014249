// The named values that stagehand owns: the box's mode and the states its
// threads share (the other threads poll them about once a second). Every
// name is declared here once; for a value that takes one of a few texts,
// an enum lists them in the texts' order.
#pragma once

#include "namedvalues.h"

// The box's mode.
enum class AdvMode {
  Play,            // content plays
  TryToPlay,       // the front end asked for content
  Menu,            // the menus are shown
  Config,          // settings items are arriving
  ScheduleTry,     // the schedule asked for content from the menus
  Lock,            // the front end works on the storage
  PowerOff,        // output off until the power times or the power key
  DownloadChange,  // a download is being put in place
  RemoveContent,   // every content is being removed
};
inline constexpr nv::Mode<AdvMode, 9> Adv_State{
    "Adv_State",
    {"PLAY_MODE", "TRY_TO_MODE", "MENU_MODE", "CONFIG_MODE", "SCHEDULE_TRY_MODE", "LOCK_MODE", "POWER_OFF_MODE",
     "Download_CHANGE_MODE", "REMOVE_CONTENT_MODE"}};
// The mode before CFG_START, taken back at CFG_END.
inline constexpr nv::Name Last_Adv_State{"Last_Adv_State"};

// What the menu key has done in the current playback.
enum class IrState { Null, Play, TryToPlay };
inline constexpr nv::Mode<IrState, 3> IR_State{"IR_State", {"NULL", "PLAY", "TRY_TO_PLAY"}};

// The schedule log in use (a box path), or "NULL".
inline constexpr nv::Name Current_Log{"Current_Log"};
constexpr const char* kNoLog = "NULL";

// The menu's power-on and power-off times: hour * 100 + minute in decimal,
// or kNoPowerTime.
inline constexpr nv::Name SYS_SCHEDULE_ON{"SYS_SCHEDULE_ON"};
inline constexpr nv::Name SYS_SCHEDULE_OFF{"SYS_SCHEDULE_OFF"};
constexpr const char* kNoPowerTime = "NULL";

enum class NetworkKind { DhcpLan, StaticLan, DhcpWlan };
inline constexpr nv::Mode<NetworkKind, 3> SYS_NETWORK_LAN{"SYS_NETWORK_LAN", {"DHCPC_LAN", "STATIC_LAN", "DHCPC_WLAN"}};

// The storage kind in use, and the one before the last settings item (or
// "NULL").
enum class StorageKind { Usb, Sd, Hdd };
inline constexpr nv::Mode<StorageKind, 3> My_STORAGE{"My_STORAGE", {"USB", "SD", "HDD"}};
inline constexpr nv::Name My_Last_STORAGE{"My_Last_STORAGE"};
constexpr const char* kNoStorage = "NULL";

// Whether the menus have been idle for the idle time.
inline constexpr nv::Flag MENU_TIMEOUT = nv::flag("MENU_TIMEOUT");

// The player thread's request, and the stages of a player shutdown.
enum class TurnRmfp { On, Off, Null };
inline constexpr nv::Mode<TurnRmfp, 3> TurnRMFP{"TurnRMFP", {"ON", "OFF", "NULL"}};
enum class RmfpStage1 { ContentFinished, Null };
inline constexpr nv::Mode<RmfpStage1, 2> RMFP_STAGE1{"RMFP_STAGE1", {"CT_FINISH", "NULL"}};
enum class RmfpStage2 { Exit, Null };
inline constexpr nv::Mode<RmfpStage2, 2> RMFP_STAGE2{"RMFP_STAGE2", {"EXIT", "NULL"}};

// What the front end is told once the player has ended.
enum class AdvMsg { ContentPlay, BackToMenu, Null };
inline constexpr nv::Mode<AdvMsg, 3> ADV_Msg{"ADV_Msg", {"CMD_CONTENT_PLAY", "CMD_BACKTO_MENU", "NULL"}};

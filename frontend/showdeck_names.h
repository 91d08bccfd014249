// The named values that showdeck owns beside those panelkit reads
// (sp_names.h): the zone threads' states and the box type. Each name is
// declared here once; for a value that takes one of a few texts an enum
// lists them in the texts' order.
#pragma once

#include "namedvalues.h"
#include "sp_names.h"

// A firmware image from the management server waits to be installed.
inline constexpr nv::Flag CMS_FW_UPGRADE = nv::flag("CMS_FW_UPGRADE");

// The stay-count web-report zone: what it is asked, and whether it plays.
enum class ReportState { StopReport, Null };
inline constexpr nv::Mode<ReportState, 2> REPORT_STATE_STAY{"REPORT_STATE_STAY", {"STOP_REPORT", "NULL"}};
inline constexpr nv::Flag WEB_REPORT_STAY_PLAYING = nv::flag("WEB_REPORT_STAY_PLAYING");

// The box type, and its value.
inline constexpr nv::Name ADV_TYPE{"ADV_TYPE"};
constexpr const char* kBoxType = "DEVIVOROZO";

// Moving a downloaded package from /opt/download into place, with the file
// operations of the box's content storage done in process (no shell).
#pragma once

#include "boxsys.h"

#include <cstdint>
#include <string>

// The name every firmware image begins with.
constexpr const char* kFirmwarePrefix = "UpdateFile-MV210-V";

// Whether /opt/download holds what a download of this kind needs: a
// scenario file (mv210.xml or MV210.xml) somewhere below it for a scenario,
// Schedule/PowerSet.txt for a schedule, at least one file for loop videos, a
// firmware image for firmware. False, with the reason in *why, otherwise
// (also for a kind the box does not know).
bool Download_Is_Complete(uint32_t kind, std::string* why);

// Removes everything inside a box folder; the folder stays.
bool Remove_Inside(const std::string& box_folder);

// Copies the files (not the folders, not hidden names) directly inside
// `from` into the folder `to`. False when a file could not be copied.
bool Copy_Files(const std::string& from, const std::string& to);

// Moves a box path to another, replacing an empty folder there. False when
// it could not be moved.
bool Move_Path(const std::string& from, const std::string& to);

// Path_Exists and Remove_Tree (rm -rf of a box path): common/boxsys.h.

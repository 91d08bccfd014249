// The box's own small system steps that several of its programs take, done
// in process through the box root instead of with a shell line: rm -rf of a
// box path, the test for the wireless interface, and the syncs and reboot.
#pragma once

#include <string>

// True when the box path exists (without following a last symbolic link).
bool Path_Exists(const std::string& box_path);

// rm -rf of a box path; a missing path is not an error. False when
// something stayed.
bool Remove_Tree(const std::string& box_path);

// 1 when the wireless interface ra0 is up, else 0 (with the line "no any
// interface for network" when there is no interface table). Read from the
// kernel's interface table (<root>/proc/net/dev and the interface's flags),
// without running ifconfig.
int get_ifname();

// "sync;sync;sync": three runs of sync, as the box does after writing a
// settings file, before a reboot or after moving content.
void Sync_Storage();

// "sync;sync;sync;reboot": the three syncs, then reboot (which returns once
// the reboot has been started).
void Reboot_Box();

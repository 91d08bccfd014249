// The content storage of the box: finding the SD card or USB stick in
// /proc/partitions, mounting it on /opt (FAT only), checking the mount, and
// finding the scenario and loop-video folders on it.
#pragma once

#include <string>

// Storage status of the controller: 0 mounted on /opt (also the start
// value), -1 no storage device found, -2 not mounted or the mount failed.
void SetMountDeviceStatus(int status);
int GetMountDeviceStatus();

// Searches the device of a storage kind. `devpoint` (64 bytes) holds the
// kind ("USB", "SD", "HDD") on entry and the device name found (e.g.
// "mmcblk0p1") on return, or an empty text when none was found. 0 for a USB
// device, 1 for an SD device, -1 when none was found (HDD and other kinds
// are never searched).
int Is_STOR_Available(char* devpoint);

// The device search over a /proc/partitions text (the part of the search
// that reads no file; tests use it). Returns as Is_STOR_Available and puts
// the device name into *name.
int Find_STOR_Device(const std::string& kind, const std::string& partitions, std::string* name);

// 0 when the kind's device is mounted, -3 when it is present but not
// mounted, -1 when it is absent or the kind is neither USB nor SD.
int Check_Mount_Status(const char* kind);

// Mounts a device path ("/dev/mmcblk0p1") on /opt as FAT with utf8 names.
// 0 when it mounted, else -1.
int Mount_STOR(const char* device_path);

// Unmounts a box path. 0 when unmounted, else -1 (with a line printed).
int Umount_STOR(const char* path);

// The scenario file of the storage: 1 with the box path of the last
// "mv210.xml" (or, without one, "MV210.xml") below /opt/Scenario in `out`
// (256 bytes); the path is empty when neither name was found. -1 when
// /opt/Scenario cannot be read.
int Check_Scenario(char* out);

// The box path of the last entry named `name` below the box folder `dir`,
// in the order find lists them: directory order, each folder before what it
// holds, no sorting, symbolic links not followed. False when `dir` cannot be
// read; *found is empty when there is no such entry (or the only ones have
// paths too long for a 256-byte field).
bool Find_Last_Named(const std::string& dir, const std::string& name, std::string* found);

// 1 when /opt/Loop_Video is readable, else -1.
int Check_Loop_Video();

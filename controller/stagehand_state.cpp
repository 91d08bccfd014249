/*
 * Gives the shared settings their storage, each starting as zero or an empty text, and hands out
 * two process-wide locks, each built on first use and the same object on later calls.
 */
#include "stagehand.h"

std::atomic<int> splash_Interval{0};
std::atomic<int> output_manner{0};
std::atomic<int> trans_manner{0};
std::atomic<int> loop_manner{0};
std::atomic<int> loop_ratio{0};
std::atomic<int> CMS_TIMEZONE_S{0};
char FirmVer[64] = "";
char CMS_IP_Info[64] = "";
char CMS_PORT_Info[64] = "";
char CMS_Location[64] = "";
char CAM_Login_ID[64] = "";
char CAM_Login_PASS[64] = "";
char devpoint[64] = "";
char Play_Mode_File[256] = "";
char PlayBackPath[256] = "";
char tid_xml[256] = "";

std::mutex& settings_lock() {
  static std::mutex m;
  return m;
}

std::mutex& playback_lock() {
  static std::mutex m;
  return m;
}

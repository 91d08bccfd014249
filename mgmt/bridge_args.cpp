// mgmt_bridge's command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bridge.h"

namespace {

// The output manners of the box's menus, 0 to 9.
const CMS_OUTPUT_TYPE kOutputs[10] = {CMS_VGA_640x480,  CMS_VGA_1024x768, CMS_VGA_1280x768,   CMS_VGA_1366x768,
                                      CMS_HDMI_480p,    CMS_HDMI_720p,    CMS_HDMI_1080i,     CMS_HDMI_1080p,
                                      CMS_PANEL_1280x800, CMS_PANEL_800x480};

// Longest device name taken from the command line, in bytes.
constexpr size_t kLocationBytes = 32;

}  // namespace

void ParseBridgeArgs(int argc, char** argv) {
  KorOS::KorAutoLock guard(&g_socketLock);
  if (argc != 4) {
    std::printf("NO Firmware-Version / Resolution / Location when Launch.........\n");
    std::printf("Set Default Value for mgmt_bridge.........\n");
    std::snprintf(FirmWareV, sizeof FirmWareV, "100000000");
    std::snprintf(LocationTag, sizeof LocationTag, "MV210");
    Output_Manner = CMS_VGA_1024x768;
    return;
  }
  // Digits are kept and everything else is dropped, so "1.2.30" becomes "1230". One byte stays
  // free for the terminator.
  size_t n = 0;
  for (const char* p = argv[1]; *p != '\0' && n + 1 < sizeof FirmWareV; ++p)
    if (*p >= '0' && *p <= '9') FirmWareV[n++] = *p;
  FirmWareV[n] = '\0';

  const int manner = std::atoi(argv[2]);
  std::printf("Output Manner is %d\n", manner);
  // Text that isn't a number reads as 0 and selects the first entry, 640x480; 10 or -1 gives
  // CMS_NO_OUTPUT.
  Output_Manner = manner >= 0 && manner <= 9 ? kOutputs[manner] : CMS_NO_OUTPUT;

  // The buffer is cleared first, so a name cut at 32 bytes still ends in a zero.
  std::memset(LocationTag, 0, sizeof LocationTag);
  std::memcpy(LocationTag, argv[3], strnlen(argv[3], kLocationBytes));
}

// mgmt_agent's server-event handlers: camwire's status thread delivers every
// message the server pushes, and its own link-lost notice, here. Most become
// one status block for the bridge; the file-data and stop messages drive the
// download tasks; the reboot message also reboots the box at once.
#include <cstring>
#include <vector>

#include "agent.h"
#include "boxsys.h"
#include "cms_push.h"
#include "download_task.h"
#include "mgmt_log.h"

namespace {

// The message of an event copied into a buffer of our own: at most `max`
// bytes of it. False, with a line, when it is shorter than `need` bytes
// (its record's fixed part).
bool CopyMessage(const char* what, PVR_STA_CALLBACK_INFO ev, size_t need, size_t max, std::vector<uint8_t>* out) {
  // A null data pointer counts as a length of zero, whatever ulDataLength says, so such an event
  // fails the check below whenever `need` is above zero.
  const size_t have = ev->pData != nullptr ? ev->ulDataLength : 0;
  if (have < need) {
    MLOG("%s: a message of %zu bytes is shorter than its record (%zu): dropped", what, have, need);
    return false;
  }
  // A message longer than `max` is cut, not dropped. `need` must not exceed `max`, or a caller's
  // memcpy of the fixed part would read past the copy. With need 40 and max 240, 30 bytes are
  // dropped, 100 are copied whole and 500 give 240.
  const size_t n = have < max ? have : max;
  out->assign(static_cast<const uint8_t*>(ev->pData), static_cast<const uint8_t*>(ev->pData) + n);
  return true;
}

// The reboot is asked for before the status goes out. The bridge's status thread calls Reboot_Box
// as well when it gets the block.
void StaCmsShouldRebootProc(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_CMS_SHOULD_REBOOT");
  Reboot_Box();
  SendSimpleSta(CMS_IPC_STA_SHOULD_REBOOT);
}

// The status carries no package details: on receiving it the bridge asks for them in a request of
// its own before it starts a download.
void StaCmsShouldUpdatePackage(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_CMS_SHOULD_UPDATE_PACKAGE");
  SendSimpleSta(CMS_IPC_STA_SHOULD_UPDATE_PKG);
}

void StaCmsShouldUpdateFirmware(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_CMS_SHOULD_UPDATE_FIRMWARE");
  SendSimpleSta(CMS_IPC_STA_SHOULD_UPDATE_FIRMWARE);
}

void StaCmsShouldTimeSync(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_CMS_SHOULD_TIME_SYNC");
  SendSimpleSta(CMS_IPC_STA_SHOULD_TIME_SYNC);
}

void StaCmsSetDeviceName(PVR_STA_CALLBACK_INFO ev, void*) {
  MLOG("STA_CMS_SET_DEVICE_NAME");
  std::vector<uint8_t> buf;
  if (!CopyMessage(__func__, ev, sizeof(_STA_CMS_SET_DEVICE_NAME_STRU), sizeof(_STA_CMS_SET_DEVICE_NAME_STRU), &buf))
    return;
  // The bytes are copied into a real record instead of being cast in place, so its fields are read
  // at their proper alignment.
  _STA_CMS_SET_DEVICE_NAME_STRU rec;
  std::memcpy(&rec, buf.data(), sizeof rec);
  CMS_MSG_BLOCK_STA sta;
  sta.sta_type = CMS_IPC_STA_SET_DEVICE_NAME;
  // A name that fills the whole field has no terminator, so the length is bounded by the field
  // size.
  const char* name = reinterpret_cast<const char*>(rec.device_name);
  std::memcpy(sta.u.set_device_name_data.device_name, name, strnlen(name, sizeof rec.device_name));
  SendStaMsg(sta);
}

void StaCmsRequestRemoveAllContent(PVR_STA_CALLBACK_INFO ev, void*) {
  MLOG("STA_CMS_REQUEST_REMOVE_ALL_CONTENT");
  std::vector<uint8_t> buf;
  if (!CopyMessage(__func__, ev, sizeof(_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU),
                   sizeof(_CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU), &buf))
    return;
  _CMD_CMS_REQUEST_REMOVE_ALL_CONTENT_STRU rec;
  std::memcpy(&rec, buf.data(), sizeof rec);
  uint8_t mac[8];
  CmsIpcReadMac("eth0", mac, sizeof mac);
  // The order is obeyed only when it names this box's eth0 address. Six bytes are compared because
  // the buffer of eight is longer than a hardware address.
  if (std::memcmp(mac, rec.mac_address, 6) != 0) {
    MLOG("\tMacAddress unmatch!!");
    return;
  }
  SendSimpleSta(CMS_IPC_STA_REMOVE_ALL_CONTENT);
}

void StaCmsSetOverlayInfo(PVR_STA_CALLBACK_INFO ev, void*) {
  MLOG("STA_CMS_SET_OVERLAY_INFO");
  std::vector<uint8_t> buf;
  // The fixed part and at most the text a status block carries.
  if (!CopyMessage(__func__, ev, kOverlayFixedSize, kOverlayFixedSize + CMS_IPC_OVERLAY_TEXT_MAX, &buf)) return;
  // Only the fixed part is copied in; the zeroing gives anything the structure holds beyond it a
  // defined value. The text stays in `buf`.
  _STA_CMS_SET_OVERLAY_INFO_STRU rec;
  std::memset(&rec, 0, sizeof rec);
  std::memcpy(&rec, buf.data(), kOverlayFixedSize);
  const _CMS_OVERLAY_INFO& info = rec.info;
  const uint32_t otype = info.OType;
  const uint32_t dtype = info.DType;
  // Append is tested as a bit, so it is accepted together with other flags, while Marquee and
  // Interrupt must be the whole value.
  const bool simple = otype == CMS_OVERLAP_Marquee || (otype & CMS_OVERLAP_Append) != 0 || otype == CMS_OVERLAP_Interrupt;
  if (!simple || dtype != CMS_OVERLAY_SIMP_STR) {
    MLOG("\t Unsupport Overlay. Overlay Type:%d, Data Type: %d", static_cast<int>(otype), static_cast<int>(dtype));
    return;
  }
  // The length the message claims is cut twice: to what a status block holds, then to the text
  // bytes that really arrived. A claim of 40 with 12 bytes behind the fixed part gives 12, so the
  // copy below stays inside `buf`.
  size_t len = info.datasize;
  if (len > CMS_IPC_OVERLAY_TEXT_MAX) len = CMS_IPC_OVERLAY_TEXT_MAX;
  const size_t came = buf.size() - kOverlayFixedSize;
  if (len > came) len = came;
  CMS_MSG_BLOCK_STA sta;
  sta.sta_type = CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY;
  CMS_IPC_STA_SET_SIMP_TEXT_OVERLAY_DATA& d = sta.u.simp_text_overlay_data;
  const char* text = reinterpret_cast<const char*>(buf.data() + kOverlayFixedSize);
  std::memcpy(d.text, text, strnlen(text, len));
  d.type = otype;
  // Just the low 16 bits are kept: a speed of 0x10005 becomes 5.
  d.speed = static_cast<uint16_t>(info.speed & 0xFFFF);
  d.playTimes = info.playTimes;
  MLOG("\t Simple Marquee Text : %s, Type:%ld, Speed: %d, PlayTimes: %d", d.text, static_cast<long>(d.type), d.speed,
       d.playTimes);
  SendStaMsg(sta);
}

}  // namespace

// Sets the event under g_bigLock, as main does in its exit sequence. Code that holds the lock and
// waits for this callback would therefore deadlock.
void StaWillDisconnectProc(PVR_STA_CALLBACK_INFO, void*) {
  MLOG("STA_WILL_DISCONNECT");
  KorOS::KorAutoLock guard(&g_bigLock);
  disconnectedEvent.SetEvent();
}

// Handlers run directly on the thread that delivers the event, so a slow one delays the messages
// behind it. A type without a case is logged and dropped.
void MyIPCamXObjectCallback::EventCallback(PVR_STA_CALLBACK_INFO pEventData, void* pData) {
  if (pEventData == nullptr) return;
  switch (pEventData->ulType) {
    case IPCAMX_STA_LINK_LOST: StaWillDisconnectProc(pEventData, pData); break;
    case STA_CMS_SHOULD_REBOOT: StaCmsShouldRebootProc(pEventData, pData); break;
    case STA_CMS_SHOULD_UPDATE_PACKAGE: StaCmsShouldUpdatePackage(pEventData, pData); break;
    case STA_CMS_SHOULD_UPDATE_FIRMWARE: StaCmsShouldUpdateFirmware(pEventData, pData); break;
    case STA_CMS_SHOULD_STOP_UPDATE_PACKAGE:
    case STA_CMS_SHOULD_STOP_UPDATE_FIRMWARE: StaCmsShouldStopDownload(pEventData, pData); break;
    case STA_CMS_FS_DATA: StaCmsFsData(pEventData, pData); break;
    case STA_CMS_SET_OVERLAY_INFO: StaCmsSetOverlayInfo(pEventData, pData); break;
    case STA_CMS_SET_DEVICE_NAME: StaCmsSetDeviceName(pEventData, pData); break;
    case STA_CMS_REQUEST_REMOVE_ALL_CONTENT: StaCmsRequestRemoveAllContent(pEventData, pData); break;
    case STA_CMS_SHOULD_TIME_SYNC: StaCmsShouldTimeSync(pEventData, pData); break;
    default: MLOG("STA: 0x%x\n", pEventData->ulType); break;
  }
}

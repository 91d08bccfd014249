// mgmt_agent's download tasks: one per transfer of a package (a list of
// files) or a firmware image from the management server into the download
// folder. File data arrives on camwire's status thread; each file goes to
// disk through a 128 KiB write cache, every physical write followed by an
// fsync, below a descriptor of the download folder (no path the server names
// can leave it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "IPCamX.h"
#include "cms_ipc.h"

enum DOWNLOAD_TYPE { DOWNLOAD_PKG = 0, DOWNLOAD_FIRMWARE = 1 };

constexpr uint32_t kWriteCacheSize = 131072;

struct DownloadTaskArg {
  DownloadTaskArg();
  ~DownloadTaskArg();
  DownloadTaskArg(const DownloadTaskArg&) = delete;
  DownloadTaskArg& operator=(const DownloadTaskArg&) = delete;

  // One file-data message of `length` bytes as it came; sets the flags.
  void HandleStaFsData(IIPCamXCmsConnection* conn, const uint8_t* msg, size_t length, bool& failed, bool& lost,
                       bool& finished);
  // Sends the progress record; a lost link sets `lost`.
  void ReportTransStatus(IIPCamXCmsConnection* conn, uint32_t speed, int errNo, bool& lost);

  // The current file's name as the server gives it (package: its relative
  // path; firmware: the name part of the server path), and whether it ends
  // within its field.
  std::string CurrentName() const;
  bool CurrentNameEnds() const;
  // The download folder, a "/" unless the name begins with one, the name.
  std::string JoinedPath(const std::string& name) const;
  // Opens the download folder (once) and creates an empty file of the list,
  // or the current file for writing. False, with errno, when the name is
  // refused or the file cannot be made.
  bool OpenFile(const std::string& name);
  void CloseFile();
  // Creates the empty files of the package list from `from` up to the next
  // non-empty one, whose index it returns (the file count when none is left).
  // -1 when an empty file cannot be made.
  long CreateEmptyFilesFrom(uint32_t from);
  // The file entries of the package list (within the reply's size).
  uint32_t ListedFiles() const;
  const CMS_PACKAGE_FILE_INFO& File(uint32_t index) const;

  int fid = -1;                  // the open target file
  std::string download_full_path;
  uint32_t trans_id = 0;
  uint32_t task_id = 0;
  std::string m_downloadFolder;  // a box path, without a trailing "/"
  uint32_t download_type = DOWNLOAD_PKG;
  int64_t lastSerial = -1;
  int64_t targetSize = 0;
  int64_t transedSize = 0;
  uint32_t completedPercent = 0;
  uint32_t lastSpeed = 0;
  bool speed_started = false;    // speed_start_time is set
  double speed_start_time = 0;   // monotonic seconds of the last progress report
  int64_t speed_start_transedSize = 0;
  std::vector<uint8_t> write_cache_buffer;
  uint32_t write_cache_index = 0;
  int64_t totalTargetSize = 0;
  int64_t totaltransedSize = 0;
  // Package part.
  char pkg_name[65] = {};
  uint32_t pkg_id = 0;
  uint32_t pkg_file_index = 0xFFFFFFFFu;
  // Firmware part.
  char firmware_path_in_server[260] = {};
  const char* firmware_name = nullptr;
  uint32_t fw_crc = 0;           // of the bytes written so far
  uint32_t fw_file_size = 0;
  // The package's file list: a copy owned by the task, and its size.
  std::vector<uint8_t> pKgInfo;

  int dir_fd = -1;               // the download folder
  uint32_t physical_writes = 0;  // writes that reached the file (tests)
};

// A task number from the system's random source, never 0 and never one in
// use (caller holds g_downloadTaskLock).
uint32_t NewTaskId();
// Tests: the source of the numbers drawn (null: the system's).
void SetTaskIdSource(std::function<uint32_t()> source);

// Map operations (callers hold g_downloadTaskLock).
DownloadTaskArg* FindDownloadTask(uint32_t trans_id);
int AddDownloadTask(DownloadTaskArg* task);
DownloadTaskArg* RemoveDownloadTask(uint32_t trans_id);

// The dispatcher's download requests (under g_bigLock): each sends its reply
// and tells whether the server call found the link lost.
bool ServeStartDownloadPackage(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req);
bool ServeStopDownloadPackage(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req);
bool ServeStartDownloadFirmware(IIPCamXCmsConnection* cms, const CMS_MSG_BLOCK_CMD& req);

// The status thread's download events.
void StaCmsFsData(PVR_STA_CALLBACK_INFO pEventData, void* pData);
void StaCmsShouldStopDownload(PVR_STA_CALLBACK_INFO pEventData, void* pData);

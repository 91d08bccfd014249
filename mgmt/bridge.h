// mgmt_bridge: the process between the box and the management agent. It
// reports status and playback to the server through the agent, turns the
// server's events into controller and front-end commands, keeps the package
// record and follows the server's time zone and clock. The program's state
// and parts, shared by its start-up, reporting and status thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "boxmsg.h"
#include "cms_ipc.h"
#include "os_comm/os_linux.h"

// ---------------------------------------------------------------- state --
// Guarded by g_socketLock, which also serialises the request-reply
// exchanges: the status thread replaces these while main builds reports.
extern char FirmWareV[64];                   // the firmware version's decimal digits
extern char LocationTag[256];                // the device name (32 bytes used)
extern CMS_OUTPUT_TYPE Output_Manner;
extern char fileName[256];                   // the last file playing, or "File"
extern char CMS_Download_Package_Name[64];   // the package record's name
extern int download_package_id;              // the package record's id, -1 until read
extern int new_download_package_id;          // the package being downloaded, -1 until set
extern int CMS_TZ;                           // the time-zone index, 25 until read
extern int pending_report;                   // not 0: no end-of-file reports
extern uint32_t cmdSerial;                   // the next request's serial, from 1
extern KorOS::KorSyncLock g_socketLock;

// Set by SIGUSR1; the main loop, reply waits and content-queue sends end
// when they see it.
extern std::atomic<bool> bExit;

// Queues: the state queue (42) and the content queue (41) written, the
// play-report queue (100) read.
extern int qid_ir_send;
extern int qid_adv_send;
extern int qid_adv_recv;

// The package record and the settings file.
constexpr const char* kCmsConfigPath = "/kyx/cms_config.ini";
constexpr const char* kConfigPath = "/kyx/config.ini";

// ------------------------------------------------------------- start-up --
// The command line: three arguments (firmware version, output manner 0 to
// 9, location) or defaults.
void ParseBridgeArgs(int argc, char** argv);

// ------------------------------------------------------------- helpers --
// The six bytes of an interface's hardware address (zeros when there is
// none). 0, or -1 when it cannot be read.
int GetMacAddress(const char* ifname, uint8_t mac[6]);
// The interface's IPv4 address as dotted text; -1 when it cannot be read.
int get_ipaddr(const char* ifname, char* buf, size_t buf_size);
// The last occurrence of c in s, or null.
const char* Rstrchr(const char* s, char c);
// Free bytes of the storage mounted on the box path (/opt), 0 when it
// cannot be found.
int64_t get_stor_size(const char* path);

// ------------------------------------------------------- queue senders --
// A notice to stagehand on the state queue, without waiting: a full queue
// drops it with a line.
void Call_IR_Package(uint32_t KeyVal, uint32_t cmdtype, const char* text = nullptr);
// A command to showdeck on the content queue, waiting while it is full (but
// not once bExit is set); a failed send ends the process with status 1.
void Call_Adv_Package(MsgContentBuf& msg);
// A content command with only a code and a page-name text.
void Call_Adv_Text(uint32_t cmdtype, const char* page_name);

// ------------------------------------------------------------ exchanges --
// One request-reply exchange under g_socketLock: the request gets the next
// serial; `after_send`, when given, is printed once it is sent. False when
// no reply came.
bool Exchange(CMS_MSG_BLOCK_CMD& req, CMS_MSG_BLOCK_REP& rep, const char* after_send = nullptr);

// ------------------------------------------------------------- reports --
// The report made when the server link comes up.
void ReportStatus();
// The periodic report of a play-report kind.
void ReportStatus2(uint32_t kind);
// The end-of-file report of a play-report kind and the file's times.
void ReportStatus3(uint32_t kind, const timeb32& t_start, const timeb32& t_end);

// Polls the play-report queue and reports until bExit is set or the queue
// fails.
void PlayReportLoop();

// --------------------------------------------------------- server events --
void* sta_thread_proc(void* arg);
// One server-time exchange; the record is left as it was without an answer.
void GetServerTime(kor_timeb& t);

// ------------------------------------------------------- package record --
// The paths are box paths.
int save_cms_config(const char* path, const char* name, int type, int id);
int load_cms_config(const char* path);
int load_timezone_config(const char* path);

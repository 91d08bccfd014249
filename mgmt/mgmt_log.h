// The log lines of mgmt_bridge and mgmt_agent. Ordinary lines go to standard
// output through _PrintString with the module tag "MGMT_AGENT" (both
// programs use it): "MGMT_AGENT::<function>: <text>". Selected lines also go
// to the system log through MgmtSyslog.
#pragma once

#include <syslog.h>

#include "os_comm/debug_linux.h"

#define MGMT_TAG "MGMT_AGENT"
#define MLOG(...) _PrintString(MGMT_TAG, __func__, __VA_ARGS__)

// One system-log line. On the box it goes to syslog(3); under a box root it
// is appended to <root>/journal/syslog.log as "<priority>\t<text>", so that
// nothing of a test reaches the host's log.
void MgmtSyslog(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sends the lines to a file of its own instead (host path; benchmarks), or
// back to the default with null.
void MgmtSyslogToFile(const char* path);

// mgmt_agent's download tasks.
//
// Not built yet: no request makes a task, so the map stays empty and ending
// every task has nothing to end.
#include "agent.h"
#include "mgmt_log.h"

DOWNLOAD_TASK_MAP g_downloadTasks;
KorOS::KorSyncLock g_downloadTaskLock;

void CleanupDownloadTask() { g_downloadTasks.clear(); }

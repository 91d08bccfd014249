#include "process_helpers.h"

#include "launcher.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

// pidof's output for the pids, cut to the 127 bytes the box reads.
std::string pid_list(const std::vector<pid_t>& pids, const char* sep, const char* end) {
  std::string out;
  for (size_t i = 0; i < pids.size(); ++i) {
    if (i > 0) out += sep;
    out += std::to_string(pids[i]);
  }
  out += end;
  if (out.size() > 127) out.resize(127);
  return out;
}

}  // namespace

void OFF_RunningModules(const char* name) {
  if (name == nullptr || *name == '\0') return;
  std::vector<pid_t> pids = launcher::pids_of(name);
  if (pids.empty()) {
    std::printf("%s is not ruuning xxxxxx.....\n", name);
    return;
  }
  kill(pids.front(), SIGUSR1);  // a failed signal is ignored
  std::printf("kill process %s -- pid: (%s).....\n", name, pid_list(pids, " ", "\n").c_str());
}

void Off_RunningModules(const char* name) { OFF_RunningModules(name); }

int CHK_RunningModules(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  std::vector<pid_t> pids = launcher::pids_of(name);
  if (pids.empty()) {
    std::printf("%s is not ruuning xxxxxx.....\n", name);
    return 0;
  }
  // ps lists the oldest first, and the ids run together.
  std::vector<pid_t> ascending(pids.rbegin(), pids.rend());
  std::printf("Process %s running-- pid: (%s).....\n", name, pid_list(ascending, "", "").c_str());
  return 1;
}


#include "procs.h"

#include "launcher.h"

#include <cstdio>
#include <mutex>

namespace {
// One look-up and its signal form one step that no other look-up interleaves.
std::mutex g_proc_lock;
}  // namespace

int Check_Process_On(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  return launcher::is_running(name) ? 0 : -1;
}

void Off_RunningModules(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  launcher::stop(name);
}

void Force_Off_RunningModules(const char* name) {
  std::lock_guard<std::mutex> l(g_proc_lock);
  std::printf("Force_Off_RunningModules by [killall %s]\n", name);
  launcher::stop_all(name);
}

int Check_RMFP_On() {
  std::lock_guard<std::mutex> l(g_proc_lock);
  if (!launcher::is_running("test_rmfp")) return -1;
  std::printf("rmfp is on.....\n");
  return 0;
}

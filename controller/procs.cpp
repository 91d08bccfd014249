/*
 * Finds, signals and starts programs by name through the launcher. Launcher calls are made under
 * g_proc_lock, which is not recursive, so a function holding it must not call another that takes
 * it. Stop_HOri_Scroller works through a pipe instead and takes no lock.
 */
#include "procs.h"

#include "boxroot.h"
#include "launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {
// One look-up and its signal form one step that no other look-up interleaves.
std::mutex g_proc_lock;

}  // namespace

const char* const kScrollerPrograms[5] = {"play_gfx_11_Hori", "play_gfx_12_Vertical", "play_gfx_13_Hori_Rss",
                                          "play_gfx_13_Hori_Rss_L", "play_gfx_13_Hori_Rss_Multi"};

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

void Stop_HOri_Scroller() {
  int fd = open(box::path("/dev/HOriFifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // With no other end open, the byte is discarded when the pipe closes.
  ssize_t n = write(fd, "1", 1);
  (void)n;
  close(fd);
}

void Stop_Players_And_Scrollers() {
  // Each helper locks for itself, so other callers may get in between these stops.
  Off_RunningModules("test_rmfp");
  for (const char* s : kScrollerPrograms) Off_RunningModules(s);
  Force_Off_RunningModules("streamtap");
}

void Start_Pinset(const char* arg) {
  // Held across test and start, so two callers cannot both find pinset absent and start it twice.
  std::lock_guard<std::mutex> l(g_proc_lock);
  if (launcher::is_running("pinset")) return;
  if (arg != nullptr) launcher::start({"pinset", arg});
  else launcher::start({"pinset"});
}


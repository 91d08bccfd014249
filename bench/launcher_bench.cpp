// The launcher's look-up of running programs by name, against running the
// system's pidof on the same process table (what the box's shell lines did),
// and the liveness test of a program the launcher started itself (its record).
#include "boxroot.h"
#include "launcher.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

pid_t g_sleeper = -1;

// pidof's answer as pids.
std::vector<pid_t> pidof(const std::string& name) {
  std::string out;
  launcher::run_capture({"pidof", name}, &out);
  std::vector<pid_t> pids;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find_first_of(" \n", pos);
    if (end == std::string::npos) end = out.size();
    if (end > pos) pids.push_back(pid_t(std::stol(out.substr(pos, end - pos))));
    pos = end + 1;
  }
  return pids;
}

void BM_LauncherPidsOf(benchmark::State& state, const char* name) {
  if (launcher::pids_of(name) != pidof(name)) state.SkipWithError("the launcher and pidof disagree");
  for (auto _ : state) benchmark::DoNotOptimize(launcher::pids_of(name));
}

void BM_LauncherIsRunning(benchmark::State& state, const char* name) {
  if (!launcher::is_running(name)) state.SkipWithError("not running");
  for (auto _ : state) benchmark::DoNotOptimize(launcher::is_running(name));
}

void BM_Pidof(benchmark::State& state, const char* name) {
  for (auto _ : state) benchmark::DoNotOptimize(pidof(name));
}

BENCHMARK_CAPTURE(BM_LauncherPidsOf, running, "sleep")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pidof, running, "sleep")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LauncherIsRunning, started_child, "sleep")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LauncherPidsOf, absent, "no_such_program")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pidof, absent, "no_such_program")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The box's own view: no root, every process of the machine.
  box::set_root("/");
  g_sleeper = launcher::start({"sleep", "600"});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_sleeper > 0) kill(g_sleeper, SIGTERM);
  return 0;
}

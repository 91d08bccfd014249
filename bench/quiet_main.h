// The main of a benchmark whose code under test prints trace lines as the
// box does: those lines go nowhere, and only the benchmark's figures reach
// the terminal (or whatever the standard output was).
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

inline int run_quietly(int argc, char** argv) {
  std::fflush(stdout);
  int results = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  std::ofstream out("/proc/self/fd/" + std::to_string(results));

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(isatty(results) ? benchmark::ConsoleReporter::OO_Defaults
                                                       : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&out);
  reporter.SetErrorStream(&out);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  return 0;
}

}  // namespace bench

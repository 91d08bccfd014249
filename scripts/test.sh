#!/usr/bin/env bash
# Installs what the project needs, builds it, runs every test, then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test there too, builds the box's programs with ThreadSanitizer and runs the
# system tests of stagehand and showdeck on them (any data race they report
# fails the run), and last builds it once more with clang (warnings as
# errors), so that a second compiler keeps the code honest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=${BOX_JOBS:-$(nproc)}  # BOX_JOBS limits the build and test jobs on a shared machine

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBOX_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure
echo "== system tests of stagehand and showdeck with ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DBOX_TSAN=ON
cmake --build build-tsan -j"$jobs" --target system_programs
reports="$PWD/build-tsan/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
TSAN_OPTIONS="log_path=$reports/report:halt_on_error=0:second_deadlock_stack=1" \
  ctest --test-dir build-tsan -L system -j"$jobs" --output-on-failure
if compgen -G "$reports/report*" > /dev/null; then
  cat "$reports"/report*
  echo "== ThreadSanitizer reported the races above"
  exit 1
fi

echo "== build with clang, warnings as errors"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j"$jobs"
echo "== all tests passed"

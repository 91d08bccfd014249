#!/usr/bin/env bash
# Builds and runs the benchmarks of the performance-critical paths.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)"
shopt -s nullglob
for b in build-bench/bench/*_bench; do
  echo "== $b"
  "$b" "$@"
done

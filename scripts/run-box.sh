#!/usr/bin/env bash
# Installs what the project needs, builds it, lays out a fresh box root with
# the bundled sample content package, starts the box's programs in it, and
# prints where their logs, journal and screenshots are.
#   scripts/run-box.sh [seconds]      (default 30; 0 keeps the box running until Ctrl-C)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
exec bash tools/demo.sh build "$(pwd)/demo-root" "${1:-30}"

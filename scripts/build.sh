#!/usr/bin/env bash
# Installs what the build needs, then configures and builds Tessaly into ./build.
# Extra arguments go to CMake's configure step (for example -DTESSALY_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${TESSALY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

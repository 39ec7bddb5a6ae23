#!/usr/bin/env bash
# Installs what the build needs, then configures and builds Tessaly into ./build.
# Extra arguments go to CMake's configure step (for example -DTESSALY_BENCH=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
build=${TESSALY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja "$@" >/dev/null
# TESSALY_BUILD_TARGETS: build only these targets (CI's narrower sanitizer passes).
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" ${TESSALY_BUILD_TARGETS:+--target $TESSALY_BUILD_TARGETS}

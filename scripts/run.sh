#!/usr/bin/env bash
# Builds Tessaly and runs it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh -DTESSALY_TESTS=OFF
build=${TESSALY_BUILD_DIR:-build}
exec "$build/bin/tessaly" "$@"

#!/usr/bin/env bash
# Builds Tessaly with its tests, starts what the tests need (an X server, a D-Bus session with a
# keyring, an MQTT broker on loopback) and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh -DTESSALY_TESTS=ON -DTESSALY_WERROR=ON
build=${TESSALY_BUILD_DIR:-build}
exec bash scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"

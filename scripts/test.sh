#!/usr/bin/env bash
# Builds Tessaly with its tests, starts what the tests need (an X server, a D-Bus session with a
# keyring, an MQTT broker on loopback) and runs every test. Checks the include layers and the
# formatting first. TESSALY_SANITIZE=address builds and runs the whole suite under AddressSanitizer
# (and UBSan) in build-address/. Extra arguments go to ctest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/check-layers.sh
bash scripts/check-format.sh
sanitize=${TESSALY_SANITIZE:-}
if [ -n "$sanitize" ]; then
  export TESSALY_BUILD_DIR=${TESSALY_BUILD_DIR:-build-$sanitize}
  export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
bash scripts/build.sh -DTESSALY_TESTS=ON -DTESSALY_WERROR=ON -DTESSALY_SANITIZE="$sanitize"
build=${TESSALY_BUILD_DIR:-build}
exec bash scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"

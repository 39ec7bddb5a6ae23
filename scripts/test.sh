#!/usr/bin/env bash
# Builds Tessaly with its tests, starts what the tests need (an X server, a D-Bus session with a
# keyring, an MQTT broker on loopback) and runs every test. Checks the include layers and the
# formatting first. TESSALY_SANITIZE=address builds and runs the whole suite under AddressSanitizer
# (and UBSan) in build-address/, TESSALY_SANITIZE=thread under ThreadSanitizer in build-thread/
# (with TESSALY_BUILD_TARGETS=threaded_tests and "-L threads": the programs of worker threads and
# queues). Extra arguments go to ctest. The ordinary pass then runs every test program once whole
# (scripts/run-test-programs.sh) under the same services: state one case leaves behind shows there,
# where ctest's one process per case hides it.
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
  export TSAN_OPTIONS="suppressions=$root/tests/support/tsan.supp:halt_on_error=1:report_signal_unsafe=0"
fi
bash scripts/build.sh -DTESSALY_TESTS=ON -DTESSALY_WERROR=ON -DTESSALY_SANITIZE="$sanitize"
build=${TESSALY_BUILD_DIR:-build}
if [ -n "$sanitize" ]; then
  exec bash scripts/with-test-services.sh ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
fi
# shellcheck disable=SC2016
exec bash scripts/with-test-services.sh bash -c '
  build=$1
  shift
  status=0
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@" || status=$?
  bash scripts/run-test-programs.sh "$build" || status=$?
  exit "$status"' bash "$build" "$@"

#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang in build-fuzz/ and runs each for
# TESSALY_FUZZ_SECONDS (60 by default) from its committed seeds. A crash or a broken property
# fails the run and prints the input that caused it (hex) into the log. Prints the executions of
# every harness at the end. Extra arguments go to every harness.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
seconds=${TESSALY_FUZZ_SECONDS:-60}
build=${TESSALY_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTESSALY_FUZZ=ON -DTESSALY_TESTS=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
summary=()
failed=0
for seeds in fuzz/corpus/*/; do
  name=$(basename "$seeds")
  mkdir -p "$work/$name" "$work/$name-artifacts"
  echo "== $name: ${seconds} s"
  # New inputs go to the scratch folder; the committed seeds are only read.
  if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$work/$name-artifacts/" "$@" "$work/$name" "$seeds" >"$work/$name.log" 2>&1; then
    status=ok
  else
    status=FAILED
    failed=1
  fi
  tail -n 40 "$work/$name.log"
  for artifact in "$work/$name-artifacts"/*; do
    [ -f "$artifact" ] || continue
    echo "-- input that failed ($(basename "$artifact"), $(stat -c %s "$artifact") bytes):"
    od -An -tx1 -v "$artifact" | head -n 200
  done
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -n 1)
  summary+=("$name: ${runs:-?} executions in ${seconds} s, $status")
done
printf '%s\n' "${summary[@]}"
exit "$failed"

#!/usr/bin/env bash
# A run of scripts/with-test-services.sh leaves nothing running: neither when its command ends
# with a background process of its own still running, nor when the run itself is killed while
# the command runs (the session bus, the keyring and the command included).
# Usage: test_services_cleanup_test.sh ROOT
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

processes_of_run() {  # the processes whose environment names the run's folder
  local run_dir=$1 environ entry pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    while IFS= read -r -d '' entry; do
      if [[ $entry == "TESSALY_TEST_RUN_DIR=$run_dir" ]]; then
        echo "$pid"
        break
      fi
    done 2>/dev/null <"$environ" || true
  done
}

failures=0
expect_nothing_left() {  # RUN_DIR_FILE LABEL
  local run_dir left
  run_dir=$(cat "$1")
  for _ in $(seq 30); do
    left=$(processes_of_run "$run_dir")
    [ -z "$left" ] && return
    sleep 0.1
  done
  echo "FAILED: $2: still running: $(ps -o pid=,args= -p "$(echo "$left" | paste -sd,)" 2>/dev/null)"
  # shellcheck disable=SC2086
  kill -9 $left 2>/dev/null || true
  failures=$((failures + 1))
}

bash "$root/scripts/with-test-services.sh" \
  bash -c 'echo "$TESSALY_TEST_RUN_DIR" >"$0"; sleep 300 >/dev/null 2>&1 &' "$work/ended" >/dev/null 2>&1
expect_nothing_left "$work/ended" "a command that ended with a background process"

bash "$root/scripts/with-test-services.sh" \
  bash -c 'echo "$TESSALY_TEST_RUN_DIR" >"$0"; sleep 300' "$work/killed" >/dev/null 2>&1 &
run=$!
for _ in $(seq 300); do [ -s "$work/killed" ] && break; sleep 0.05; done
[ -s "$work/killed" ] || { echo "FAILED: the killed run never started its command"; exit 1; }
kill -TERM "$run"
wait "$run" || true
expect_nothing_left "$work/killed" "a run killed while its command ran"

[ "$failures" -eq 0 ] && echo "ok: nothing of either run is left"
exit "$failures"

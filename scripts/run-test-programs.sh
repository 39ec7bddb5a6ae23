#!/usr/bin/env bash
# Runs every test program of BUILD (default: build) once whole, each case after the ones before it
# in one process, so that state a case leaves behind makes a later case fail here even where
# ctest's one process per case hides it. Runs under the services of scripts/with-test-services.sh
# (call it inside that run). Each program gets the environment and lock tessaly_add_test gave it
# (BUILD/tests/programs/NAME); programs that share a lock run one after another, and so do the
# programs labelled x11 (they share the display's clipboard, keyboard and focus), the rest beside
# them, TESSALY_PROGRAM_JOBS (default 8) at a time. Lists the programs that failed and exits non-zero
# when any did; each failed program's output is printed. A second argument, a regular expression,
# runs only the programs whose names match it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
only=${2:-}
jobs=${TESSALY_PROGRAM_JOBS:-8}
programs=$build/tests/programs
if ! [ -d "$programs" ]; then
  echo "run-test-programs: $programs is missing (configure with -DTESSALY_TESTS=ON)" >&2
  exit 2
fi
logs=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-programs.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# Runs one program with its environment; its output goes to LOGS/NAME.log, a failure leaves
# LOGS/NAME.failed.
run_one() {
  local name=$1 line
  local -a environment=("TESSALY_BUILD_DIR=$build")
  while IFS= read -r line; do
    case $line in env=*) environment+=("${line#env=}") ;; esac
  done <"$programs/$name"
  local start=$SECONDS status=0
  (cd "$build" && env "${environment[@]}" "$build/tests/$name") >"$logs/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$status" >"$logs/$name.failed"
    echo "FAILED  $name (exit $status, $((SECONDS - start)) s)"
  else
    echo "passed  $name ($((SECONDS - start)) s)"
  fi
}
# Runs the programs named on standard input one after another.
run_in_turn() {
  local name
  while IFS= read -r name; do run_one "$name"; done
}
export -f run_one run_in_turn
export build programs logs

# One line per queue: a program of its own, or every program of one lock, one after another.
queues=$logs/queues
: >"$queues"
declare -A locked=()
for file in "$programs"/*; do
  name=$(basename "$file")
  [ -x "$build/tests/$name" ] || continue
  [[ -z $only || $name =~ $only ]] || continue
  lock=$(sed -n 's/^lock=//p' "$file")
  if [ -z "$lock" ] && sed -n 's/^labels=//p' "$file" | tr ';' '\n' | grep -qx x11; then lock=x11; fi
  if [ -n "$lock" ]; then
    locked[$lock]+="$name "
  else
    echo "$name" >>"$queues"
  fi
done
for lock in "${!locked[@]}"; do echo "${locked[$lock]}" >>"$queues"; done
# The longest programs first, so that they do not end the run alone.
sort -o "$queues" "$queues"
{ grep -x 'crash_safety_tests' "$queues" || true; grep -vx 'crash_safety_tests' "$queues" || true; } >"$queues.ordered"

xargs -d '\n' -P "$jobs" -I{} bash -c 'tr " " "\n" <<<"$1" | sed "/^$/d" | run_in_turn' _ {} <"$queues.ordered"

failed=()
for mark in "$logs"/*.failed; do
  [ -e "$mark" ] || continue
  failed+=("$(basename "$mark" .failed)")
done
if [ "${#failed[@]}" -eq 0 ]; then
  echo "run-test-programs: every program passed when run whole"
  exit 0
fi
for name in "${failed[@]}"; do
  echo "==== $name ===="
  cat "$logs/$name.log"
done
echo "run-test-programs: ${#failed[@]} program(s) failed when run whole: ${failed[*]}" >&2
exit 1

#!/usr/bin/env bash
# Runs a command with the services the tests talk to, all private to this run:
# an Xvfb display, a D-Bus session bus with an unlocked gnome-keyring, and a mosquitto broker
# on a loopback port (TESSALY_TEST_MQTT_PORT). Everything is stopped when the command ends.
set -euo pipefail
run_dir=$(mktemp -d /tmp/tessaly-test-services.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$run_dir"
}
trap cleanup EXIT

# X server, on a display number it picks itself: a number taken by another run's server would
# otherwise send these tests to that server (and its clipboard).
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$run_dir/display" >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$run_dir/display" ] && break; sleep 0.1; done
if ! [ -s "$run_dir/display" ]; then
  echo "with-test-services: Xvfb did not start" >&2
  cat "$run_dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$run_dir/display")

# MQTT broker on loopback. A port already in use makes mosquitto exit at once: try another one,
# so that the tests never talk to a broker of another run.
broker_started() {
  local pid=$1 port=$2
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 1
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      sleep 0.2
      kill -0 "$pid" 2>/dev/null
      return
    fi
    sleep 0.1
  done
  return 1
}
port=
for _ in $(seq 10); do
  try=$(( 20000 + RANDOM % 20000 ))
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$try" >"$run_dir/mosquitto.conf"
  mosquitto -c "$run_dir/mosquitto.conf" >"$run_dir/mosquitto.log" 2>&1 &
  pid=$!
  if broker_started "$pid" "$try"; then
    pids+=("$pid")
    port=$try
    break
  fi
  kill "$pid" 2>/dev/null || true
done
if [ -z "$port" ]; then
  echo "with-test-services: mosquitto did not start" >&2
  cat "$run_dir/mosquitto.log" >&2
  exit 1
fi
export TESSALY_TEST_MQTT_PORT=$port

# The command runs inside its own D-Bus session with a keyring of its own: a login keyring
# without a password (kept in gnome-keyring's plain format), set as the default collection.
export TESSALY_TEST_RUN_DIR=$run_dir
export XDG_DATA_HOME=$run_dir/data
mkdir -p "$XDG_DATA_HOME/keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  >"$XDG_DATA_HOME/keyrings/login.keyring"
printf 'login' >"$XDG_DATA_HOME/keyrings/default"
dbus-run-session -- bash -c '
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
  exec "$@"' bash "$@" 2> >(grep -v "Failed to set fd limit" >&2)

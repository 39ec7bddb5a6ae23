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

# X server
display=:$(( 90 + RANDOM % 400 ))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# MQTT broker on loopback
port=$(( 20000 + RANDOM % 20000 ))
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$run_dir/mosquitto.conf"
mosquitto -c "$run_dir/mosquitto.conf" >"$run_dir/mosquitto.log" 2>&1 &
pids+=($!)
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

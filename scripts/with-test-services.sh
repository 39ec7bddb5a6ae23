#!/usr/bin/env bash
# Runs a command with the services the tests talk to, all private to this run:
# an Xvfb display, a D-Bus session bus with an unlocked gnome-keyring, a mosquitto broker
# on a loopback port (TESSALY_TEST_MQTT_PORT; login "pubclient" only) and the loopback fake of the
# cloud service (plain and TLS), described by the run's service.json (TESSALY_TEST_SERVICE_JSON).
# Everything the run started (the command's own background processes too) is stopped when the
# command ends or the run is interrupted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${TESSALY_BUILD_DIR:-$root/build}" 2>/dev/null && pwd || echo "$root/build")
run_dir=$(mktemp -d /tmp/tessaly-test-services.XXXXXX)
# Every process of the run carries the run's folder in its environment: the services, the
# command and what they start themselves (a daemonised keyring, a bus activated by a test). This
# script's own environment was read before the export, so it and its subshells never match.
export TESSALY_TEST_RUN_DIR=$run_dir
run_processes() {
  local environ pid entry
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
stop_run_processes() {
  local left
  left=$(run_processes)
  [ -z "$left" ] && return
  # shellcheck disable=SC2086
  kill $left 2>/dev/null || true
  for _ in $(seq 20); do
    left=$(run_processes)
    [ -z "$left" ] && return
    sleep 0.1
  done
  # shellcheck disable=SC2086
  kill -9 $left 2>/dev/null || true
}
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  stop_run_processes
  rm -rf "$run_dir"
}
trap cleanup EXIT
# A run that is interrupted or killed still ends what it started.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The tests' temporary homes and files go with the run.
mkdir "$run_dir/tmp"
export TMPDIR="$run_dir/tmp"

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

# Secrets of this run: the request-signing key shared with the fake and the broker password.
signing_key=$(openssl rand -hex 32)
broker_password=$(openssl rand -hex 4)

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
touch "$run_dir/mosquitto.passwd"
chmod 600 "$run_dir/mosquitto.passwd"
mosquitto_passwd -b "$run_dir/mosquitto.passwd" pubclient "$broker_password"
port=
for _ in $(seq 10); do
  try=$(( 20000 + RANDOM % 20000 ))
  # Run as root, mosquitto would drop to its own user, who cannot read this run's 0700 folder.
  printf 'listener %s 127.0.0.1\nallow_anonymous false\npassword_file %s\npersistence false\nuser %s\n' \
    "$try" "$run_dir/mosquitto.passwd" "$(id -un)" >"$run_dir/mosquitto.conf"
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
export TESSALY_TEST_BROKER_PASSWORD=$broker_password

# The fake of the cloud service, with a TLS listener whose certificate comes from a CA made here.
tls=$run_dir/tls
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tessaly test CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr" >/dev/null 2>&1
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/san.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/san.ext" -out "$tls/server.pem" >/dev/null 2>&1
fake="$build/bin/tessaly-fake-service"
if [ -x "$fake" ]; then
  "$fake" --signing-key "$signing_key" --ready-file "$run_dir/fake.json" \
    --tls-cert "$tls/server.pem" --tls-key "$tls/server.key" >"$run_dir/fake.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$run_dir/fake.json" ] && break; sleep 0.05; done
  if ! [ -s "$run_dir/fake.json" ]; then
    echo "with-test-services: the service fake did not start" >&2
    cat "$run_dir/fake.log" >&2
    exit 1
  fi
  fake_port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$run_dir/fake.json")
  fake_tls_port=$(sed -n 's/.*"tls_port":\([0-9]*\).*/\1/p' "$run_dir/fake.json")
  cat >"$run_dir/service.json" <<JSON
{
  "base_url": "http://127.0.0.1:$fake_port",
  "signing_key": "$signing_key",
  "broker_host": "127.0.0.1",
  "broker_port": $port,
  "broker_password": "$broker_password",
  "update_base": "http://127.0.0.1:$fake_port/update",
  "pages": {"home": "http://127.0.0.1:$fake_port/home", "welcome": "http://127.0.0.1:$fake_port/welcome",
            "vault_help": "http://127.0.0.1:$fake_port/vault", "developer": "http://127.0.0.1:$fake_port/developer"},
  "ca_file": "$tls/ca.pem"
}
JSON
  export TESSALY_TEST_SERVICE_JSON=$run_dir/service.json
  export TESSALY_TEST_FAKE_TLS_URL=https://localhost:$fake_tls_port
else
  echo "with-test-services: $fake is not built; the service tests will be skipped" >&2
fi

# The command runs inside its own D-Bus session with a keyring of its own: a login keyring
# without a password (kept in gnome-keyring's plain format), set as the default collection.
export XDG_DATA_HOME=$run_dir/data
mkdir -p "$XDG_DATA_HOME/keyrings"
printf '[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n' \
  >"$XDG_DATA_HOME/keyrings/login.keyring"
printf 'login' >"$XDG_DATA_HOME/keyrings/default"
# The session runs in the background so that a signal reaches this script's traps at once; it
# keeps this script's standard input.
exec {stdin}<&0
dbus-run-session -- bash -c '
  gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
  exec "$@"' bash "$@" <&"$stdin" 2> >(grep -v "Failed to set fd limit" >&2) &
session=$!
status=0
wait "$session" || status=$?
exit "$status"

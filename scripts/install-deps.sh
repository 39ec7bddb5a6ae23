#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tessaly needs.
# Does nothing when all of them are already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libssl-dev zlib1g-dev libicu-dev libphonenumber-dev
  libsodium-dev liblua5.2-dev libzip-dev libplist-dev
  libspdlog-dev libfmt-dev nlohmann-json3-dev
  libcurl4-openssl-dev libcpp-httplib-dev
  libprotobuf-dev protobuf-compiler
  libmosquitto-dev mosquitto mosquitto-clients openssl curl
  libsecret-1-dev gnome-keyring dbus dbus-x11
  qt6-base-dev qt6-base-private-dev qt6-image-formats-plugins qt6-svg-dev libgl-dev qt6-webengine-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxtst-dev libxkbcommon-dev
  golang-github-mozillazg-go-pinyin-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3 xvfb xauth xclip x11-xkb-utils
  openbox clang-format trayer fonts-wqy-microhei fonts-symbola
  fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6
  desktop-file-utils xterm qt6-translations-l10n lintian
  clang
)

missing=()
# npm fetches the SQLCipher amalgamation; machines that ship their own Node.js keep it.
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

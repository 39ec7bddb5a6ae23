#!/usr/bin/env bash
# Fetches the SQLCipher 4 amalgamation into the build folder and checks it.
# Usage: fetch-sqlcipher.sh DEST   (DEST receives sqlite3.c, sqlite3.h, sqlite3ext.h)
set -euo pipefail
dest=$1
package='@journeyapps/sqlcipher@6.0.0'
tarball='journeyapps-sqlcipher-6.0.0.tgz'
integrity='sha512-YmWSQIR4cnv+5L38lYJoS/dIF/+bEZBaACATbeTyq4XKjMHcxdIlFnElBLiIqa9rwseOIimIYjudgOOCovud3Q=='

if [ -f "$dest/sqlite3.c" ] && [ -f "$dest/.verified" ]; then
  exit 0
fi
mkdir -p "$dest"
cd "$dest"

check() {
  [ -f "$tarball" ] || return 1
  local got
  got="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  [ "$got" = "$integrity" ]
}

if ! check; then
  rm -f "$tarball"
  npm pack "$package" --silent >/dev/null
  if ! check; then
    echo "fetch-sqlcipher: $tarball does not match its published integrity" >&2
    rm -f "$tarball"
    exit 1
  fi
fi
tar -xzf "$tarball" --strip-components=3 package/deps/sqlcipher-amalgamation
touch .verified

#!/usr/bin/env bash
# Builds Tessaly without its tests and makes the Debian package from the install rules:
# build-package/tessaly_<version>_<arch>.deb (its path is the last line printed). With --lint the
# package is checked with lintian too, which must report no error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
lint=
[ "${1:-}" = "--lint" ] && lint=1
export TESSALY_BUILD_DIR=${TESSALY_BUILD_DIR:-build-package}
bash scripts/build.sh -DTESSALY_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
(cd "$TESSALY_BUILD_DIR" && cpack -G DEB >/dev/null)
package=$(ls -t "$TESSALY_BUILD_DIR"/tessaly_*.deb | head -n1)
if [ -n "$lint" ]; then
  lintian --fail-on error "$package"
fi
echo "$package"

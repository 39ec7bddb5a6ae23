#!/usr/bin/env bash
# Checks a build folder's installation as a desktop meets it: installs into a temporary prefix,
# validates the desktop entry, checks that every file the program and the desktop look for is in
# place, starts the installed program under Xvfb (the shell's end-to-end test run against it: the
# icon embeds in the tray, a clip is pasted, the program quits), then makes the Debian package and
# has lintian check it (no error allowed). Usage: check-install.sh [build folder], default build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(cd "${1:-build}" && pwd)
prefix=$(mktemp -d /tmp/tessaly-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop-file-validate "$prefix/share/applications/tessaly.desktop"
for file in bin/tessaly share/tessaly/GettingStart.pdf share/tessaly/plugins.bundle \
            share/icons/hicolor/{16x16,32x32,48x48,128x128,256x256}/apps/tessaly.png \
            share/icons/hicolor/scalable/apps/tessaly.svg share/man/man1/tessaly.1.gz; do
  if ! [ -e "$prefix/$file" ]; then
    echo "check-install: $file is not installed" >&2
    exit 1
  fi
done
(cd "$build" && TESSALY_BUILD_DIR="$build" TESSALY_PROGRAM="$prefix/bin/tessaly" \
  bash "$root/scripts/with-test-services.sh" tests/shell_desktop_tests \
  --gtest_filter='DesktopEndToEndTest.TheIconTheMenuAClipPastedByHotKeyAndQuit')
(cd "$build" && cpack -G DEB >/dev/null)
lintian --fail-on error "$build"/tessaly_*.deb
echo "check-install: the installed program starts and the package is clean"

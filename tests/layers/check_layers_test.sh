#!/usr/bin/env bash
# The layer check passes on a copy of the sources and fails once one back edge is planted in it.
set -euo pipefail
source_root=$1
check=$source_root/scripts/check-layers.sh
copy=$(mktemp -d /tmp/tessaly-layers.XXXXXX)
trap 'rm -rf "$copy"' EXIT
for folder in core resources fts platform widgets store vault service capture sync plugins search app; do
  [[ -d $source_root/$folder ]] && cp -r "$source_root/$folder" "$copy/"
done

bash "$check" "$copy" >/dev/null || { echo "the unchanged sources fail the check"; exit 1; }

printf '#include "store/db/DBFetcher.h"\n' >>"$copy/core/Hash.cpp"
if output=$(bash "$check" "$copy" 2>&1); then
  echo "a back edge from core to the store passed the check"; exit 1
fi
grep -q 'core/Hash.cpp' <<<"$output" || { echo "the report does not name the file: $output"; exit 1; }

sed -i '$d' "$copy/core/Hash.cpp"
printf '#include <QWidget>\n' >>"$copy/store/history/HistoryModel.cpp"
if bash "$check" "$copy" >/dev/null 2>&1; then
  echo "widgets in the store passed the check"; exit 1
fi

sed -i '$d' "$copy/store/history/HistoryModel.cpp"
printf '#include <QWidget>\n' >>"$copy/search/KeyMan.cpp"
if bash "$check" "$copy" >/dev/null 2>&1; then
  echo "widgets in the search panel's logic (outside search/ui) passed the check"; exit 1
fi
echo "layer check: clean copy passes, planted back edges fail"

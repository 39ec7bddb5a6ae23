#!/usr/bin/env bash
# Checks that every `#include "folder/..."` of the program's sources follows the layer order:
# a folder may include only itself and the folders before it. Window code (a ui/ folder, the
# widget kit, the program's main) is the only code that may include the widget kit or Qt Widgets.
# Usage: scripts/check-layers.sh [ROOT]   (exit 1 and one line per back edge when any is found)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# Bottom to top. The store is one layer per concern.
layers=(core vault/crypto resources fts platform widgets
        store/paths store/db store/kv store/settings store/history store/files store/index store/desktop
        vault service vault/endpoints vault/ui service/ui capture sync plugins search app)

rank_of() {  # the rank of a path, by its longest matching layer folder; -1 when none
  local path=$1 best=-1 best_len=0 i
  for i in "${!layers[@]}"; do
    local layer=${layers[$i]}
    if [[ $path == "$layer" || $path == "$layer"/* ]] && (( ${#layer} > best_len )); then
      best=$i
      best_len=${#layer}
    fi
  done
  echo "$best"
}

is_window_code() {
  [[ $1 == widgets/* || $1 == */ui/* || $1 == app/main.cpp ]]
}

widget_headers='QtWidgets|QApplication|QWidget|QMainWindow|QDialog|QMenu|QAction|QSystemTrayIcon|QLabel|QPushButton|QLineEdit|QTextEdit|QTextBrowser|QScrollArea|QLayout|QBoxLayout|QHBoxLayout|QVBoxLayout|QGridLayout|QAbstractButton|QStyle|QGraphicsEffect|QGraphicsOpacityEffect|QWebEngineView'

failures=0
while IFS= read -r file; do
  from=$(rank_of "$file")
  (( from < 0 )) && continue
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || {
      if [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<($widget_headers)[\>/] ]] && ! is_window_code "$file"; then
        echo "$file: $line (widgets outside window code)"
        failures=$((failures + 1))
      fi
      continue
    }
    target=${BASH_REMATCH[1]}
    [[ $target == */* ]] || continue  # a header beside the file
    to=$(rank_of "$target")
    (( to < 0 )) && continue
    if (( to > from )); then
      echo "$file: $line (${layers[$to]} stands above ${layers[$from]})"
      failures=$((failures + 1))
    elif [[ ${layers[$to]} == widgets && ${layers[$from]} != widgets ]] && ! is_window_code "$file"; then
      echo "$file: $line (the widget kit outside window code)"
      failures=$((failures + 1))
    fi
  done < "$file"
done < <(for layer in "${layers[@]}"; do
             [[ -d $layer ]] && find "$layer" -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \)
           done | sort -u)

if (( failures > 0 )); then
  echo "check-layers: $failures include(s) against the layer order" >&2
  exit 1
fi
echo "check-layers: every include follows the layer order"

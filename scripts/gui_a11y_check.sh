#!/usr/bin/env bash
# The window driven through the accessibility bus in an isolated desktop session (Xvfb, D-Bus,
# AT-SPI, a window manager, stubbed openers): fields found by their labels, a disk search of a small
# folder, the results read as a table, the folder tree's pop-up, the File menu, all at 1024 x 700.
#   bash scripts/gui_a11y_check.sh [SHOTS_DIR]     (screenshots; default gui_a11y/ in the project root)
# Needs the session tools of ../shared/gui (beside the project).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
shots=${1:-$root/gui_a11y}
mkdir -p "$shots"
session=$root/../shared/gui/gui_session.sh
[ -f "$session" ] || { echo "gui_a11y_check: $session not found" >&2; exit 1; }
bash scripts/setup.sh
bash scripts/build.sh build-gui-release -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF -DLODEXA_GUI=ON >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree/music/rock" "$tree/music/jazz" "$tree/docs/old"
for i in 1 2 3 4 5 6; do head -c $((i * 700)) /dev/zero >"$tree/music/rock/track $i.mp3"; done
echo notes >"$tree/music/jazz/notes.txt"
echo plan >"$tree/docs/plan.txt"
echo old >"$tree/docs/old/report 2019.txt"
mkdir -p "$tree/photos"
for c in red green blue orange purple; do convert -size 640x400 "gradient:$c-white" "$tree/photos/$c.jpg"; done
bash "$session" --timeout 300 -- /usr/bin/python3 "$root/scripts/gui_a11y_check.py" \
  "$root/build-gui-release/src/gui/lodexa" "$tree" "$shots"

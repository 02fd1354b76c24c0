#!/usr/bin/env bash
# Checks the window the way a person would: starts lodexa on a virtual display (Xvfb), types the
# criteria with xdotool, runs a disk search of a small temporary folder and saves a screenshot.
#   bash scripts/gui_check.sh [SCREENSHOT.png]     (default: gui_check.png in the project root)
# Exit status 0 when the window showed the search's results.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/gui_check.png}
case $out in /*) ;; *) out=$root/$out ;; esac
bash scripts/setup.sh
# Its own build folder, so that the window is built whatever other folders were configured with.
bash scripts/build.sh build-gui-release -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF -DLODEXA_GUI=ON >/dev/null
app=$root/build-gui-release/src/gui/lodexa
[ -x "$app" ] || { echo "gui_check: $app was not built (is qt6-base-dev installed?)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A small tree to search: a few folders, odd names included.
tree=$work/tree
mkdir -p "$tree/music/rock" "$tree/music/jazz" "$tree/docs/old" "$tree/photos 2024"
for i in 1 2 3 4 5 6; do head -c $((i * 700)) /dev/zero >"$tree/music/rock/track $i.mp3"; done
for i in 1 2 3; do head -c 4200 /dev/zero >"$tree/music/jazz/take-$i.mp3"; done
echo notes >"$tree/music/jazz/notes.txt"
echo plan >"$tree/docs/plan.txt"
echo old >"$tree/docs/old/report 2019.txt"
echo x >"$tree/photos 2024/-leading dash.txt"
echo y >"$tree/docs/semi;colon|bar.txt"

# A free display number.
display=""
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "gui_check: no free display number" >&2; exit 1; }
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$app" >"$work/lodexa.log" 2>&1 &
app_pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Lodexa' | head -1)
xdotool windowfocus --sync "$win"
sleep 0.5

# Filename (Ctrl+1) and Directory (Ctrl+2), then Enter in the directory field starts the search.
xdotool key --window "$win" ctrl+1 ctrl+a
xdotool type --window "$win" --delay 20 '*.mp3;*.txt'
xdotool key --window "$win" ctrl+2 ctrl+a
xdotool type --window "$win" --delay 10 "$tree"
xdotool key --window "$win" Return

title=""
for _ in $(seq 100); do
  title=$(xdotool getwindowname "$win" 2>/dev/null || true)
  case $title in *"Disk results: "*) break ;; esac
  sleep 0.1
done
sleep 1
# Narrow the list with the results filter (Ctrl+5) to show the live filter.
xdotool key --window "$win" ctrl+5
xdotool type --window "$win" --delay 20 'mp3 -take'
sleep 1
import -window root "$out"
echo "gui_check: window title: $title"
echo "gui_check: screenshot: $out"
case $title in
  *"Disk results: $tree"*) exit 0 ;;
  *) echo "gui_check: the search did not run (title: $title)" >&2; exit 1 ;;
esac

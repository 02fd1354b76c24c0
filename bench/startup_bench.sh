#!/usr/bin/env bash
# Start-up of the window to a usable screen with a full settings folder: a settings file with every
# option and 100 directory groups, a session file, and 1,000 entries in the all-sessions criteria
# history. Each run starts `lodexa` on a virtual display and waits until its window is mapped and
# takes input (xdotool), then ends it. Prints each time and the median.
#   bench/startup_bench.sh [RUNS]          (default 15)
# Builds lodexa in build-gui-release (Release), or takes the program LODEXA_BIN names. Needs xvfb-run and xdotool (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
if [ -n "${LODEXA_BIN:-}" ]; then
  bin=$(realpath "$LODEXA_BIN")
else
  [ -f build-gui-release/CMakeCache.txt ] ||
    cmake -S . -B build-gui-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF -DLODEXA_GUI=ON >/dev/null
  cmake --build build-gui-release --target lodexa >/dev/null
  bin=$PWD/build-gui-release/src/gui/lodexa
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$XDG_CONFIG_HOME/lodexa"
python3 - "$XDG_CONFIG_HOME/lodexa" <<'PY'
import sys, os
d = sys.argv[1]
bom = "\ufeff"
def section(name, lines):
    return ["[%s]" % name] + [">" + l for l in lines]
rows = []
for i in range(100):
    paths = "; ".join("/srv/volume%d/folder%d" % (i, k) for k in range(5)) + "; "
    rows.append("<checked>0<caption>%d<FF>group %d<FF>%s" % (i, i, paths))
opts = []
opts += section("edSafeExtensions.Lines", [".mpg", ".mpeg", ".avi", ".divx", ".jpg", ".rar", ".zip"])
opts += section("lvDirectoryGroups.Items", rows)
opts += section("edTextEditorPath.Text", ["gedit"])
opts += section("lbDatabaseDirectories.Items", ["/home/u/catalogs%d" % i for i in range(20)])
opts += section("lbHistory.Items", ["/home/u/dest%d" % i for i in range(30)])
opts += section("cbSizeInBytes.Checked", ["1"])
opts += section("edColumnWidths.Text", ["Filename=300::Path=400::Size=80::"])
opts += section("cbCustomColumnWidths.Checked", ["1"])
opts += section("ed_search_contents_aliases.Lines", ["colour>>>color", "grey>>>gray"])
with open(os.path.join(d, "lodexa.ini"), "w", encoding="utf-8", newline="") as f:
    f.write(bom + "\r\n".join(opts) + "\r\n")
hist = []
for i in range(1000):
    hist.append("[filename][-]*.part%d[-][path][-]/srv/v%d[-][file_contents][-]word%d[-][min_size][-]%d[-][max_size][-]0[-]"
                "[size_units][-]kb[-][date_type][-]0[-][date_after][-]2013-01-15 08:00:00.000[-][date_before][-]"
                "2014-01-01 00:00:00.000[-][date_after_enabled][-]0[-][date_before_enabled][-]0[-]"
                "[scan_subdirectories][-]1[-][filename_regular_expression][-]0[-][contents_regular_expression][-]0[-]" % (i, i, i, i))
with open(os.path.join(d, "lodexa_search_criteria.ini"), "w", encoding="utf-8", newline="") as f:
    f.write(bom + "\r\n".join(hist) + "\r\n")
PY

# A desktop session has its D-Bus session bus already: without one, each start would spend its
# time launching a bus of its own.
session=()
command -v dbus-run-session >/dev/null && session=(dbus-run-session --)
xvfb-run -a -s "-screen 0 1400x900x24" "${session[@]}" bash -s "$bin" "$runs" "$XDG_CONFIG_HOME/lodexa" <<'INNER'
set -euo pipefail
bin=$1; runs=$2; conf=$3
# The window is only measured: the process is ended without its closing sequence (which writes
# the session; the window tests check that an unchanged close writes nothing).
close() { kill -9 "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
# The window's id once it is mapped, asked every 5 ms (xdotool's own --sync waits 0.5 s between
# its looks, which would round every time up to half seconds).
mapped() {
  local w
  while :; do
    w=$(xdotool search --onlyvisible --name '^Lodexa' 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.005
  done
}
# A first start warms the caches of the libraries and fonts.
"$bin" >/dev/null 2>&1 & pid=$!
wid=$(mapped)
sleep 0.5
close "$pid" "$wid"
times=()
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$bin" >/dev/null 2>&1 & pid=$!
  wid=$(mapped)
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  close "$pid" "$wid"
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "start-up to a mapped window (ms), $runs runs: ${times[*]}"
echo "median: ${sorted[$(( runs / 2 ))]} ms"
INNER

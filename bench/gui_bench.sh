#!/usr/bin/env bash
# The window's speed figures: the longest gap between two 50 ms monitor ticks while the window
# searches the reference corpus, and the times of a refine run, a results-filter rebuild and a sort
# by Filename over 1,000,000 entries (with painting while scrolling with the rows' icons and the
# memory per row), the window's contents search of the corpus, a contents search that fills the Log
# page, and the thumbnails of 1,000 selected photos (empty cache, then filled).
#   bench/gui_bench.sh [CORPUS_TREE]     (default /tmp/lodexa-bench/corpus/tree)
#   LOG_DIR=...                          the folder of the Log page run (default /usr/share)
#   THUMBS=N                             photos of the thumbnails run (default 1000; 0 skips it)
# Builds lodexa_gui_bench in build-gui-release (Release). Runs on a virtual display (Xvfb) when
# xvfb-run is there, else on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-/tmp/lodexa-bench/corpus/tree}
[ -f build-gui-release/CMakeCache.txt ] ||
  cmake -S . -B build-gui-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF -DLODEXA_GUI=ON >/dev/null
cmake --build build-gui-release --target lodexa_gui_bench >/dev/null
bench=build-gui-release/src/gui/lodexa_gui_bench
run() {
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1400x900x24" "$bench" "$@"
  else
    QT_QPA_PLATFORM=offscreen "$bench" "$@"
  fi
}
if [ -d "$tree" ]; then
  # Warm the cache first, as the search benchmarks do.
  build-release/lodexa-cli path="$tree" o=/dev/null >/dev/null 2>&1 || find "$tree" >/dev/null
  run monitor "$tree"
  # The window's contents search of the whole corpus (any case, then case sensitive); the counts
  # are the manifest's for needle2718.
  run contents "$tree" needle2718
  run contents "$tree" needle2718 case
else
  echo "gui_bench: no corpus at $tree (bench/README.md says how to make it); monitor part skipped" >&2
fi
run million "${ENTRIES:-1000000}"
# A contents search of a system folder with binary files skipped: tens of thousands of "skipping
# binary file" lines reach the Log page. Targets: the longest gap between two monitor ticks under
# 100 ms, and the Log page shown (both times) in under 100 ms.
log_dir=${LOG_DIR:-/usr/share}
if [ -d "$log_dir" ]; then
  run log "$log_dir" "copyright notice"
else
  echo "gui_bench: no folder $log_dir; Log page run skipped" >&2
fi
# Thumbnails: N photos made in a temporary folder (removed afterwards; the thumbnail cache is a
# temporary folder too), all selected. Targets: the first screen of tiles painted soon after the
# round starts, and the longest gap of the window thread's event loop under 100 ms.
thumbs=${THUMBS:-1000}
if [ "$thumbs" -gt 0 ]; then
  run thumbs "$thumbs"
fi

#!/usr/bin/env bash
# Copy of 10,000 small files in 100 folders with "Retain structure" through the file commands (GIO,
# each file written under a temporary name and renamed into place), next to `cp -r` of the same
# tree, on the same file system, page cache warm. Medians of RUNS runs (default 5).
#   bench/fileops_bench.sh [WORK_DIR]      (default /tmp/lodexa-bench/fileops)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
WORK=${1:-/tmp/lodexa-bench/fileops}
RUNS=${RUNS:-5}
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release-bench}
[ -f "$BUILD_DIR/CMakeCache.txt" ] ||
  cmake -S "$PROJECT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLODEXA_BENCH=ON -DLODEXA_TESTS=OFF \
    -DLODEXA_GUI=OFF >/dev/null
cmake --build "$BUILD_DIR" --target fileops_bench >/dev/null
bench=$BUILD_DIR/fileops_bench

src=$WORK/src
if [ ! -d "$src" ]; then
  mkdir -p "$src"
  python3 - "$src" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, f"folder{d:03}")
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, f"file{f:03}.txt"), "wb") as out:
            out.write(os.urandom(512 + 37 * f))
PY
fi
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
lodexa=() cp_times=()
for i in $(seq "$RUNS"); do
  rm -rf "$WORK/dst_l" "$WORK/dst_c"
  sync
  t=$("$bench" copy "$src" "$WORK/dst_l" | sed -E 's/.* in ([0-9.]+) s.*/\1/')
  lodexa+=("$t")
  t0=$(date +%s.%N)
  cp -r "$src" "$WORK/dst_c"
  t1=$(date +%s.%N)
  cp_times+=("$(echo "$t1 - $t0" | bc -l)")
done
# Both copies hold the same files.
diff -r "$src" "$WORK/dst_l/" >/dev/null && echo "contents identical to the source"
ml=$(printf '%s\n' "${lodexa[@]}" | median)
mc=$(printf '%s\n' "${cp_times[@]}" | median)
printf 'copy of 10,000 files keeping folders: lodexa %.3f s, cp -r %.3f s, ratio %.2f (median of %d)\n' \
  "$ml" "$mc" "$(echo "$ml / $mc" | bc -l)" "$RUNS"

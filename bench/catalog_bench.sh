#!/usr/bin/env bash
# Catalog database timings, measured in one run next to pigz and grep on the same records:
#   load of the compressed 1,000,000-record database       vs  pigz -dz of its zlib stream
#   catalog query for a plain word (lodexa-cli, CLI start    vs  pigz -dz | grep -c WORD
#     and output included)
#   compressed save (in process) / plain save               vs  pigz -1 -z -p1 of its text
#   peak memory of a load, bytes per record
#
# usage: bench/catalog_bench.sh [WORK_DIR]
#   WORK_DIR  default /tmp/lodexa-bench/catdb: the databases made from the reference records
# env:
#   LODEXA_BUILD_DIR=dir   Release build with -DLODEXA_BENCH=ON (default PROJECT/build-release-bench;
#                          configured and built when missing)
#   LODEXA_CATALOG=dir     the reference records (make_catalog.py output; default /tmp/lodexa-bench/catalog)
#   LODEXA_SHARED_BENCH=d  folder of make_catalog.py (default PROJECT/../shared/bench)
#   RUNS=5                 timed runs per command (hyperfine, one warm-up run each)
#   WORD=needle2718        the word searched for
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
SHARED=${LODEXA_SHARED_BENCH:-$PROJECT/../shared/bench}
CATD=${LODEXA_CATALOG:-/tmp/lodexa-bench/catalog}
WORK=${1:-/tmp/lodexa-bench/catdb}
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release-bench}
RUNS=${RUNS:-5}
WORD=${WORD:-needle2718}
export LC_ALL=C.UTF-8

for t in hyperfine pigz grep python3 /usr/bin/time; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (bash scripts/setup.sh installs it)" >&2; exit 2; }
done
case "$WORK" in *"'"*|*" "*) echo "work folder must not contain quotes or spaces: $WORK" >&2; exit 2;; esac

# ---------------------------------------------------------------- binaries
if [ ! -x "$BUILD_DIR/catalog_bench" ] || [ ! -x "$BUILD_DIR/lodexa-cli" ] || [ "${LODEXA_REBUILD:-0}" = 1 ]; then
  [ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$PROJECT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLODEXA_TESTS=OFF -DLODEXA_GUI=OFF -DLODEXA_BENCH=ON >&2
  cmake --build "$BUILD_DIR" --target lodexa-cli catalog_bench >&2
fi
CLI=$BUILD_DIR/lodexa-cli
BENCH=$BUILD_DIR/catalog_bench

# ---------------------------------------------------------------- data
if [ ! -f "$CATD/catalog.txt" ]; then
  [ -f "$SHARED/make_catalog.py" ] || { echo "make_catalog.py not found in $SHARED" >&2; exit 2; }
  python3 "$SHARED/make_catalog.py" "$CATD" >&2
fi
mkdir -p "$WORK"
DB=$WORK/bench.lodexa_catalog
PLAIN=$WORK/bench_plain.lodexa_catalog
if [ ! -f "$DB" ] || [ ! -f "$PLAIN" ] || [ "$CATD/catalog.txt" -nt "$DB" ]; then
  echo "# making the databases from $CATD/catalog.txt" >&2
  "$BENCH" convert "$CATD/catalog.txt" "$WORK/bench" >&2
fi
# The compressed body of the database: a plain zlib stream after the bytes 00 00 01.
python3 - "$DB" "$WORK/body.zlib" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
at = data.index(b'\x00\x00\x01')
open(sys.argv[2], 'wb').write(data[at + 3:])
EOF
RECORDS=$("$BENCH" load "$DB" | sed -n 's/.* records \([0-9]*\) .*/\1/p')
echo "# catalog_bench.sh: $RECORDS records; $(wc -c <"$DB") bytes compressed, $(wc -c <"$PLAIN") bytes plain;" \
     "$(nproc) cpus; load average $(cut -d' ' -f1 /proc/loadavg)"

# ---------------------------------------------------------------- one run
JSON=$WORK/hyperfine.json
hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$JSON" --style none \
  -n "pigz -dz" "sh -c 'pigz -dz < $WORK/body.zlib > /dev/null'" \
  -n "load (catalog_bench load)" "$BENCH load $DB" \
  -n "load (lodexa-cli catalog_info)" "sh -c '$CLI catalog_info=$DB > /dev/null'" \
  -n "pigz -dz | grep -c" "sh -c 'pigz -dz < $WORK/body.zlib | grep -c $WORD > /dev/null'" \
  -n "query (lodexa-cli fn=$WORD)" "sh -c '$CLI fn=$WORD path=$DB > /dev/null'" \
  -n "query plain file" "sh -c '$CLI fn=$WORD path=$PLAIN > /dev/null'" \
  -n "pigz -1 -z -p1" "sh -c 'pigz -1 -z -p1 < $PLAIN > /dev/null'" \
  >/dev/null 2>&1 || { echo "hyperfine failed" >&2; exit 1; }

# Saves are timed in process (the load before them is not counted).
SAVEZ=$("$BENCH" save "$DB" "$WORK/out.lodexa_catalog" zlib "$RUNS" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
SAVEP=$("$BENCH" save "$DB" "$WORK/out_plain.lodexa_catalog" plain "$RUNS" | awk '{print $2}' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
rm -f "$WORK/out.lodexa_catalog" "$WORK/out_plain.lodexa_catalog"
PEAK_LINE=$("$BENCH" load "$DB")
CLI_RSS_KB=$( { /usr/bin/time -f '%M' "$CLI" "catalog_info=$DB" >/dev/null; } 2>&1 | tail -1)
HITS=$("$CLI" "fn=$WORD" "path=$DB" | wc -l)
GREP_HITS=$(pigz -dz < "$WORK/body.zlib" | grep -c "$WORD")
GREP_HITS_I=$(pigz -dz < "$WORK/body.zlib" | grep -ci "$WORD")

python3 - "$JSON" "$SAVEZ" "$SAVEP" "$RECORDS" "$CLI_RSS_KB" "$PEAK_LINE" <<'EOF'
import json, sys
res = {r['command']: r for r in json.load(open(sys.argv[1]))['results']}
med = {k: v['median'] for k, v in res.items()}
savez, savep, records, rss_kb = float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
peak = dict(zip(sys.argv[6].split()[0::2], sys.argv[6].split()[1::2]))
for k, v in med.items():
    print(f"{k:38s} median {v:7.3f} s  (min {res[k]['min']:.3f}, max {res[k]['max']:.3f})")
print(f"{'save compressed (in process)':38s} median {savez:7.3f} s")
print(f"{'save plain (in process)':38s} median {savep:7.3f} s")
q = [k for k in med if k.startswith('query (')][0]
print("# ratios (target)")
print(f"load / pigz -dz                        {med['load (catalog_bench load)'] / med['pigz -dz']:.2f}   (<= 1.5)")
print(f"load via lodexa-cli / pigz -dz         {med['load (lodexa-cli catalog_info)'] / med['pigz -dz']:.2f}")
print(f"query / pigz -dz | grep -c             {med[q] / med['pigz -dz | grep -c']:.2f}   (<= 1.5)")
print(f"compressed save / pigz -1 -z -p1       {savez / med['pigz -1 -z -p1']:.2f}   (<= 2)")
print("# memory of a load")
per = (int(peak['peak']) - int(peak['rss_before'])) / records
print(f"in process: peak {int(peak['peak']) / 1e6:.1f} MB, {per:.1f} bytes per record (aim < 150)")
print(f"lodexa-cli catalog_info: max RSS {rss_kb / 1024:.1f} MB, {rss_kb * 1024 / records:.1f} bytes per record")
EOF
echo "# hits: lodexa-cli $HITS (ASCII case ignored), grep -c $GREP_HITS, grep -ci $GREP_HITS_I"

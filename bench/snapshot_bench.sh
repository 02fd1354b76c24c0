#!/usr/bin/env bash
# Snapshot timings of lodexa-cli on the reference corpus, in one run:
#   a. taking a snapshot of the tree   vs  find ROOT -printf ... | pigz -1 -z  (time and file size)
#   b. searching the snapshot for *.txt vs  the live search of the tree for *.txt
# and a check that the snapshot gives the same entries as the live search (fn=*.txt and every
# entry), compared as sets of full paths with their sizes.
#
# usage: bench/snapshot_bench.sh [ROOT]
#   ROOT   default /tmp/lodexa-bench/corpus/tree (made by ../shared/bench/make_corpus.sh)
# env:
#   LODEXA_CLI=path        binary to time (default: PROJECT/build-release/lodexa-cli, configured
#                          and built in Release when missing)
#   LODEXA_BUILD_DIR=dir   build folder used when LODEXA_CLI is not set (default PROJECT/build-release)
#   RUNS=5                 timed runs per command (hyperfine), after one warm-up run
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
ROOT=${1:-/tmp/lodexa-bench/corpus/tree}
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release}
RUNS=${RUNS:-5}
export LC_ALL=C

for t in hyperfine /usr/bin/time find pigz python3; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 2; }
done
[ -d "$ROOT" ] || { echo "not a folder: $ROOT (make the corpus with ../shared/bench/make_corpus.sh)" >&2; exit 2; }
ROOT=$(cd "$ROOT" && pwd)
case "$ROOT" in *"'"*|*" "*|*";"*|*"|"*) echo "ROOT must not contain quotes, spaces, ';' or '|': $ROOT" >&2; exit 2;; esac

. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "$BUILD_DIR")

WORK=$(mktemp -d /tmp/lodexa-snapshot-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/snaps" "$WORK/once"

# find's listing with what a snapshot line holds: path, size, change and modification times as
# date texts, mode; and the cheapest form of the same (times as seconds since 1970).
FIND_CMD="find '$ROOT' ! -type l -printf '%p|%s|%C+|%T+|%m\n' | pigz -1 -z > '$WORK/find.zz'"
FIND_EPOCH_CMD="find '$ROOT' ! -type l -printf '%p|%s|%C@|%T@|%m\n' | pigz -1 -z > '$WORK/find-epoch.zz'"
SNAP_CMD="'$CLI' snapshot='$ROOT' snapshots_dir='$WORK/snaps' >/dev/null 2>&1"

echo "# lodexa-cli: $CLI"
echo "# root: $ROOT ($(find "$ROOT" -type f -printf . | wc -c) files, $(find "$ROOT" -mindepth 1 -type d -printf . | wc -c) folders)"
echo "# cores: $(nproc)"

# ---------------------------------------------------------------- a. taking the snapshot
SNAP=$("$CLI" snapshot="$ROOT" snapshots_dir="$WORK/once" 2>/dev/null)
[ -f "$SNAP" ] || { echo "lodexa-cli did not write a snapshot" >&2; exit 1; }
eval "$FIND_CMD"
eval "$FIND_EPOCH_CMD"
hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/a.json" \
  --prepare "rm -f '$WORK'/snaps/*" -n "lodexa-cli snapshot" "bash -c \"$SNAP_CMD\"" \
  -n "find -printf | pigz -1 -z" "bash -c \"$FIND_CMD\"" \
  -n "find -printf epoch | pigz -1 -z" "bash -c \"$FIND_EPOCH_CMD\"" >"$WORK/a.txt" 2>&1 ||
  { cat "$WORK/a.txt" >&2; exit 1; }
/usr/bin/time -f %M -o "$WORK/rss" "$CLI" snapshot="$ROOT" snapshots_dir="$WORK/snaps" >/dev/null 2>&1
RSS=$(tail -1 "$WORK/rss")

# ---------------------------------------------------------------- b. searching it
hyperfine -N -w 1 -r "$RUNS" --export-json "$WORK/b.json" \
  -n "search snapshot *.txt" "bash -c \"'$CLI' fn='*.txt' path='$SNAP' >/dev/null\"" \
  -n "live search *.txt" "bash -c \"'$CLI' fn='*.txt' path='$ROOT' >/dev/null\"" >"$WORK/b.txt" 2>&1 ||
  { cat "$WORK/b.txt" >&2; exit 1; }

python3 - "$WORK" "$SNAP" "$RSS" <<'EOF'
import json, os, sys
work, snap, rss = sys.argv[1], sys.argv[2], int(sys.argv[3])
def med(name):
    r = json.load(open(os.path.join(work, name)))["results"]
    return {x["command"]: x["median"] for x in r}
a, b = med("a.json"), med("b.json")
ssize, fsize = os.path.getsize(snap), os.path.getsize(os.path.join(work, "find.zz"))
esize = os.path.getsize(os.path.join(work, "find-epoch.zz"))
print("a. take a snapshot (median of runs)")
print("   lodexa-cli snapshot          %7.3f s   file %10d bytes   peak RSS %d KB" % (a["lodexa-cli snapshot"], ssize, rss))
print("   find -printf | pigz -1 -z    %7.3f s   file %10d bytes" % (a["find -printf | pigz -1 -z"], fsize))
print("   find -printf epoch | pigz    %7.3f s   file %10d bytes" % (a["find -printf epoch | pigz -1 -z"], esize))
print("   ratio time %.2f x (epoch form: %.2f x), size %.2f x (epoch form: %.2f x)" % (
    a["lodexa-cli snapshot"] / a["find -printf | pigz -1 -z"],
    a["lodexa-cli snapshot"] / a["find -printf epoch | pigz -1 -z"], ssize / fsize, ssize / esize))
print("b. search for *.txt (median of runs)")
print("   snapshot                     %7.3f s" % b["search snapshot *.txt"])
print("   live tree                    %7.3f s" % b["live search *.txt"])
print("   ratio %.2f x" % (b["search snapshot *.txt"] / b["live search *.txt"]))
EOF

# ---------------------------------------------------------------- c. same entries
status=0
for fn in '*.txt' ''; do
  "$CLI" fn="$fn" path="$ROOT" | cut -f1,2 | sort >"$WORK/live" || true
  "$CLI" fn="$fn" path="$SNAP" | cut -f1,2 | sort >"$WORK/snap" || true
  if cmp -s "$WORK/live" "$WORK/snap"; then
    echo "c. fn='$fn': $(wc -l <"$WORK/live") entries, snapshot and live search EQUAL (paths and sizes)"
  else
    echo "c. fn='$fn': snapshot and live search DIFFER:"; diff "$WORK/live" "$WORK/snap" | head -10
    status=1
  fi
done
exit $status

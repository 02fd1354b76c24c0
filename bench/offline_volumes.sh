#!/usr/bin/env bash
# Offline volumes: name queries of lodexa-cli on a snapshot and on a 1,000,000-record catalog
# database, each timed alternately with plocate on a plocate database built from the same full
# paths, in one hyperfine run per pair. Prints medians, ratios (lodexa / plocate) and peak RSS.
#
# usage: bench/offline_volumes.sh [ROOT] [CATALOG_DIR]
#   ROOT         tree to snapshot (default /tmp/lodexa-bench/corpus/tree, ../shared/bench/make_corpus.sh)
#   CATALOG_DIR  folder of make_catalog.py's catalog.txt (default /tmp/lodexa-bench/catalog; made
#                by ../shared/bench/make_catalog.py when missing)
# env:
#   LODEXA_CLI=path   binary to time (default PROJECT/build-release/lodexa-cli, built in Release
#                     when missing; LODEXA_BUILD_DIR moves it)
#   RUNS=10           timed runs per command, after one warm-up run
#   WORDS="budget needle2718 .txt zzqqxx"   the words asked (the catalog pairs ask needle2718
#                     instead of budget, the corpus' planted word)
#
# What is timed (warm cache; the name index of each list file is built once before the runs, as
# the first query after a snapshot or catalog is written would):
#   lodexa-cli fn=WORD path=FILE                vs  plocate -i -d DB WORD
# both print every hit (lodexa-cli a results line with size and two times, plocate the path);
# output goes to /dev/null. Counts are compared: lodexa-cli lists the entries whose name holds
# the word, plocate -i the paths that hold it anywhere, so plocate's hits are filtered to those
# whose last component holds it.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
ROOT=${1:-/tmp/lodexa-bench/corpus/tree}
CATD=${2:-/tmp/lodexa-bench/catalog}
RUNS=${RUNS:-10}
WORDS=${WORDS:-"budget .txt zzqqxx"}
export LC_ALL=C.UTF-8

for t in hyperfine /usr/bin/time plocate plocate-build updatedb python3; do
  command -v "$t" >/dev/null || { echo "missing tool: $t (apt-get install plocate hyperfine time)" >&2; exit 2; }
done
[ -d "$ROOT" ] || { echo "not a folder: $ROOT (make the corpus with ../shared/bench/make_corpus.sh)" >&2; exit 2; }
ROOT=$(cd "$ROOT" && pwd)
[ -f "$CATD/catalog.txt" ] || "$PROJECT/../shared/bench/make_catalog.py" "$CATD" >/dev/null

. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "${LODEXA_BUILD_DIR:-$PROJECT/build-release}")

WORK=$(mktemp -d /tmp/lodexa-offline-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/snaps" "$WORK/cache"
# The name indexes go to a cache folder of this run.
export XDG_CACHE_HOME=$WORK/cache

echo "# offline_volumes.sh $(date -u +%FT%TZ) $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# lodexa-cli: $CLI | $(plocate --version | head -1)"

# ---- the snapshot and its plocate database (same tree)
SNAP=$("$CLI" snapshot="$ROOT" snapshots_dir="$WORK/snaps" 2>/dev/null)
[ -f "$SNAP" ] || { echo "lodexa-cli did not write a snapshot" >&2; exit 1; }
updatedb -l 0 --prunepaths '' --prunenames '' --prune-bind-mounts no -U "$ROOT" -o "$WORK/tree.plocate.db"

# ---- the catalog as a compressed catalog database, and the same full paths for plocate
python3 "$HERE/catalog_to_db.py" "$CATD/catalog.txt" "$WORK/big.lodexa_catalog" "$WORK/catalog.paths"
# -l no: the catalog's folders are not on this machine; plocate must not test them.
plocate-build -l no -p "$WORK/catalog.paths" "$WORK/catalog.plocate.db"
CAT=$WORK/big.lodexa_catalog

# The first query of each file builds its index (timed once, for the record).
for f in "$SNAP" "$CAT"; do
  /usr/bin/time -f "%e s %M KB" -o "$WORK/first" "$CLI" fn=zzqqxx path="$f" >/dev/null 2>&1 || true
  echo "# first query (builds the index) of $(basename "$f"): $(tail -1 "$WORK/first")"
done
echo "# index files: $(du -sh "$WORK/cache" | cut -f1) ($(ls "$WORK/cache/lodexa/index" | wc -l) files)"

# The floor: lodexa-cli answering from an empty snapshot (starting the program, reading the
# arguments, opening an index, writing the results header) against plocate on an empty database.
printf '|s|\r\n|files.v2|\r\n' >"$WORK/empty.snapshot"
mkdir -p "$WORK/emptytree"
updatedb -l 0 --prunepaths '' --prunenames '' --prune-bind-mounts no -U "$WORK/emptytree" -o "$WORK/empty.plocate.db"
"$CLI" fn=zzqqxx path="$WORK/empty.snapshot" >/dev/null 2>&1 || true

pair() {  # pair ID LIST DB WORD
  local id=$1 list=$2 db=$3 word=$4
  hyperfine -N -i --style none --warmup 1 --runs "$RUNS" --export-json "$WORK/$id.json" \
    -n lodexa "$CLI fn=$word path=$list" -n plocate "plocate -i -d $db $word" >"$WORK/$id.log" 2>&1 ||
    { echo "$id FAILED: $(tail -3 "$WORK/$id.log")"; return 0; }
  /usr/bin/time -f %M -o "$WORK/$id.rss" "$CLI" fn="$word" path="$list" >"$WORK/$id.out" 2>/dev/null || true
  /usr/bin/time -f %M -o "$WORK/$id.prss" plocate -i -d "$db" "$word" >"$WORK/$id.pout" 2>/dev/null || true
  python3 - "$WORK" "$id" "$word" "$(basename "$list")" <<'PY'
import json, os, sys
work, id_, word, listname = sys.argv[1:5]
r = {x["command"]: x for x in json.load(open(os.path.join(work, id_ + ".json")))["results"]}
lo, pl = r["lodexa"], r["plocate"]
rss = int(open(os.path.join(work, id_ + ".rss")).read().split()[-1])
prss = int(open(os.path.join(work, id_ + ".prss")).read().split()[-1])
# lodexa-cli lists entries whose name holds the word; plocate -i paths that hold it anywhere.
hits = [l for l in open(os.path.join(work, id_ + ".out"), encoding="utf-8", errors="replace") if "\t" in l]
ploc = [l.rstrip("\n") for l in open(os.path.join(work, id_ + ".pout"), encoding="utf-8", errors="replace")]
pname = sum(1 for p in ploc if word.lower() in p.rsplit("/", 1)[-1].lower())
print("%-4s %-22s %-12s lodexa %7.4f s (%.4f-%.4f) peak %6.1f MiB | plocate -i %7.4f s peak %6.1f MiB | ratio %5.2f x | hits %d, plocate name hits %d%s"
      % (id_, listname[:22], word, lo["median"], lo["min"], lo["max"], rss / 1024, pl["median"], prss / 1024,
         lo["median"] / pl["median"], len(hits), pname, "" if len(hits) == pname else "  (counts differ)"))
PY
}

pair f0 "$WORK/empty.snapshot" "$WORK/empty.plocate.db" zzqqxx
n=0
for w in $WORDS; do
  n=$((n + 1))
  pair "s$n" "$SNAP" "$WORK/tree.plocate.db" "$w"
done
n=0
for w in $(echo "$WORDS" | sed 's/budget/needle2718/'); do
  n=$((n + 1))
  pair "c$n" "$CAT" "$WORK/catalog.plocate.db" "$w"
done

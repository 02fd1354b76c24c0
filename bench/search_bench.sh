#!/usr/bin/env bash
# Disk search timings of lodexa-cli next to find and fd, measured in one run on the
# reference corpus (../shared/bench, relative to the project root).
#
# usage: [MODE=names|contents] bench/search_bench.sh [CORPUS_DEST]
#   MODE=contents times the contents search next to grep and rg (peers.sh section c)
#   CORPUS_DEST  default /tmp/lodexa-bench/corpus (the corpus root is CORPUS_DEST/tree;
#                made with make_corpus.sh when missing)
# env:
#   LODEXA_CLI=path        binary to time (default: PROJECT/build-release/lodexa-cli,
#                          configured and built in Release when missing)
#   LODEXA_BUILD_DIR=dir   build folder used when LODEXA_CLI is not set
#                          (default PROJECT/build-release)
#   LODEXA_REBUILD=1       run "cmake --build" even when the binary exists
#   LODEXA_SHARED_BENCH=d  folder of make_corpus.sh / peers.sh (default PROJECT/../shared/bench)
#   LODEXA_CATALOG=dir     catalog folder handed to peers.sh (it makes one when missing)
#   RUNS=5                 peers.sh run count; name search and listing get 2*RUNS timed runs
#   CHECK=0                skip the closing result-set comparison (check_find_equal.py)
#
# Output: the peers.sh lines for sections a (name search) and b (full listing) with the
# lodexa-cli lines in them (ids la1, la2, lb1), then ratio lines (median / median),
# the peak RSS of the every-entry run and bytes per listed entry.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
SHARED=${LODEXA_SHARED_BENCH:-$PROJECT/../shared/bench}
DEST=${1:-/tmp/lodexa-bench/corpus}
CATD=${LODEXA_CATALOG:-/tmp/lodexa-bench/catalog}
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release}
RUNS=${RUNS:-5}
export RUNS LC_ALL=C.UTF-8

if [ ! -f "$SHARED/peers.sh" ] || [ ! -f "$SHARED/make_corpus.sh" ]; then
  echo "reference scripts not found in $SHARED (set LODEXA_SHARED_BENCH)" >&2; exit 2
fi
for t in hyperfine /usr/bin/time python3 find fdfind; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 2; }
done
SHARED=$(cd "$SHARED" && pwd)
mkdir -p "$DEST"
DEST=$(cd "$DEST" && pwd)
case "$CATD" in /*) ;; *) CATD=$PWD/$CATD ;; esac
ROOT=$DEST/tree
case "$ROOT" in *"'"*|*" "*|*";"*|*"|"*) echo "corpus path must not contain quotes, spaces, ';' or '|': $ROOT" >&2; exit 2;; esac

# ---------------------------------------------------------------- binary
. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "$BUILD_DIR")
case "$CLI" in *"'"*) echo "binary path must not contain a single quote: $CLI" >&2; exit 2;; esac

# ---------------------------------------------------------------- corpus
[ -d "$ROOT" ] || { echo "# making the reference corpus in $DEST (about 1.5 GB)" >&2; bash "$SHARED/make_corpus.sh" "$DEST" >/dev/null; }

WORK=$(mktemp -d /tmp/lodexa-search-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# entries "Number of entries: N" of a results file (UTF-8 with BOM, CR LF)
entries_of() { sed -n 's/^Number of entries: \([0-9][0-9]*\)\r\{0,1\}$/\1/p' "$1" | tail -1; }

# one untimed run of each command first: a failing binary must not produce figures
preflight() {
  local out=$1; shift
  local rc=0
  "$CLI" "$@" "o=$out" >/dev/null 2>"$WORK/preflight.err" || rc=$?
  if [ "$rc" != 0 ] || [ -z "$(entries_of "$out")" ]; then
    echo "lodexa-cli $* o=$out: exit status $rc, entry count '$(entries_of "$out" 2>/dev/null)'" >&2
    head -5 "$WORK/preflight.err" >&2
    exit 1
  fi
  rm -f "$out"
}
MODE=${MODE:-names}
if [ "$MODE" = contents ]; then
  preflight "$WORK/pre.txt" "path=$ROOT" contents=needle2718
else
  preflight "$WORK/pre.txt" 'fn=*.txt' "path=$ROOT"
  preflight "$WORK/pre.txt" "path=$ROOT"
fi

# ---------------------------------------------------------------- one run: peers + lodexa-cli
# label <TAB> section <TAB> null|pipe <TAB> command ({ROOT} is filled in by peers.sh)
# The results files are written to the temporary folder, which is the current folder of the run.
# lodexa-cli's messages (one per skipped binary file) go to stderr, which hyperfine discards.
if [ "$MODE" = contents ]; then
  {
    # The matching files as lines on stdout, like the peers; lc6 also writes the results file and,
    # as contents text was given, the "_contents.html" page of every match (extra work the peers
    # do not do).
    printf 'lc1\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' contents=needle2718 case_sensitive"
    printf 'lc2\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' contents=needle2718"
    printf 'lc3\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' contents=needle2718 whole_words case_sensitive"
    printf 'lc4\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' 'contents_regex=nee+dle[0-9]+' case_sensitive"
    printf 'lc5\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' contents=needle2718 case_sensitive threads=1"
    printf 'lc6\tc\tnull\t%s\n' "'$CLI' 'path={ROOT}' contents=needle2718 case_sensitive o=lc6.txt"
  } >"$WORK/extra.tsv"
  SECTIONS_RUN="c"
else
  {
    printf 'la1\ta\tnull\t%s\n' "'$CLI' 'fn=*.txt' 'path={ROOT}' o=la1.txt"
    printf 'la2\ta\tnull\t%s\n' "'$CLI' 'fn=*.txt' 'path={ROOT}' threads=1 o=la2.txt"
    printf 'lb1\tb\tnull\t%s\n' "'$CLI' 'path={ROOT}' o=lb1.txt"
  } >"$WORK/extra.tsv"
  SECTIONS_RUN="a b"
fi

echo "# search_bench.sh ($MODE): $CLI ($(nproc) cpus; default threads = cores)"
echo "# lodexa-cli writes its results file (o=) to $WORK (contents mode: stdout to /dev/null, but lc6); the peers write to /dev/null or a pipe"
(cd "$WORK" && EXTRA="$WORK/extra.tsv" SECTIONS="$SECTIONS_RUN" bash "$SHARED/peers.sh" "$DEST" "$CATD") | tee "$WORK/peers.out"

# ---------------------------------------------------------------- ratios
# median of the line whose command column is exactly $1 (ROOT spelled "ROOT", as peers.sh prints it)
# (the key goes through the environment: awk -v would turn the "\n" of -printf into a newline)
median_of() {  # median_of FIELD(1=id, 2=command) KEY
  KEY=$2 awk -F' [|] ' -v f="$1" '{ x = $f; sub(/ +$/, "", x) }
    x == ENVIRON["KEY"] && $3 ~ /^median / { m = $3; sub(/^median +/, "", m); sub(/ s$/, "", m); print m; exit }' "$WORK/peers.out"
}
median_of_cmd() { median_of 2 "$1"; }
median_of_id() { median_of 1 "$1"; }
# a reference command that peers.sh did not time: time it here, same warm-up and run count
own_median() {
  local cmd=$1 id=$2
  local real=${cmd//ROOT/$ROOT}
  hyperfine -N -i --style none --warmup 1 --runs $((RUNS * 2)) --output null \
    --export-json "$WORK/$id.json" -- "$real" >"$WORK/$id.log" 2>&1 || { echo "hyperfine failed: $real" >&2; return 1; }
  python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$WORK/$id.json"
}
declare -A REF
declare -A M
ref() {  # ref KEY COMMAND
  local m
  m=$(median_of_cmd "$2")
  if [ -z "$m" ]; then
    m=$(own_median "$2" "own_$1") || m=
    [ -n "$m" ] && printf '%-4s | %-72s | median %8.4f s | timed by search_bench.sh, n=%d\n' "own" "$2" "$m" $((RUNS * 2))
  fi
  REF[$1]=$m
}
ratio() {  # ratio LABEL NUMERATOR DENOMINATOR
  if [ -n "$2" ] && [ -n "$3" ]; then
    python3 -c 'import sys; print("ratio %-52s %7.4f / %7.4f s = %.3f" % (sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[2]) / float(sys.argv[3])))' "$1" "$2" "$3"
  else
    echo "ratio $1: missing figure"
  fi
}

echo "## lodexa-cli ratios (median / median; below 1 = lodexa-cli faster)"
if [ "$MODE" = contents ]; then
  for id in lc1 lc2 lc3 lc4 lc5 lc6; do M[$id]=$(median_of_id $id); done
  ref rg "rg -l -uuu needle2718 ROOT"
  ref rg_i "rg -l -uuu -i needle2718 ROOT"
  ref rg_w "rg -l -uuu -w needle2718 ROOT"
  ref rg_re "rg -l -uuu 'nee+dle[0-9]+' ROOT"
  ref rg_j1 "rg -j1 -l -uuu needle2718 ROOT"
  ref grep "grep -rl needle2718 ROOT"
  ref grep_w "grep -rlw needle2718 ROOT"
  ref grep_re "grep -rlE 'nee+dle[0-9]+' ROOT"
  ratio "lodexa contents (case sensitive) / rg -l -uuu" "${M[lc1]}" "${REF[rg]}"
  ratio "lodexa contents (case sensitive) / grep -rl" "${M[lc1]}" "${REF[grep]}"
  ratio "lodexa contents (default: any case) / rg -l -uuu -i" "${M[lc2]}" "${REF[rg_i]}"
  ratio "lodexa contents whole_words / rg -l -uuu -w" "${M[lc3]}" "${REF[rg_w]}"
  ratio "lodexa contents whole_words / grep -rlw" "${M[lc3]}" "${REF[grep_w]}"
  ratio "lodexa contents_regex / rg -l -uuu 'nee+dle[0-9]+'" "${M[lc4]}" "${REF[rg_re]}"
  ratio "lodexa contents_regex / grep -rlE" "${M[lc4]}" "${REF[grep_re]}"
  ratio "lodexa contents threads=1 / rg -j1" "${M[lc5]}" "${REF[rg_j1]}"
  ratio "lodexa contents o=FILE (+ _contents.html) / stdout" "${M[lc6]}" "${M[lc1]}"
  echo "## lodexa-cli peak memory, contents search"
  /usr/bin/time -f %M -o "$WORK/rss_c" "$CLI" "path=$ROOT" contents=needle2718 "o=$WORK/rss_c.txt" >/dev/null 2>&1 || true
  echo "peak RSS $(tail -1 "$WORK/rss_c") KiB"
  # The counts, from one untimed run of each search with a results file.
  count() {
    local id=$1; shift
    "$CLI" "path=$ROOT" "$@" "o=$WORK/count_$id.txt" >/dev/null 2>&1 || true
    printf 'files found %-4s %s\n' "$id" "$(entries_of "$WORK/count_$id.txt" 2>/dev/null || echo '?')"
  }
  count lc1 contents=needle2718 case_sensitive
  count lc2 contents=needle2718
  count lc3 contents=needle2718 whole_words case_sensitive
  count lc4 'contents_regex=nee+dle[0-9]+' case_sensitive
  count lc5 contents=needle2718 case_sensitive threads=1
  exit 0
fi

ref find_txt_stat "find ROOT -name '*.txt' -printf '%s %T@ %C@ %p\n'"
ref fd_txt "fdfind -u -g '*.txt' ROOT"
ref fd_txt_j1 "fdfind -u -j1 -g '*.txt' ROOT"
ref find_all_stat "find ROOT -printf '%s %T@ %p\n'"
LA1=$(median_of_id la1); LA2=$(median_of_id la2); LB1=$(median_of_id lb1)
ratio "lodexa fn=*.txt / find -name '*.txt' -printf (stat)" "$LA1" "${REF[find_txt_stat]}"
ratio "lodexa fn=*.txt / fdfind -u -g '*.txt'" "$LA1" "${REF[fd_txt]}"
ratio "lodexa fn=*.txt threads=1 / fdfind -u -j1 -g '*.txt'" "$LA2" "${REF[fd_txt_j1]}"
ratio "lodexa fn=*.txt threads=1 / lodexa fn=*.txt" "$LA2" "$LA1"
ratio "lodexa every entry / find -printf '%s %T@ %p\n'" "$LB1" "${REF[find_all_stat]}"

# ---------------------------------------------------------------- memory of the every-entry run
echo "## lodexa-cli peak memory, every entry listed"
rm -f "$WORK/rss_all.txt"
/usr/bin/time -f %M -o "$WORK/rss_all" "$CLI" "path=$ROOT" "o=$WORK/rss_all.txt" >/dev/null 2>"$WORK/rss_all.err" || true
KIB=$(tail -1 "$WORK/rss_all")
N=$(entries_of "$WORK/rss_all.txt")
if [ -n "$N" ] && [ "$N" -gt 0 ] && [[ "$KIB" =~ ^[0-9]+$ ]]; then
  python3 -c 'import sys; k, n = int(sys.argv[1]), int(sys.argv[2]); print("peak RSS %d KiB (%.1f MiB) for %d entries = %.1f bytes per entry" % (k, k / 1024, n, k * 1024 / n))' "$KIB" "$N"
else
  echo "peak RSS: no figure (time: '$KIB', entries: '$N')"; head -3 "$WORK/rss_all.err"
fi

# ---------------------------------------------------------------- counts and result sets
for f in la1 la2 lb1; do
  printf 'entries %-4s %s\n' "$f" "$(entries_of "$WORK/$f.txt" 2>/dev/null || echo '?')"
done
if [ "${CHECK:-1}" != 0 ]; then
  echo "## result sets vs find (check_find_equal.py)"
  python3 "$HERE/check_find_equal.py" "$ROOT" "$CLI" || echo "check_find_equal.py: DIFFERENCES (exit status $?)"
fi

#!/usr/bin/env bash
# Content preview of one large file: time to the first page shown.
#
# The file (made here at run time): 50 MB of text, 1,000,000 lines of 52 bytes, every tenth line
# holding the word "needle" (100,000 matching lines). The page is the one the window shows for
# the file selected alone; lodexa-cli builds the same page as the contents file of o=FILE.
#
# usage: bench/preview_bench.sh [WORK_DIR]      (default /tmp/lodexa-bench/preview)
# env:
#   LODEXA_CLI=path        binary to time (default: PROJECT/build-release/lodexa-cli, configured
#                          and built in Release when missing)
#   LODEXA_BUILD_DIR=dir   build folder used when LODEXA_CLI is not set (default PROJECT/build-release)
#   RUNS=10                timed runs per command (hyperfine, one warm-up run)
#
# Output: hyperfine's lines for
#   search   lodexa-cli contents=needle fn=big.txt path=DIR                  (the search alone)
#   preview  lodexa-cli contents=needle fn=big.txt path=DIR o=OUT            (search + page)
# and the page's own time (median of preview minus median of search), the page's size, its
# number of shown lines and whether it ends with the 10,000-line note.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
BUILD_DIR=${LODEXA_BUILD_DIR:-$PROJECT/build-release}
RUNS=${RUNS:-10}
DEST=${1:-/tmp/lodexa-bench/preview}
export LC_ALL=C.UTF-8

for t in hyperfine python3; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 2; }
done

. "$HERE/lib.sh"
CLI=$(bench_cli "$PROJECT" "$BUILD_DIR")

mkdir -p "$DEST/tree"
DEST=$(cd "$DEST" && pwd)
case "$DEST" in *"'"*|*" "*|*";"*|*"|"*) echo "work path must not contain quotes, spaces, ';' or '|': $DEST" >&2; exit 2;; esac
BIG=$DEST/tree/big.txt
if [ ! -f "$BIG" ] || [ "$(stat -c %s "$BIG")" != 52000000 ]; then
  echo "# making $BIG" >&2
  python3 - "$BIG" <<'EOF'
import sys
with open(sys.argv[1], "w", newline="\n") as f:
    for i in range(1_000_000):
        word = "needle" if i % 10 == 7 else "thread"
        f.write(f"{i:07d} lorem ipsum dolor {word} sit amet consectet\n")
EOF
fi
WORK=$(mktemp -d /tmp/lodexa-preview-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

SEARCH="'$CLI' contents=needle fn=big.txt 'path=$DEST/tree'"
PREVIEW="'$CLI' contents=needle fn=big.txt 'path=$DEST/tree' 'o=$WORK/out.txt'"
# An untimed run of each: a failing binary must not produce figures.
eval "$SEARCH" >/dev/null
eval "$PREVIEW"
[ -s "$WORK/out_contents.html" ] || { echo "no contents file was written" >&2; exit 1; }

hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" -n search "$SEARCH" -n preview "$PREVIEW"

python3 - "$WORK/times.json" "$WORK/out_contents.html" <<'EOF'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
s, p = runs["search"]["median"], runs["preview"]["median"]
page = open(sys.argv[2], "rb").read()
lines = page.count(b"<br>\r\n") + 1
print(f"page: {1000 * (p - s):.1f} ms (median {1000 * p:.1f} ms with it, {1000 * s:.1f} ms without)")
print(f"page size: {len(page)} bytes, about {lines} lines shown, "
      f"limit note: {'yes' if b'displaying only first 10000 lines' in page else 'no'}")
EOF

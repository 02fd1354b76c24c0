#!/usr/bin/env bash
# Any-case contents search on a tree of UTF-8 text without byte-order marks (several scripts, a
# few Latin-1 files), lodexa-cli next to rg -i -l and grep -ril in the same hyperfine run, then
# the file sets compared (lodexa-cli also finds the Latin-1 spellings, which the others cannot).
#
# usage: bench/contents_utf8_bench.sh [TREE] [FILES]
#   TREE   default /tmp/lodexa-bench/utf8tree (made by make_utf8_tree.py when missing)
#   FILES  default 20000
# env: LODEXA_CLI (default PROJECT/build-release/lodexa-cli), RUNS (default 7), TEXTS (default
#      "für école straße")
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
PROJECT=$(cd "$HERE/.." && pwd)
TREE=${1:-/tmp/lodexa-bench/utf8tree}
FILES=${2:-20000}
CLI=${LODEXA_CLI:-$PROJECT/build-release/lodexa-cli}
RUNS=${RUNS:-7}
TEXTS=${TEXTS:-"für école straße"}
export LC_ALL=C.UTF-8
for t in hyperfine rg grep python3; do command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 2; }; done
[ -x "$CLI" ] || { echo "lodexa-cli not found: $CLI" >&2; exit 2; }
if [ ! -d "$TREE" ]; then
  echo "# making $TREE ($FILES files)" >&2
  python3 "$HERE/make_utf8_tree.py" "$TREE" "$FILES" >&2
fi
for text in $TEXTS; do
  tmp=$(mktemp -d)
  hyperfine -N -w 1 -r "$RUNS" -i --export-json "$tmp/times.json" \
    -n "lodexa-cli contents=$text" "$CLI contents=$text path=$TREE" \
    -n "rg -i -l $text" "rg -i -l --no-ignore --hidden $text $TREE" \
    -n "grep -ril $text" "grep -ril $text $TREE" >/dev/null 2>&1 || true
  python3 - "$tmp/times.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
base = r[0]["median"]
for x in r:
    print(f"{x['command']:32s} median {x['median']:.3f} s  (min {x['min']:.3f}, max {x['max']:.3f})  "
          f"lodexa-cli takes {base / x['median']:.2f}x this")
PY
  "$CLI" "contents=$text" "path=$TREE" 2>/dev/null | cut -f1 | sort >"$tmp/lodexa" || true
  rg -i -l --no-ignore --hidden "$text" "$TREE" | sort >"$tmp/rg" || true
  grep -ril "$text" "$TREE" | sort >"$tmp/grep" || true
  echo "# $text: lodexa $(wc -l <"$tmp/lodexa") files, rg $(wc -l <"$tmp/rg"), grep $(wc -l <"$tmp/grep");" \
    "rg and grep $(cmp -s "$tmp/rg" "$tmp/grep" && echo agree || echo DIFFER);" \
    "found by rg only: $(comm -13 "$tmp/lodexa" "$tmp/rg" | wc -l);" \
    "by lodexa only: $(comm -23 "$tmp/lodexa" "$tmp/rg" | wc -l) (Latin-1 files: $(comm -23 "$tmp/lodexa" "$tmp/rg" | xargs -r file -b --mime-encoding | grep -c iso-8859 || true))"
  rm -rf "$tmp"
done

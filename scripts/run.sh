#!/usr/bin/env bash
# Sets up, builds lodexa-cli and runs a search: by default the text and HTML documents under
# /usr/share; any switches given replace the defaults. Standard output carries only the search
# results; the set-up and the build report on standard error in a few lines, the build's own
# output goes to BUILD_DIR/build.log (shown when the build fails).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${LODEXA_BUILD_DIR:-build-release}
bash scripts/setup.sh >&2
echo "run.sh: building lodexa-cli in $dir (log: $dir/build.log) ..." >&2
mkdir -p "$dir"
start=$SECONDS
if ! bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF >"$dir/build.log" 2>&1; then
  echo "run.sh: the build failed; the end of $dir/build.log:" >&2
  tail -n 40 "$dir/build.log" >&2
  exit 2
fi
echo "run.sh: built in $((SECONDS - start)) s" >&2
if [ $# -eq 0 ]; then
  set -- "fn=*.txt;*.md;*.html" path=/usr/share
fi
echo "+ lodexa-cli $*" >&2
exec "./$dir/lodexa-cli" "$@"

#!/usr/bin/env bash
# Sets up, builds lodexa-cli and runs a search: by default the text and HTML documents under
# /usr/share; any switches given replace the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF
if [ $# -eq 0 ]; then
  set -- "fn=*.txt;*.md;*.html" path=/usr/share
fi
echo "+ lodexa-cli $*" >&2
./build-release/lodexa-cli "$@"

#!/usr/bin/env bash
# roots_bench.sh [CLI] [COUNTS...]: times lodexa-cli over N empty folders given as N search roots
# (path='d1;d2;...', relative to the folder that holds them, so that 16,000 fit in one argument).
# Each count runs RUNS times (default 3); prints the median wall time per count. Near-linear
# growth is the point: doubling N should about double the time.
set -euo pipefail
cli=${1:-build-release/lodexa-cli}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 2000 4000 8000 16000)
runs=${RUNS:-3}
cli=$(realpath "$cli")
work=$(mktemp -d "${TMPDIR:-/tmp}/lodexa-roots.XXXXXX")
trap 'rm -rf "$work"' EXIT
max=0
for n in "${counts[@]}"; do [ "$n" -gt "$max" ] && max=$n; done
(cd "$work" && seq 1 "$max" | sed 's/^/d/' | xargs mkdir)
for n in "${counts[@]}"; do
  paths=$(seq 1 "$n" | sed 's/^/d/' | paste -sd';')
  times=()
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s.%N)
    (cd "$work" && "$cli" "path=$paths" >/dev/null) || [ $? -eq 1 ]  # nothing found: status 1
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}')
  printf 'roots=%-6d median %.3f s  (runs: %s)\n' "$n" "$median" "${times[*]}"
done

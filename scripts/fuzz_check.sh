#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, address and undefined-behaviour
# sanitizers) and runs each for a short time on its corpus in fuzz/corpus/<name>/ (the target's file
# name without "_fuzz.cpp"). Any crash, leak, sanitizer report or timeout fails the check; the
# input that caused it is kept in the scratch folder named in the output.
#
#   scripts/fuzz_check.sh [BUILD_DIR]      default build-fuzz
#   FUZZ_SECONDS=20    seconds per target
#   FUZZ_JOBS=3        parallel build jobs
#   FUZZ_TARGETS="catalog_loader line_files"   only these
# New inputs found during the run go to the scratch folder, not into the repository's corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_JOBS:-3}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLODEXA_FUZZ=ON -DLODEXA_TESTS=OFF -DLODEXA_GUI=OFF >/dev/null

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do targets+=("$t"); done
else
  for src in fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets+=("${name%_fuzz}")
  done
fi
binaries=()
for t in "${targets[@]}"; do binaries+=("${t}_fuzz"); done
ninja -C "$build" -j"$jobs" "${binaries[@]}"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/lodexa-fuzz-check.XXXXXX")"
failed=()
total=0
printf '%-18s %12s %10s %s\n' target executions seconds result
for t in "${targets[@]}"; do
  corpus="fuzz/corpus/$t"
  mkdir -p "$scratch/$t/new" "$scratch/$t/artifacts"
  seeds=()
  [ -d "$corpus" ] && seeds+=("$corpus")
  log="$scratch/$t/log"
  status=0
  # The scratch folder first: libFuzzer adds what it finds to the first corpus folder only.
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  TMPDIR="$scratch/$t" "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
    -max_len=200000 -print_final_stats=1 -artifact_prefix="$scratch/$t/artifacts/" \
    "$scratch/$t/new" "${seeds[@]}" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  runs="${runs:-0}"
  total=$((total + runs))
  if [ "$status" -eq 0 ]; then
    printf '%-18s %12s %10s %s\n' "$t" "$runs" "$seconds" ok
  else
    printf '%-18s %12s %10s %s\n' "$t" "$runs" "$seconds" "FAILED (exit $status, see $log)"
    grep -m 20 -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" || true
    failed+=("$t")
  fi
done
echo "executions in all: $total"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz check failed: ${failed[*]} (inputs and logs in $scratch)"
  exit 1
fi
rm -rf "$scratch"
echo "fuzz check passed"

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite; then the same suite under the address and
# undefined-behaviour sanitizers (skip that part with LODEXA_SKIP_SANITIZE=1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
# The Debian package built, installed, run and removed (in CI or as root only; it changes the system).
bash scripts/package_check.sh build
if [ "${LODEXA_SKIP_SANITIZE:-0}" != 1 ]; then
  # The core under the sanitizers (the window is tested in the normal build above).
  bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DLODEXA_SANITIZE=ON -DLODEXA_GUI=OFF
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure --parallel "$(nproc)" --timeout 900)
fi
# Every reader of outside bytes fuzzed for a short while on its corpus (skip with LODEXA_SKIP_FUZZ=1).
if [ "${LODEXA_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz_check.sh build-fuzz
fi

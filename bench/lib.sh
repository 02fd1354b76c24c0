# Sourced by the benchmark scripts.

# bench_cli PROJECT BUILD_DIR: prints the absolute path of the lodexa-cli to time: $LODEXA_CLI
# when set, else BUILD_DIR/lodexa-cli, configured (Release, without tests and window) and built
# when missing, or rebuilt with LODEXA_REBUILD=1. Warns on standard error when it is not a
# Release build; fails (status 2) when there is no such program.
bench_cli() {
  local project=$1 build=$2 cli type
  if [ -n "${LODEXA_CLI:-}" ]; then
    cli=$LODEXA_CLI
  else
    cli=$build/lodexa-cli
    if [ ! -x "$cli" ] || [ "${LODEXA_REBUILD:-0}" = 1 ]; then
      if [ ! -f "$build/CMakeCache.txt" ]; then
        echo "# configuring a Release build in $build" >&2
        cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLODEXA_TESTS=OFF -DLODEXA_GUI=OFF >&2
      fi
      echo "# building lodexa-cli" >&2
      cmake --build "$build" --target lodexa-cli >&2
    fi
  fi
  [ -x "$cli" ] || { echo "lodexa-cli not found or not executable: $cli" >&2; return 2; }
  cli=$(cd "$(dirname "$cli")" && pwd)/$(basename "$cli")
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$(dirname "$cli")/CMakeCache.txt" 2>/dev/null || true)
  if [ -n "$type" ] && [ "$type" != Release ]; then echo "# warning: $cli is a $type build, not Release" >&2; fi
  printf '%s\n' "$cli"
}

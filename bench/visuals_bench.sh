#!/usr/bin/env bash
# The tunnel's frame rate and CPU, and the application's start-up times, on a private display.
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cmake --build "$build" --target TunnelBench ambrelle -j5 >/dev/null || exit 1
"$root/scripts/with-display.sh" "$build/bench/TunnelBench"
python3 "$here/startup_bench.py" "$build"

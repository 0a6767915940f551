#!/usr/bin/env bash
# Runs every built benchmark and every bench/*.sh script.
set -u
build=${1:-build}
for b in "$build"/bench/*Bench; do [ -x "$b" ] && "$b"; done
for s in "$(dirname "$0")"/*_bench.sh; do [ -f "$s" ] && bash "$s" "$build"; done
exit 0

#!/usr/bin/env bash
# Runs one fuzz target for a fixed time: $1 the target, $2 its seed folder, $3 seconds.
# The seeds are replayed first; new inputs go to a scratch folder, so the repository stays as it is.
set -euo pipefail
target=${1:?target} seeds=${2:?seed folder} seconds=${3:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/ambrelle-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$seeds"
cd "$work"
# A crash leaves its input here; keep it as a seed once the fault is mended.
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="${AMBRELLE_FUZZ_ARTIFACTS:-$PWD/}" "$work/corpus" "$seeds"

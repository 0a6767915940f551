#!/usr/bin/env bash
# The main road through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/main_road.py" "${1:?build folder}"

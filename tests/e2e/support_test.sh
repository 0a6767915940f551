#!/usr/bin/env bash
# Support requests and replies through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/support.py" "${1:?build folder}"

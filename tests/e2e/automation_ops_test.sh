#!/usr/bin/env bash
# The automation folder and operations through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/automation_ops.py" "${1:?build folder}"

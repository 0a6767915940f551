#!/usr/bin/env bash
# The first launch as a user walks it, through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/first_launch.py" "${1:?build folder}"

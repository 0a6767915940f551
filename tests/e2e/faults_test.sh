#!/usr/bin/env bash
# Faults injected into the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/faults.py" "${1:?build folder}"

#!/usr/bin/env bash
# The render watch through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/render_watch.py" "${1:?build folder}"

#!/usr/bin/env bash
# The support panel through the built application and the stand-in support service: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/support_panel.py" "${1:?build folder}"

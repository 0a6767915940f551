#!/usr/bin/env bash
# Signed content through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/signed_content.py" "${1:?build folder}"

#!/usr/bin/env bash
# Problem reports through the built application: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/report_sheet.py" "${1:?build folder}"

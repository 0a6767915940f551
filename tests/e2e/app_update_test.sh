#!/usr/bin/env bash
# The application's update road from an installed layout: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/app_update.py" "${1:?build folder}"

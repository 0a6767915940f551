#!/usr/bin/env bash
# The application shell from outside: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/shell.py" "${1:?build folder}"

#!/usr/bin/env bash
# A home folder inside Pinokio, from outside: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/pinokio_home.py" "${1:?build folder}"

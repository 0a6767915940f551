#!/usr/bin/env bash
# Going back to an earlier studio version from the studio page and returning: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/rollback.py" "${1:?build folder}"

#!/usr/bin/env bash
# A first launch's intro and onboarding from outside: $1 is the build folder.
set -euo pipefail
exec python3 "$(dirname "$0")/first_launch_visuals.py" "${1:?build folder}"

#!/usr/bin/env bash
# The idle cost of the built application with the studio running (see idle_app.py).
python3 "$(dirname "$0")/idle_app.py" "${1:-build}"

#!/usr/bin/env bash
# Starts the built application. With a display it simply runs; without one it runs under Xvfb
# and a private session bus and reports what the window shows until interrupted.
set -euo pipefail
build="${1:-build}"
exe="$build/ambrelle"
[ -x "$exe" ] || { echo "no application at $exe: run make build first" >&2; exit 1; }

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$exe"
fi
exec python3 "$(dirname "$0")/headless-run.py" "$exe"

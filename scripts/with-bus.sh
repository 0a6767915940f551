#!/usr/bin/env bash
# Runs a test inside a private session bus, so it never touches the user's.
exec dbus-run-session -- "$@"

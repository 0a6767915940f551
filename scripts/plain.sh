#!/usr/bin/env bash
# Runs a headless test as it is.
exec "$@"

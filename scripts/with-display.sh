#!/usr/bin/env bash
# Runs a window test on a private X display and session bus.
export GDK_BACKEND=x11
export LIBGL_ALWAYS_SOFTWARE=1
# The web process sandbox needs user namespaces, which a root CI container does not give.
if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"

#!/usr/bin/env bash
# Runs a window test on a private X display and session bus, with the web process sandboxed as
# users run it. Only a machine where bubblewrap cannot make its namespaces (some containers) runs
# the web process unsandboxed, and says so.
export GDK_BACKEND=x11
export LIBGL_ALWAYS_SOFTWARE=1
unset WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS
if ! bwrap --unshare-all --die-with-parent --ro-bind / / true 2>/dev/null; then
    echo "with-display: this machine cannot run the web process sandbox; running without it" >&2
    export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
fi
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"

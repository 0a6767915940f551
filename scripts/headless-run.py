"""Runs the application under Xvfb and prints its phase and a fresh window picture until Ctrl-C.

It drives the application's automation folder, which lives in a private 0700 folder of this run."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def main(exe):
    root = tempfile.mkdtemp(prefix="ambrelle-run-")
    os.chmod(root, 0o700)
    auto = os.path.join(root, "auto")
    # The picture stays after the run, beside the executable.
    shot = os.path.join(os.path.dirname(os.path.abspath(exe)), "window.png")
    env = dict(os.environ, AMBRELLE_AUTOMATION_DIR=auto, GDK_BACKEND="x11", LIBGL_ALWAYS_SOFTWARE="1")
    env.pop("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", None)
    # Sandbox on, as users run it, unless bubblewrap cannot make its namespaces here.
    probe = ["bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true"]
    try:
        works = subprocess.run(probe, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        works = False
    if not works:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    log = open(os.path.join(root, "app.log"), "wb")
    proc = subprocess.Popen(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--", exe],
                            env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    seq = [0]

    def cmd(op, timeout=20, **args):
        seq[0] += 1
        name = "%04d-%s.json" % (seq[0], op)
        inbox = os.path.join(auto, "in")
        deadline = time.time() + 60
        while not os.path.isdir(inbox):
            if proc.poll() is not None or time.time() > deadline:
                return None
            time.sleep(0.2)
        tmp = os.path.join(auto, "." + name)
        with open(tmp, "w") as f:
            json.dump(dict(args, op=op), f)
        os.rename(tmp, os.path.join(inbox, name))
        out = os.path.join(auto, "out", name)
        deadline = time.time() + timeout
        while not os.path.exists(out):
            if proc.poll() is not None or time.time() > deadline:
                return None
            time.sleep(0.1)
        with open(out) as f:
            reply = json.load(f)
        os.unlink(out)
        return reply

    stopping = [False]

    def interrupted(*_):
        stopping[0] = True
    signal.signal(signal.SIGINT, interrupted)
    signal.signal(signal.SIGTERM, interrupted)

    print("Ambrelle runs without a display, under Xvfb (log: %s). Ctrl-C quits." % log.name, flush=True)
    last = None
    try:
        while not stopping[0] and proc.poll() is None:
            state = cmd("state")
            if state is None:
                time.sleep(1)
                continue
            pic = cmd("snapshot", path=shot)
            phase = state.get("phase", "?")
            where = shot if pic and pic.get("ok") else "no picture yet"
            line = "phase: %s | section: %s | window: %s" % (phase, state.get("section", "?"), where)
            if line != last:
                print(line, flush=True)
                last = line
            for _ in range(30):
                if stopping[0] or proc.poll() is not None:
                    break
                time.sleep(0.1)
    finally:
        if proc.poll() is None:
            cmd("quit", timeout=5)
            try:
                proc.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        print("Ambrelle ended with status %s." % proc.returncode, flush=True)
        shutil.rmtree(root, ignore_errors=True)
    return 0 if proc.returncode in (0, None) else proc.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

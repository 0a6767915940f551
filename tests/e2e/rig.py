"""Drives a built ambrelle through its automation folder, the way a test rig does.

The application runs on a private X display and session bus, with a fresh home, so a run never
touches the user's own files, and every process it started can be found by that home afterwards.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback


class RigError(AssertionError):
    pass


class Rig:
    def __init__(self, build_dir, extra_env=None):
        self.build = os.path.abspath(build_dir)
        self.root = tempfile.mkdtemp(prefix="ambrelle-e2e-")
        os.chmod(self.root, 0o700)
        self.home = os.path.join(self.root, "home")
        self.auto = os.path.join(self.root, "auto")
        self.user = os.path.join(self.root, "user")
        for d in (self.home, self.user):
            os.makedirs(d)
        self.seq = 0
        self.proc = None
        self.log_path = os.path.join(self.root, "app.log")
        env = {k: v for k, v in os.environ.items() if not k.startswith("AMBRELLE_")}
        env.update({
            "HOME": self.user,
            "XDG_DATA_HOME": os.path.join(self.user, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(self.user, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.user, ".cache"),
            "AMBRELLE_HOME": self.home,
            "AMBRELLE_AUTOMATION_DIR": self.auto,
            "AMBRELLE_APP_TEST": "1",
            "AMBRELLE_TEST_BACKGROUND": "1",
            "AMBRELLE_ANALYTICS_DISABLED": "1",
            "AMBRELLE_TEST_RATE": "200000000",
            "GDK_BACKEND": "x11",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            "NO_AT_BRIDGE": "1",
        })
        env.pop("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", None)
        if not sandbox_works():
            sys.stderr.write("rig: this machine cannot run the web process sandbox; running without it\n")
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
        env.update(extra_env or {})
        self.env = env

    def start(self, args=(), wrap=()):
        """wrap: a command that runs the application on the run's session bus (a stand-in server)."""
        exe = os.path.join(self.build, "ambrelle")
        if not os.access(exe, os.X_OK):
            raise RigError("no application at " + exe)
        self.logf = open(self.log_path, "wb")
        self.proc = subprocess.Popen(
            ["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", "dbus-run-session", "--"] + list(wrap) + [exe]
            + list(args),
            env=self.env, stdout=self.logf, stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def cmd(self, op, timeout=30, **args):
        """Writes one command and waits for its reply."""
        self.seq += 1
        name = "%04d-%s.json" % (self.seq, op)
        inbox = os.path.join(self.auto, "in")
        self._wait(lambda: os.path.isdir(inbox), 60, "automation folder")
        body = dict(args)
        body["op"] = op
        tmp = os.path.join(self.auto, "." + name)
        with open(tmp, "w") as f:
            json.dump(body, f)
        os.rename(tmp, os.path.join(inbox, name))
        out = os.path.join(self.auto, "out", name)
        self._wait(lambda: os.path.exists(out), timeout, "reply to " + op)
        with open(out) as f:
            return json.load(f)

    def wait_state(self, pred, timeout, what):
        last = {}
        deadline = time.time() + timeout
        while time.time() < deadline:
            self._alive()
            last = self.cmd("state")
            if pred(last):
                return last
            time.sleep(0.5)
        raise RigError("timed out waiting for %s; last state: %s" % (what, json.dumps(last)[:2000]))

    def wait_studio(self, timeout):
        """Waits for the studio to run or setup to fail. Other runs on this machine start studios
        in the same port range, so a port taken between the probe and the studio's bind is
        answered the way the failure text asks: Resume setup tries another port."""
        deadline = time.time() + timeout
        for _ in range(3):
            state = self.wait_state(lambda s: s["phase"].startswith("running ") or s["phase"].startswith("failed"),
                                    max(1, deadline - time.time()), "the studio")
            if not (state["phase"].startswith("failed") and self._port_collision(state["phase"])):
                return state
            self.cmd("resume")
            self.wait_state(lambda s: not s["phase"].startswith("failed"), 30, "setup to resume")
        return state

    def _port_collision(self, phase):
        """The port was taken after the probe: seen by the app, or by the studio failing to bind."""
        if "was taken by another process" in phase:
            return True
        try:
            with open(os.path.join(self.home, "logs", "panel.log"), errors="replace") as f:
                tail = f.read()[-2000:]
        except OSError:
            return False
        return "Address already in use" in tail.rsplit("[studio] starting", 1)[-1]

    def _alive(self):
        if self.proc and self.proc.poll() is not None:
            raise RigError("the application exited early with %s" % self.proc.returncode)

    def _wait(self, pred, timeout, what):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if pred():
                return
            self._alive()
            time.sleep(0.1)
        raise RigError("timed out waiting for " + what)

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise RigError("the application did not exit")

    def leftovers(self):
        """Processes still running that belong to this run (found by its private folder)."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read()
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if self.root.encode() in env or self.root in cmd:
                found.append("%s %s" % (pid, cmd))
        return found

    def stop(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait()
        for line in self.leftovers():
            try:
                os.kill(int(line.split()[0]), signal.SIGKILL)
            except OSError:
                pass

    def dump_log(self):
        try:
            with open(self.log_path, "rb") as f:
                sys.stderr.write(f.read()[-20000:].decode("utf-8", "replace"))
        except OSError:
            pass
        for name in ("setup.log", "plan.log", "panel.log"):
            p = os.path.join(self.home, "logs", name)
            if os.path.exists(p):
                with open(p, "rb") as f:
                    sys.stderr.write("\n--- %s ---\n" % name)
                    sys.stderr.write(f.read()[-6000:].decode("utf-8", "replace"))

    def on_cleanup(self, fn):
        """Runs fn before the run's folder is removed (an unmount, say)."""
        self._cleanups = getattr(self, "_cleanups", []) + [fn]

    def cleanup(self):
        for fn in reversed(getattr(self, "_cleanups", [])):
            fn()
        shutil.rmtree(self.root, ignore_errors=True)


def sandbox_works():
    """Whether bubblewrap can make the namespaces WebKit's web process sandbox needs (some
    containers cannot); only then is the application run as users run it, sandbox on."""
    try:
        return subprocess.run(["bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def check(cond, what, detail=None):
    if not cond:
        raise RigError(what + ("" if detail is None else ": " + json.dumps(detail)[:2000]))


def until(pred, timeout, what, every=0.5):
    deadline = time.time() + timeout
    while time.time() < deadline:
        last = pred()
        if last:
            return last
        time.sleep(every)
    raise RigError("timed out waiting for " + what)


def studio_status(port):
    import urllib.request
    with urllib.request.urlopen("http://127.0.0.1:%d/status" % port, timeout=5) as r:
        return json.load(r)


def render_once(rig, port):
    """Queues a one-second render from the page, the way its generate form does; its history entry once it ends."""
    queued = rig.cmd("eval", js=(
        "const r = await fetch('/queue/add', {method: 'POST', body: new URLSearchParams("
        "{prompt: 'a lighthouse at dusk', seconds: '1'})}); return await r.json();"))
    check(queued.get("ok") and queued["result"].get("ok"), "queue a render", queued)
    job = queued["result"]["id"]

    def finished():
        for h in studio_status(port).get("history", []):
            if h.get("id") == job and h.get("status") in ("done", "failed"):
                return h
        return None
    return until(finished, 60, "the render")


def quit_cleanly(rig, no_leftovers=True):
    """Quit through automation; status 0 and, where asked, none of the run's processes left."""
    check(rig.cmd("quit")["ok"] is True, "quit refused")
    code = rig.wait_exit(45)
    check(code == 0, "exit status %s" % code)
    if no_leftovers:
        until(lambda: not rig.leftovers(), 10, "processes of the run to end: %s" % rig.leftovers())


def run(name, *scenarios):
    """Runs each scenario on a fresh rig in turn; prints the tally and returns the exit status."""
    rig = None
    try:
        for scenario in scenarios:
            if rig is not None:
                rig.stop()
                rig.cleanup()
            rig = Rig(sys.argv[1])
            scenario(rig)
        print("%s: 1 passed, 0 failed" % name)
        return 0
    except Exception:
        traceback.print_exc()
        if rig is not None:
            rig.dump_log()
        print("%s: 0 passed, 1 failed" % name)
        return 1
    finally:
        if rig is not None:
            rig.stop()
            rig.cleanup()

"""Start-up measured from outside: exec -> main window mapped on a first launch, and on a second
launch exec -> mapped and exec -> the studio running. One private display for all launches, so the
window can be watched with xwininfo."""
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from rig import Rig  # noqa: E402


class OneDisplayRig(Rig):
    def start(self, args=()):
        exe = os.path.join(self.build, "ambrelle")
        self.logf = open(self.log_path, "ab")
        self.env["DISPLAY"] = os.environ["DISPLAY"]
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(["dbus-run-session", "--", exe] + list(args), env=self.env,
                                     stdout=self.logf, stderr=subprocess.STDOUT, start_new_session=True)
        return self


def mapped_at(rig, timeout=30):
    """Seconds from exec until a viewable top-level window titled Ambrelle exists."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for m in re.finditer(r"^\s+(0x[0-9a-f]+) \"Ambrelle\"", tree, re.M):
            info = subprocess.run(["xwininfo", "-id", m.group(1)], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return time.monotonic() - rig.t0
        time.sleep(0.005)
    return None


def main(build):
    rig = OneDisplayRig(build)
    try:
        rig.start()
        first = mapped_at(rig)
        rig.wait_state(lambda s: s["phase"].startswith("plan "), 120, "the plan")
        rig.cmd("install")
        state = rig.wait_studio(300)
        if not state["phase"].startswith("running "):
            print("startup_bench: setup did not finish:", state["phase"][:200])
            return 1
        rig.cmd("quit")
        rig.wait_exit(60)
        rig.start()
        second = mapped_at(rig)
        while True:
            try:
                s = rig.cmd("state", timeout=60)
            except Exception:
                time.sleep(0.01)
                continue
            if s["phase"].startswith("running "):
                running = time.monotonic() - rig.t0
                break
            time.sleep(0.01)
        print("startup_bench: first launch exec -> window mapped %.2f s" % first)
        print("startup_bench: second launch exec -> window mapped %.2f s, exec -> studio running %.2f s"
              % (second, running))
        return 0
    finally:
        rig.stop()
        rig.cleanup()


if __name__ == "__main__":
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    if os.environ.get("STARTUP_BENCH_INNER") != "1":
        env = dict(os.environ, STARTUP_BENCH_INNER="1")
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", sys.executable,
                                  os.path.abspath(__file__), build], env=env))
    sys.exit(main(build))

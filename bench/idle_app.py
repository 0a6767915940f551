"""Idle cost of the running application: the built application under Xvfb with the stand-in studio
running and nothing queued, measured from outside over 30 s as the share of one core used by the
application's own process and by the web process that shows the studio page."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from rig import Rig, check, quit_cleanly, until  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SECONDS = float(os.environ.get("IDLE_SECONDS", "30"))


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, all threads


def children(pid):
    out = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                out += [int(p) for p in f.read().split()]
        except OSError:
            pass
    return out


def descendants(pid):
    seen, work = [], [pid]
    while work:
        for c in children(work.pop()):
            if c not in seen:
                seen.append(c)
                work.append(c)
    return seen


def name_of(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def main(build):
    # Windows behave as for users: no test mode that keeps them behind others on a timer.
    rig = Rig(build, {"AMBRELLE_TEST_BACKGROUND": "0"})
    try:
        rig.start()
        rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
        check(rig.cmd("install")["ok"] is True, "install refused")
        running = rig.wait_studio(150)
        check(running["phase"].startswith("running "), "setup failed", running)
        until(lambda: rig.cmd("native").get("page_feeds", 0) > 0, 60, "the studio page")
        app = [p for p in descendants(rig.proc.pid) if os.path.basename(name_of(p)) == "ambrelle"]
        check(len(app) == 1, "the application's process", app)
        web = [p for p in descendants(app[0]) if name_of(p).endswith("WebKitWebProcess")]
        time.sleep(5)  # the page settles
        before = {p: cpu_ticks(p) for p in app + web}
        t0 = time.monotonic()
        time.sleep(SECONDS)
        took = time.monotonic() - t0
        share = {p: 100.0 * (cpu_ticks(p) - before[p]) / TICK / took for p in before}
        print("idle application process: %.2f%% of a core (target 0.2%%)" % share[app[0]])
        for p in web:
            print("idle web process %d: %.2f%% of a core (target 1%% for the studio page)" % (p, share[p]))
        quit_cleanly(rig, no_leftovers=False)
    finally:
        rig.stop()
        rig.cleanup()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build")

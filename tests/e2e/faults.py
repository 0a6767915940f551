"""Faults injected into the built application from outside, each ending with nothing lost and a
clear message on the screen:

  studio crash    the studio is killed during a render: the setup screen says it stopped and offers
                  Resume setup, which brings it back; the finished output is still there.
  studio hang     the studio is frozen (SIGSTOP) during a render: the application keeps answering,
                  and Studio > Restart Engine replaces the frozen studio with a running one.
  full disk       the home folder is a small file system that fills during setup: setup pauses
                  with a message and Resume setup, or runs the studio with the models put off and
                  says so; either way no state file is left half written.
  read-only home  the home folder cannot be written at all: setup fails with its own message
                  instead of claiming another copy is open.

The file-system cases need root to mount a tmpfs; without it they are skipped and say so.
"""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import check, quit_cleanly, render_once, run, studio_status, until  # noqa: E402


def running_studio(rig):
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check(rig.cmd("install")["ok"] is True, "install refused")
    running = rig.wait_studio(150)
    check(running["phase"].startswith("running "), "setup failed", running)
    url = running["phase"].split(" ", 1)[1].rstrip("/")
    until(lambda: (lambda r: r.get("ok") and r["result"][0] == "complete" and r["result"][1].startswith(url))(
        rig.cmd("eval", js="return [document.readyState, location.href];")), 60, "the studio page")
    return running["port"]


def start_long_render(rig, port):
    queued = rig.cmd("eval", js=(
        "const r = await fetch('/queue/add', {method: 'POST', body: new URLSearchParams("
        "{prompt: 'a long take', seconds: '60'})}); return await r.json();"))
    check(queued.get("ok") and queued["result"].get("ok"), "queue a render", queued)
    until(lambda: studio_status(port).get("current"), 30, "the render to start")


def leader_pid(rig):
    with open(os.path.join(rig.home, "panel.pid")) as f:
        return int(f.readline().split()[0])


def snapshot(rig, name):
    path = os.path.join(rig.auto, name + ".png")
    shot = rig.cmd("snapshot", path=path)
    check(shot.get("ok") and os.path.getsize(path) > 0, "window picture", shot)
    return path


def studio_crash(rig):
    port = running_studio(rig)
    done = render_once(rig, port)
    output = done.get("output_path", "")
    check(done["status"] == "done" and os.path.isfile(output), "first render", done)
    start_long_render(rig, port)
    os.kill(leader_pid(rig), signal.SIGKILL)
    failed = rig.wait_state(lambda s: s["phase"].startswith("failed"), 30, "the stopped studio")
    check("The studio stopped unexpectedly." in failed["phase"], "crash message", failed)
    print("studio crash shows:", failed["phase"])
    snapshot(rig, "crash")
    pressed = rig.cmd("press", title="Resume setup")
    check(pressed.get("pressed") is True, "Resume setup", pressed)
    again = rig.wait_studio(150)
    check(again["phase"].startswith("running "), "studio back", again)
    check(os.path.isfile(output), "the finished output survived", output)
    quit_cleanly(rig, no_leftovers=False)


def studio_hang(rig):
    port = running_studio(rig)
    done = render_once(rig, port)
    output = done.get("output_path", "")
    start_long_render(rig, port)
    frozen = leader_pid(rig)
    os.kill(frozen, signal.SIGSTOP)
    try:
        # The application's own loop must not wait on the frozen studio: every reply comes quickly.
        for _ in range(6):
            began = time.time()
            state = rig.cmd("state", timeout=10)
            check(time.time() - began < 5, "a state reply took %.1f s" % (time.time() - began))
            time.sleep(1)
        check(state["phase"].startswith("running "), "phase while frozen", state)
        print("studio hang: the application kept answering; Restart Engine replaces the studio")
        restart = rig.cmd("menu", path=["Studio", "Restart Engine"], perform=True)
        check(restart.get("performed") is True, "Restart Engine", restart)
        again = rig.wait_studio(150)
        check(again["phase"].startswith("running "), "studio back", again)
        check(leader_pid(rig) != frozen, "the frozen studio was replaced")
        until(lambda: not os.path.exists("/proc/%d" % frozen) or
              open("/proc/%d/stat" % frozen).read().split()[2] == "Z", 15, "the frozen studio to end")
    finally:
        try:
            os.kill(frozen, signal.SIGCONT)
        except OSError:
            pass
    check(os.path.isfile(output), "the finished output survived", output)
    quit_cleanly(rig, no_leftovers=False)


def can_mount():
    return os.geteuid() == 0


def mounted_home(rig, options):
    subprocess.check_call(["mount", "-t", "tmpfs", "-o", options + ",mode=0700", "tmpfs", rig.home])
    rig.on_cleanup(lambda: subprocess.call(["umount", "-l", rig.home]))


def state_files_whole(home):
    """Every JSON state file the run left is whole: a full disk may stop a write, never halve one."""
    broken = []
    for folder in ("state", "."):
        d = os.path.join(home, folder)
        for name in os.listdir(d) if os.path.isdir(d) else []:
            p = os.path.join(d, name)
            if name.endswith(".json") and os.path.isfile(p):
                try:
                    with open(p) as f:
                        json.load(f)
                except ValueError:
                    broken.append(p)
    return broken


def full_disk(rig):
    if not can_mount():
        print("full disk: skipped, mounting a small home needs root")
        return
    mounted_home(rig, "size=3m")
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check(rig.cmd("install")["ok"] is True, "install refused")
    # Setup either stops with its message and Resume setup, or starts the studio with the models
    # put off for lack of room and says so in its steps.
    ended = rig.wait_state(lambda s: s["phase"].startswith(("failed", "running ")), 150, "setup on the full disk")
    if ended["phase"].startswith("failed"):
        check("could not" in ended["phase"] or "space" in ended["phase"], "full-disk message", ended)
        buttons = rig.cmd("buttons").get("buttons", [])
        check("Resume setup" in buttons, "Resume setup offered", buttons)
        print("full disk shows:", ended["phase"])
    else:
        check(ended["results"].get("low_disk") == "1", "low space reported", ended)
        later = [s for s in ended["steps"] if s.startswith("models ")]
        check(bool(later) and ("later" in later[0] or "after setup" in later[0]), "models put off", ended["steps"])
        print("full disk shows the step:", later[0])
    snapshot(rig, "full-disk")
    check(not state_files_whole(rig.home), "half-written state files", state_files_whole(rig.home))
    quit_cleanly(rig, no_leftovers=False)


def read_only_home(rig):
    if not can_mount():
        print("read-only home: skipped, mounting a read-only home needs root")
        return
    mounted_home(rig, "ro,size=512m")
    rig.start()
    plan = rig.wait_state(lambda s: s["phase"].startswith(("plan ", "failed")), 90, "the plan")
    check("already open" not in plan["phase"], "a read-only home is not another copy", plan)
    if plan["phase"].startswith("plan "):
        check(rig.cmd("install")["ok"] is True, "install refused")
    failed = rig.wait_state(lambda s: s["phase"].startswith("failed"), 120, "setup to fail on the read-only home")
    check("already open" not in failed["phase"], "a read-only home is not another copy", failed)
    print("read-only home shows:", failed["phase"])
    snapshot(rig, "read-only")
    quit_cleanly(rig, no_leftovers=False)


if __name__ == "__main__":
    sys.exit(run("faults", studio_crash, studio_hang, full_disk, read_only_home))

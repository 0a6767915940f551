"""The shell from outside: single windows opened from the menu and the automation folder, a link
handed to a second launch reaching the running copy, and SIGTERM ending the run with status 0."""
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import RigError, check, quit_cleanly, run, until  # noqa: E402


def titled(state, title):
    return [w for w in state["windows"] if w.split(" ", 1)[-1] == title]


def app_pid(rig):
    """The ambrelle process of this run (not the wrappers around it)."""
    exe = os.path.join(rig.build, "ambrelle")
    for line in rig.leftovers():
        pid, cmd = line.split(" ", 1)
        if cmd.strip() == exe:
            return int(pid)
    raise RigError("no ambrelle process: %s" % rig.leftovers())


def environ_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        pairs = [p.split(b"=", 1) for p in f.read().split(b"\0") if b"=" in p]
    return {k.decode(): v.decode() for k, v in pairs}


def shell(rig):
    rig.start()
    first = rig.wait_state(lambda s: s["window_id"] != -1, 90, "the main window")
    check(len(titled(first, "Ambrelle")) == 1, "one main window", first)

    # The About and library windows are single, however often they are asked for.
    for _ in range(2):
        check(rig.cmd("about_window").get("ok") is True, "about_window")
        item = rig.cmd("menu", path=["Studio", "Imported Pinokio Library\u2026"], perform=True)
        check(item.get("title") == "Imported Pinokio Library\u2026", "menu item", item)
    state = rig.wait_state(lambda s: titled(s, "About Ambrelle") and titled(s, "Imported from Pinokio"), 20,
                           "the two windows")
    check(len(titled(state, "About Ambrelle")) == 1 and len(titled(state, "Imported from Pinokio")) == 1,
          "single windows", state)
    check(len(titled(state, "Ambrelle")) == 1, "still one main window", state)
    # No studio yet: the agent page cannot be opened; Generate keeps its Control shortcut.
    agent = rig.cmd("menu", path=["Help", "Connect an agent\u2026"])
    check(agent.get("enabled") is False, "Connect an agent enabled without a studio", agent)
    generate = rig.cmd("menu", path=["Studio", "Generate"])
    check(generate.get("keys") == "ctrl+enter" and generate.get("enabled") is True, "Generate", generate)

    # A second launch with a link hands it to the running copy and ends.
    check(rig.cmd("state")["section"].lower() != "support", "support panel open before the link")
    pid = app_pid(rig)
    env = dict(rig.env)
    for k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
        env[k] = environ_of(pid).get(k, "")
    second = subprocess.run([os.path.join(rig.build, "ambrelle"), "ambrelle://support/diagnostics?code=AB12-CD34"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
    check(second.returncode == 0, "second launch status %d" % second.returncode, second.stdout.decode()[-2000:])
    rig.wait_state(lambda s: s["section"].lower() == "support", 20, "the support panel")
    check(app_pid(rig) == pid, "the first copy kept running")

    # SIGTERM: the quit clean-up, then status 0.
    os.kill(pid, signal.SIGTERM)
    code = rig.wait_exit(45)
    check(code == 0, "exit status %s" % code)
    until(lambda: not rig.leftovers(), 10, "processes of the run to end: %s" % rig.leftovers(), every=0.2)


def first_launch_with_link(rig):
    """Started by a link that is not for it, the application still opens its main window."""
    rig.start(["ambrelle://other/"])
    state = rig.wait_state(lambda s: titled(s, "Ambrelle"), 60, "the main window")
    check(state["section"].lower() != "support", "a link for no one opened support", state)
    # The window is listed once it exists; its first picture can take a few frames more.
    deadline = time.time() + 20
    shot = rig.cmd("snapshot", path=os.path.join(rig.root, "first.png"))
    while shot.get("ok") is not True and time.time() < deadline:
        time.sleep(0.3)
        shot = rig.cmd("snapshot", path=os.path.join(rig.root, "first.png"))
    check(shot.get("ok") is True, "no main window on screen", shot)
    quit_cleanly(rig, no_leftovers=False)


if __name__ == "__main__":
    sys.exit(run("shell", shell, first_launch_with_link))

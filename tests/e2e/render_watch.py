"""The render watch in the built application: a finished render reaches the notifier, a drag started
in the page reaches the native file drag, and Quick Look previews the selected output."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import RigError, check, quit_cleanly, render_once, run, until  # noqa: E402


def render_watch(rig):
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check(rig.cmd("install")["ok"] is True, "install refused")
    running = rig.wait_studio(150)
    check(running["phase"].startswith("running "), "setup failed", running)
    port = running["port"]

    # The studio's own page, not the blank one the view holds before it loads.
    url = running["phase"].split(" ", 1)[1]

    def page_ready():
        r = rig.cmd("eval", js="return [document.readyState, location.href];")
        return r.get("ok") and r["result"][0] == "complete" and r["result"][1].startswith(url.rstrip("/"))
    until(page_ready, 60, "the studio page")

    done = render_once(rig, port)
    job = done["id"]
    output = done.get("output_path", "")
    check(done["status"] == "done" and os.path.isfile(output), "render output", done)

    # The notifier hears of the finished render, whether it posts, asks or stays quiet.
    native = until(lambda: (lambda n: n.get("notify_log") and n)(rig.cmd("native")), 45, "the notifier")
    check(any(("posted" in line and job in line) or "skip:" in line or "permission" in line
              for line in native["notify_log"]), "notifier log", native)

    # A drag on the output's card in the page's strip comes back as a file drag of that output.
    until(lambda: rig.cmd("eval", js="return !!document.querySelector('#cards .car-card img.car-thumb');")
          .get("result"), 30, "the output's card")
    probe = rig.cmd("drag_probe", timeout=20)  # the default selector finds the strip's card
    check(probe.get("accepted") is True and probe.get("path") == output, "drag", probe)
    file_url = probe.get("file_url", "")
    check(file_url.startswith("file://") and file_url.endswith("/" + os.path.basename(output)), "drag file", probe)

    # Quick Look from the menu previews the output selected in the page. A press while no preview
    # is up never closes one, so a press the page did not answer in time may be repeated.
    name = os.path.basename(output)

    def shown(s):
        return any(w.endswith(" " + name) for w in s["windows"])

    def previewed():
        # A preview that came up late counts: pressing again would close it.
        if shown(rig.cmd("state")):
            return True
        picked = rig.cmd("eval", js="window.selectOutput(%s, {}); return window.activePath;" % json.dumps(output))
        check(picked.get("result") == output, "selection", picked)
        look = rig.cmd("menu", path=["Studio", "Quick Look"], perform=True)
        check(look.get("performed") is True, "Quick Look", look)
        try:
            return rig.wait_state(shown, 20, "the preview")
        except RigError:
            return None
    until(previewed, 60, "the preview window", every=0)

    quit_cleanly(rig, no_leftovers=False)


if __name__ == "__main__":
    sys.exit(run("render watch", render_watch))

"""The main road, end to end: first launch, plan, install, the studio running with its page
loaded, one render that finishes, and a clean quit with nothing left running."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import check, quit_cleanly, render_once, run, until  # noqa: E402


def main_road(rig):
    rig.start()
    plan = rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check(plan["window_id"] != -1, "no main window", plan)
    check(plan["section"] in ("Studio", "Setup"), "section", plan)

    check(rig.cmd("install")["ok"] is True, "install refused")
    running = rig.wait_studio(150)
    check(running["phase"].startswith("running "), "setup failed", running)
    url = running["phase"].split(" ", 1)[1]
    port = running["port"]
    check(port > 0 and ("127.0.0.1:%d" % port) in url, "studio address", running)

    # The page is the studio's and has loaded.
    def page_loaded():
        r = rig.cmd("eval", js="return [document.readyState, location.href];")
        return r.get("ok") and r["result"][0] == "complete" and r["result"][1].startswith(url.rstrip("/")) and r
    until(page_loaded, 60, "the studio page")
    # The page's status reads reach the application through the bridge, web process sandbox on.
    until(lambda: rig.cmd("native").get("page_feeds", 0) > 0, 30, "a status fed by the page")

    shot = rig.cmd("snapshot", path=os.path.join(rig.root, "studio.png"))
    check(shot["ok"] is True and os.path.getsize(shot["path"]) > 0, "window picture", shot)

    # A render queued from the page, the way its generate form does.
    done = render_once(rig, port)
    check(done["status"] == "done" and os.path.isfile(done.get("output_path", "")), "render output", done)

    quit_cleanly(rig)


if __name__ == "__main__":
    sys.exit(run("main road", main_road))

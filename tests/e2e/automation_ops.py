"""The automation folder of the running application: its folders are private, a broken command is
set aside and answered, and the operations the application has answer with their replies."""
import json
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import check, quit_cleanly, run, until  # noqa: E402


# op, arguments, keys the reply must carry, exact values among them.
REPLIES = [
    ("state", {}, ["phase", "port", "section", "window_id", "windows", "edition", "bytes", "results",
                   "open_instead", "steps"], {}),
    ("models", {}, ["state", "bytes", "missing", "first_clip"], {}),
    ("storage", {}, ["ok", "location", "drive", "phase", "blocked", "notice", "unrepaired_links", "plan_free",
                     "plan_models_free", "plan_verdict"], {}),
    ("native", {}, ["busy", "pct", "queued", "dock_badge", "dock_plate", "keeping_awake", "page_feeds",
                    "native_reads", "poll_interval", "drags", "notify_log"], {}),
    ("open_installed_studio", {}, ["ok", "offered"], {"ok": False, "offered": ""}),
    ("onboard", {"to": "mac"}, ["step"], {"step": "mac"}),
    ("onboard", {"to": "welcome"}, ["step"], {"step": "welcome"}),
    ("section", {"value": "Setup"}, ["section"], {"section": "Setup"}),
    ("section", {"value": "Studio"}, ["section"], {"section": "Studio"}),
    ("reveal", {"value": "engine"}, ["open"], {"open": ["engine"]}),
    ("reveal", {"value": "engine"}, ["open"], {"open": []}),
    ("models_start", {}, ["ok"], {"ok": True}),
    ("models_pause", {}, ["ok"], {"ok": True}),
    ("pause", {}, ["ok"], {"ok": True}),
    ("resume", {}, ["ok"], {"ok": True}),
    ("key_event", {"chars": "x"}, ["ok", "field"], {"ok": True}),
    ("click", {"x": 5, "y": 5}, ["ok", "x", "y"], {"ok": True}),
    ("buttons", {}, ["ok", "pressed", "buttons"], {"ok": True, "pressed": False}),
    ("press", {"title": "no button is called this"}, ["ok", "pressed", "buttons"], {"ok": False}),
    ("scroll_top", {}, ["ok"], {"ok": True}),
    ("menu", {"path": ["no such menu"]}, ["error"], {"error": "no item [\"no such menu\"]"}),
    ("eval", {"js": "return 6 * 7;"}, ["ok", "result"], {"ok": True, "result": 42}),
    ("notify_test", {}, ["error"], {"error": "path"}),
    ("film_stop", {}, ["ok"], {"ok": True}),
    ("no_such_op", {}, [], {"ok": False, "error": "unknown op"}),
]


def automation_ops(rig):
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    for d in ("", "in", "out"):
        mode = stat.S_IMODE(os.stat(os.path.join(rig.auto, d)).st_mode)
        check(mode == 0o700, "automation folder %r has mode %o" % (d, mode))

    # A broken command is moved aside and answered, never read again.
    with open(os.path.join(rig.auto, ".broken.json"), "w") as f:
        f.write("{not json")
    os.rename(os.path.join(rig.auto, ".broken.json"), os.path.join(rig.auto, "in", "broken.json"))
    out = os.path.join(rig.auto, "out", "broken.json")
    until(lambda: os.path.exists(out), 10, "the answer to a broken command", every=0.3)
    with open(out) as f:
        answer = json.load(f)
    check(answer.get("ok") is False and answer.get("error"), "broken command answer", answer)
    check(not os.path.exists(os.path.join(rig.auto, "in", "broken.json")), "broken command left in in/")

    for op, args, keys, values in REPLIES:
        r = rig.cmd(op, **args)
        missing = [k for k in keys if k not in r]
        check(not missing, "%s lacks %s" % (op, missing), r)
        for k, v in values.items():
            check(r.get(k) == v, "%s: %s" % (op, k), r)

    # The content gets the size asked for, title bar and frame aside.
    check(rig.cmd("window_size", w=1200, h=800)["ok"] is True, "window_size")
    until(lambda: rig.cmd("snapshot", path=os.path.join(rig.root, "sized.png")).get("info") == "1200x800", 10,
          "a 1200x800 window picture", every=0.3)

    log = rig.cmd("native")["notify_log"]
    r = rig.cmd("notify_test", path=os.path.join(rig.root, "clip.mp4"), prompt="a test clip")
    check(isinstance(r.get("log"), list) and len(r["log"]) > len(log), "notify_test log", r)

    film = rig.cmd("film", dir=os.path.join(rig.root, "film"), every=0.01)
    check(film["ok"] is True and film["dir"] == os.path.join(rig.root, "film"), "film", film)
    until(lambda: os.listdir(film["dir"]), 10, "a film frame", every=0.3)
    check(rig.cmd("film_stop")["ok"] is True, "film_stop")

    check(rig.cmd("restart")["ok"] is True, "restart")
    quit_cleanly(rig)


if __name__ == "__main__":
    sys.exit(run("automation ops", automation_ops))

"""Going back to an earlier studio version from the studio page: a version missing from the signed
history is refused; a chosen version that cannot start is given up and the latest runs again; a
good earlier version runs with the rolled-back strip over the page, old studio folders go (never
through a link), and the strip's button brings the latest version back."""
import hashlib
import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fixtures"))
from rig import check, quit_cleanly, run, until  # noqa: E402
from signed_content import RESOURCES, Signer, private_resources, studio_archive  # noqa: E402
from signed_content_server import SignedContentServer  # noqa: E402

ROLLED_BACK = "Update to latest"


def rollback(rig):
    site = SignedContentServer()
    try:
        signer = Signer(rig.build, rig.root)
        shipped = json.load(open(os.path.join(RESOURCES, "channel.json")))

        def manifest(tag, serial, archive):
            path = "/app/studio/%s.tar.gz" % tag
            site.put(path, archive)
            return dict(shipped, tag=tag, serial=serial, code_urls=[site.url(path)],
                        code_sha256=hashlib.sha256(archive).hexdigest(), code_bytes=len(archive))

        good = studio_archive(broken=False)
        latest = manifest("v1.0.3", 3, good)
        body = json.dumps(latest, indent=2).encode()
        site.put("/app/channel.json", body)
        site.put("/app/channel.json.sig", signer.sign(body))
        versions = [{"tag": "v1.0.3", "date": "2026-12-01", "pin": latest},
                    {"tag": "v1.0.1", "date": "2026-11-01", "pin": manifest("v1.0.1", 2, studio_archive(broken=True))},
                    {"tag": "v1.0.0", "date": "2026-10-01", "pin": manifest("v1.0.0", 1, good)}]
        history = json.dumps({"channel": shipped["channel"], "versions": versions}).encode()
        site.put("/app/Ambrelle-pins/history.json", history)
        site.put("/app/Ambrelle-pins/history.json.sig", signer.sign(history))

        rig.env.update({
            "AMBRELLE_RESOURCES": private_resources(rig.root, signer.public),
            "AMBRELLE_CHANNEL_URL": site.url("/app/channel.json"),
            "AMBRELLE_PIN_HISTORY_URL": site.url("/app/Ambrelle-pins/history.json"),
            "AMBRELLE_NOTICE_URL": site.url("/app/notice.json"),
            "AMBRELLE_NOTICE_SECONDS": "3600",
            "AMBRELLE_CHANNEL_IDLE_RETRY": "1",
        })
        rig.start()
        rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
        check(rig.cmd("install")["ok"] is True, "install refused")
        running = rig.wait_studio(150)
        check(running["phase"].startswith("running "), "setup failed", running)

        def runs(tag):
            c = rig.cmd("channel")
            return c["phase"].startswith("running ") and c["running_label"] == tag and c
        # The channel's version comes on its own once the shipped one has started.
        until(lambda: runs("v1.0.3"), 240, "the channel's version to run")

        def page_update():
            return rig.cmd("eval", js="return window.ambrAppUpdate || null;")["result"]

        def switch_in_page(tag):
            got = rig.cmd("eval", js=(
                "document.querySelector('#versionTag').value = %s;"
                "document.querySelector('#versionSwitchBtn').click(); return true;" % json.dumps(tag)))
            check(got.get("ok") and got["result"] is True, "the page's version switch", got)

        # A version the signed history does not list: refused, and the page is told why.
        switch_in_page("v0.5.0")
        refused = until(lambda: (lambda u: u and u.get("state") == "failed" and u)(page_update()), 30, "the refusal")
        check(refused["message"] == "That version is not available to go back to. Ambrelle kept the version you have.",
              "refusal text", refused)
        check(refused["rolledBack"] is None and refused["automatic_paused"] is False, "nothing pinned", refused)

        # A chosen version that does not start: given up, and the latest runs again.
        switch_in_page("v1.0.1")
        log_path = os.path.join(rig.home, "logs", "channel.log")
        until(lambda: "the chosen Studio v1.0.1 would not start; back to the latest" in open(log_path).read(), 240,
              "the failed version to be given up")
        until(lambda: runs("v1.0.3"), 240, "the latest version to run again")
        check(not os.path.exists(os.path.join(rig.home, "channel", "rollback", "state.json")), "pin cleared")

        # With the latest running again, old folders go but the newest older one (the failed v1.0.1) stays.
        app = os.path.join(rig.home, "app")
        until(lambda: not os.path.exists(os.path.join(app, "v1.0.0")), 30, "the oldest studio folder to go")
        check(os.path.isdir(os.path.join(app, "v1.0.1")), "the newest older version kept")

        # Old studio folders beside the installed ones: one older version is kept, a link is never followed.
        outside = os.path.join(rig.root, "outside")
        os.makedirs(outside)
        open(os.path.join(outside, "precious.txt"), "w").write("keep")
        for old in ("v0.8.0", "v0.9.0"):
            os.makedirs(os.path.join(app, old))
            open(os.path.join(app, old, "mlx_ltx_panel.py"), "w").write("# old\n")
        os.symlink(outside, os.path.join(app, "v0.7.0"))
        os.symlink(outside, os.path.join(app, "v0.8.0", "out"))

        # A good earlier version: it runs, pinned, with the strip over the page.
        switch_in_page("v1.0.0")
        until(lambda: runs("v1.0.0"), 240, "the earlier version to run")
        ch = rig.cmd("channel")
        check(ch["active_file"] == os.path.join(rig.home, "channel", "rollback", "channel.json"), "pinned file", ch)
        until(lambda: ROLLED_BACK in rig.cmd("buttons")["buttons"], 30, "the strip's button")
        pinned = until(lambda: (lambda u: u and u.get("rolledBack") and u)(page_update()), 30, "the page's pin")
        check(pinned["rolledBack"] == {"to": "v1.0.0", "latest": "v1.0.3"}, "page pin", pinned)
        check(pinned["automatic_paused"] is True and pinned["automatic"] is True, "automatic paused", pinned)
        state = json.load(open(os.path.join(rig.home, "channel", "rollback", "state.json")))
        check(state["tag"] == "v1.0.0" and state["from"] == "v1.0.3", "stored pin", state)
        until(lambda: not os.path.exists(os.path.join(app, "v0.8.0")), 30, "the old folder to go")
        check(not os.path.exists(os.path.join(app, "v1.0.1")), "a version neither kept nor running goes")
        check(os.path.isdir(os.path.join(app, "v0.9.0")), "the newest older version kept")
        check(os.path.islink(os.path.join(app, "v0.7.0")), "the link left alone")
        check(os.listdir(outside) == ["precious.txt"], "outside untouched", os.listdir(outside))
        for tag in ("v1.0.0", "v1.0.3"):
            check(os.path.isdir(os.path.join(app, tag)), "kept " + tag)
        shot = picture(rig, "rolled-back-strip.png")

        # The strip's button: back to the latest version, and the strip goes.
        check(rig.cmd("press", title=ROLLED_BACK)["pressed"] is True, "press " + ROLLED_BACK)
        until(lambda: runs("v1.0.3"), 240, "the latest version to run")
        until(lambda: ROLLED_BACK not in rig.cmd("buttons")["buttons"], 30, "the strip to go")
        after = page_update()
        check(after["rolledBack"] is None and after["automatic_paused"] is False, "pin gone from the page", after)
        ch = rig.cmd("channel")
        check(ch["active_file"].startswith(os.path.join(rig.home, "channel")) and "rollback" not in ch["active_file"],
              "the channel's file again", ch)
        log = open(log_path).read()
        for line in ("rollback refused: That version is not available to go back to.",
                     "rollback to v0.5.0: version not in the signed list",
                     "rollback chosen: v1.0.3 -> v1.0.1",
                     "rollback chosen: v1.0.3 -> v1.0.0",
                     "rollback cleared (was v1.0.0); back to the latest Studio"):
            check(line in log, "log line: " + line, log[-3000:])
        picture(rig, "back-to-latest.png")
        check(os.path.getsize(shot) > 0, "window picture")
        quit_cleanly(rig)
    finally:
        site.close()


def picture(rig, name):
    shot = rig.cmd("snapshot", path=os.path.join(rig.root, name), native_over=True)
    check(shot["ok"] is True and os.path.getsize(shot["path"]) > 0, "window picture", shot)
    keep = os.environ.get("AMBRELLE_E2E_PICTURES")
    if keep:
        shutil.copy(shot["path"], os.path.join(keep, name))
    return shot["path"]


if __name__ == "__main__":
    sys.exit(run("rollback", rollback))

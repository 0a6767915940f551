"""Signed content end to end: the studio follows its release channel from a stand-in site; a
version that cannot start is set aside and the previous one runs again; a later good version is
accepted and runs; a signed notice shows as the window's banner and its button acts."""
import io
import json
import os
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fixtures"))
from rig import Rig, check, quit_cleanly, run, until  # noqa: E402
from signed_content_server import SignedContentServer  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(HERE))
RESOURCES = os.path.join(SOURCE, "resources")


class Signer:
    """A throwaway key made by the test signing tool; never the shipped key."""

    def __init__(self, build, folder):
        self.tool = os.path.join(build, "tests", "sign_tool")
        self.key = os.path.join(folder, "test.key")
        self.folder = folder
        self.public = subprocess.check_output([self.tool, "keygen", self.key], text=True).strip()

    def sign(self, data):
        p = os.path.join(self.folder, "to-sign")
        with open(p, "wb") as f:
            f.write(data)
        return subprocess.check_output([self.tool, "sign", self.key, p])


def studio_archive(broken):
    """The stand-in studio as a release archive; a broken one exits as soon as it starts."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as t:
        src = os.path.join(RESOURCES, "studio")
        for dirpath, dirs, names in os.walk(src):
            dirs[:] = [d for d in dirs if d != "__pycache__"]
            for n in sorted(names):
                full = os.path.join(dirpath, n)
                rel = os.path.join("studio", os.path.relpath(full, src))
                data = open(full, "rb").read()
                if broken and n == "mlx_ltx_panel.py":
                    data = b"import sys\nsys.exit(3)\n"
                info = tarfile.TarInfo(rel)
                info.size = len(data)
                info.mode = 0o644
                t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def private_resources(root, public_key):
    """The bundle's resources with the test key in its properties; everything else as shipped."""
    res = os.path.join(root, "resources")
    os.makedirs(res)
    for name in os.listdir(RESOURCES):
        if name != "app.json":
            os.symlink(os.path.join(RESOURCES, name), os.path.join(res, name))
    with open(os.path.join(RESOURCES, "app.json")) as f:
        props = json.load(f)
    props["updatePublicKey"] = public_key
    with open(os.path.join(res, "app.json"), "w") as f:
        json.dump(props, f)
    return res


def signed_content(rig):
    site = SignedContentServer()
    try:
        signer = Signer(rig.build, rig.root)
        shipped = json.load(open(os.path.join(RESOURCES, "channel.json")))

        def publish(tag, serial, archive):
            path = "/app/studio/%s.tar.gz" % tag
            site.put(path, archive)
            import hashlib
            m = dict(shipped, tag=tag, serial=serial, code_urls=[site.url(path)],
                     code_sha256=hashlib.sha256(archive).hexdigest(), code_bytes=len(archive))
            body = json.dumps(m, indent=2).encode()
            site.put("/app/channel.json", body)
            site.put("/app/channel.json.sig", signer.sign(body))
            return hashlib.sha256(body).hexdigest()

        rig.env.update({
            "AMBRELLE_RESOURCES": private_resources(rig.root, signer.public),
            "AMBRELLE_CHANNEL_URL": site.url("/app/channel.json"),
            "AMBRELLE_NOTICE_URL": site.url("/app/notice.json"),
            "AMBRELLE_NOTICE_SECONDS": "3600",
            "AMBRELLE_CHANNEL_IDLE_RETRY": "1",
        })
        rig.start()
        rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
        check(rig.cmd("install")["ok"] is True, "install refused")
        running = rig.wait_studio(150)
        check(running["phase"].startswith("running "), "setup failed", running)

        # Nothing published yet: the shipped manifest serves.
        ch = rig.cmd("channel", timeout=60, check=True)
        check(ch["active_file"] == "bundled" and ch["running_label"] == shipped["tag"], "first run", ch)
        check(ch["outcome"] == 'offline("could not fetch 127.0.0.1")', "missing channel", ch)
        check(any(r[0] == "HEAD" for r in site.requests("/app/channel.json")), "no HEAD after a 404")

        # A version that cannot start: set aside, and the one before runs again.
        broken = publish("v1.0.2", 2, studio_archive(broken=True))
        ch = rig.cmd("channel", timeout=60, check=True)
        check(ch["outcome"].startswith('accepted(tag: "v1.0.2"'), "broken version offered", ch)

        def back_on_shipped():
            c = rig.cmd("channel")
            state = json.loads(c["state"])
            return (c["phase"].startswith("running ") and broken in state.get("quarantined", [])
                    and c["running_label"] == shipped["tag"] and c)
        ch = until(back_on_shipped, 240, "the previous studio to run again")
        check(ch["active_file"] == "bundled" and ch["trial"] is None, "after the fallback", ch)
        log = open(os.path.join(rig.home, "logs", "channel.log")).read()
        check("switching the studio to v1.0.2" in log, "no switch logged", log)
        check("the pinned Studio would not start; set aside %s, going back" % broken[:12] in log, "no set-aside", log)

        # The same bytes again are refused; a later good version is accepted and runs.
        ch = rig.cmd("channel", timeout=60, check=True)
        check(ch["outcome"] == "rejected(failed here before)", "quarantine not kept", ch)
        good = publish("v1.0.3", 3, studio_archive(broken=False))
        ch = rig.cmd("channel", timeout=60, check=True)
        check(ch["outcome"].startswith('accepted(tag: "v1.0.3"'), "good version offered", ch)
        ch = until(lambda: (lambda c: c["running_label"] == "v1.0.3" and c["phase"].startswith("running ") and c)(
            rig.cmd("channel")), 240, "the new studio to run")
        check(ch["active_file"].endswith("/channel/%s/channel.json" % good), "active file", ch)
        check(os.path.isfile(os.path.join(rig.home, "app", "v1.0.3", "mlx_ltx_panel.py")), "v1.0.3 not installed")

        # A site that answers badly changes nothing: the running studio keeps its version.
        for mode in ("gone", "error", "oversize", "empty", "slow"):
            site.set_mode("/app/channel.json", mode)
            ch = rig.cmd("channel", timeout=60, check=True)
            check(ch["outcome"] == 'offline("could not fetch 127.0.0.1")', mode, ch)
            check(ch["running_label"] == "v1.0.3" and ch["active_file"].endswith(good + "/channel.json"), mode, ch)
        site.set_mode("/app/channel.json", None)
        ch = rig.cmd("channel", timeout=60, check=True)
        check(ch["outcome"] == "unchanged", "back to normal", ch)

        # A signed notice: the banner shows in the window, and its button acts.
        notice = json.dumps({"id": "e2e-1", "text": "A new studio is ready for you", "action": "update"}).encode()
        site.put("/app/notice.json", notice)
        site.put("/app/notice.json.sig", signer.sign(notice))
        check(rig.cmd("notice_refresh")["ok"] is True, "notice_refresh")
        st = until(lambda: (lambda s: s["notice"]["last"] == "shown e2e-1" and s)(rig.cmd("update_status")), 30,
                   "the notice")
        check(st["notice"]["banner"].get("text") == "A new studio is ready for you", "banner", st)
        until(lambda: "Update now" in rig.cmd("buttons")["buttons"], 10, "the banner's button")
        # The banner is native and lies over the studio page.
        shot = rig.cmd("snapshot", path=os.path.join(rig.root, "notice-banner.png"), native_over=True)
        check(shot["ok"] is True and os.path.getsize(shot["path"]) > 0, "window picture", shot)
        keep = os.environ.get("AMBRELLE_E2E_PICTURES")
        if keep:
            import shutil
            shutil.copy(shot["path"], os.path.join(keep, "notice-banner.png"))
        check(rig.cmd("press", title="Update now")["pressed"] is True, "press Update now")
        st = rig.cmd("update_status")
        check(st["notice"]["banner"] == {}, "banner still up", st)
        check("Update now" not in rig.cmd("buttons")["buttons"], "button still there")
        check(rig.cmd("notice_refresh")["ok"] is True, "notice_refresh")
        until(lambda: rig.cmd("update_status")["notice"]["last"] == "already shown e2e-1", 30, "shown once")

        quit_cleanly(rig)
    finally:
        site.close()


if __name__ == "__main__":
    sys.exit(run("signed content", signed_content))

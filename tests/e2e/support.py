"""Support through the built application against the stand-in support service on 127.0.0.1, with a
stand-in notification server on the application's session bus: a new request with a screenshot is
sent, a reply from Support raises the banner, the badge and a desktop notification, a click on that
notification opens the thread, and pictures of the panel are taken and checked."""
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import traceback
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import png  # noqa: E402
from rig import Rig, check, quit_cleanly, until  # noqa: E402

SERVICE = os.path.join(HERE, "..", "fixtures", "support_service.py")


class SupportService:
    """The stand-in support service in a process of its own on a free port."""

    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, SERVICE, "--port", "0"], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().strip())
        self.base = "http://127.0.0.1:%d/api/" % self.port

    def control(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.load(r)

    def close(self):
        self.proc.terminate()
        self.proc.wait(10)


def a_png(path, w, h):
    """A small picture with a gradient, written as an 8-bit RGB PNG."""
    rows = b"".join(b"\x00" + bytes(v for x in range(w) for v in (x * 255 // w, y * 255 // h, 128))
                    for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def notifications(rig):
    try:
        with open(os.path.join(rig.bus_dir, "notifications.jsonl")) as f:
            return [json.loads(line) for line in f if line.strip()]
    except OSError:
        return []


def picture(rig, name):
    """A picture of the support window, written inside the automation folder and checked."""
    path = os.path.join(rig.auto, "pictures", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shot = rig.cmd("support_snapshot", path=path)
    check(shot.get("ok") is True and shot.get("path") == path, "support_snapshot " + name, shot)
    w, h, rows, ch = png.read(path)
    check("%dx%d" % (w, h) == shot["size"], "picture size", shot)
    # Not blank: the panel draws something over the window.
    check(len({bytes(rows[y][x * ch:x * ch + 3]) for y in range(0, h, 37) for x in range(0, w, 41)}) > 3,
          "picture " + name + " has content")
    if rig.out != rig.root:
        shutil.copy(path, os.path.join(rig.out, name))
    return shot


def request_reply_and_notification(rig, service):
    tools = os.path.join(rig.build, "tests", "notify_standin")
    check(os.access(tools, os.X_OK), "notify_standin built", tools)
    rig.bus_dir = os.path.join(rig.root, "bus")
    os.makedirs(rig.bus_dir)
    rig.start(wrap=[tools, rig.bus_dir, "--"])
    rig.wait_state(lambda s: s["phase"].startswith("plan ") and s["window_id"] != -1, 90, "the plan")
    # Past the first launch's intro to the plan, so the panel is what the pictures show.
    rig.cmd("click", x=700, y=400)
    rig.cmd("onboard", to="plan")
    time.sleep(1)

    state = rig.cmd("support_state")
    check(state["tickets"] == [] and state["has_token"] is False and state["window_id"] == -1, "no support yet", state)
    check(rig.cmd("support_nonsense") == {"ok": False, "error": "unknown op"}, "an unknown support op")

    # A rig may hand over screenshots and take pictures only inside its own folders.
    outside = os.path.join(rig.root, "outside.png")
    a_png(outside, 80, 60)
    refused = rig.cmd("support_snapshot", path=os.path.join(rig.root, "outside-picture.png"))
    check(refused.get("ok") is False and not os.path.exists(os.path.join(rig.root, "outside-picture.png")),
          "a picture outside the rig's folders", refused)

    shot = os.path.join(rig.auto, "screenshot.png")
    a_png(shot, 320, 200)
    check(rig.cmd("support_new", kind="bug", screen="setup", category="render", subject="Render stops at 40%",
                  body="Every time, with any prompt.", attach=outside)["ok"] is True, "support_new outside")
    preview = rig.cmd("support_preview_text")
    check("outside" not in preview.get("text", "") and "Render stops" in preview.get("text", ""),
          "the outside file stays out", preview)
    check(rig.cmd("support_new", attach=shot)["ok"] is True, "support_new with a screenshot")
    preview = rig.cmd("support_preview_text")
    check("screenshot.png" in preview["text"], "the screenshot in the preview", preview)
    state = rig.cmd("support_state")
    check(state["window_id"] != -1, "the panel is shown", state)
    picture(rig, "support-new.png")

    sent = rig.cmd("support_send", timeout=60)
    check(sent["ok"] is True and sent["ticket"] and sent["expect"], "support_send", sent)
    ticket = sent["ticket"]
    stored = service.control("GET", "/_control/tickets")
    check(len(stored) == 1 and stored[0]["messages"][0].get("attachments") == ["screenshot.png"],
          "the ticket and its screenshot at the service", stored)
    state = until(lambda: (lambda s: s["thread_messages"] == 1 and s)(rig.cmd("support_state")), 30, "the thread")
    check(state["tickets"] and state["tickets"][0].startswith(ticket + " "), "the ticket in the list", state)
    check(state["selected"] == ticket and state["has_token"] is True, "the ticket selected", state)

    # Support answers while the panel is closed and the user is in another program: banner, badge
    # and a notification.
    rig.cmd("section", value="Setup")
    check(rig.cmd("support_state")["window_id"] == -1, "the panel closed")
    open(os.path.join(rig.bus_dir, "focus"), "w").close()
    until(lambda: not os.path.exists(os.path.join(rig.bus_dir, "focus")), 10, "another window in front")
    time.sleep(1)
    service.control("POST", "/_control/support_reply", {"ticket": ticket, "body": "Thanks, we are on it."})
    rig.cmd("support_poll")
    state = until(lambda: (lambda s: s["banner"] == ticket and s)(rig.cmd("support_state")), 30, "the banner")
    check(state["unread"] == 1 and state["unread_ids"] == [ticket] and state["dock_badge"] == "1",
          "unread count and badge", state)
    posted = until(lambda: notifications(rig), 20, "the notification on the bus")
    check(len(posted) == 1 and posted[0]["summary"] == "Ambrelle support replied"
          and posted[0]["body"] == "Render stops at 40%", "the notification", posted)
    rig.cmd("support_poll")
    time.sleep(2)
    check(len(notifications(rig)) == 1, "the same reply is announced once", notifications(rig))

    # A click on the notification opens the panel at the ticket, which marks it read.
    with open(os.path.join(rig.bus_dir, "click.tmp"), "w") as f:
        f.write(str(posted[0]["id"]))
    os.rename(os.path.join(rig.bus_dir, "click.tmp"), os.path.join(rig.bus_dir, "click"))
    state = until(lambda: (lambda s: s["thread_messages"] == 2 and s["window_id"] != -1 and s)(
        rig.cmd("support_state")), 30, "the thread from the notification")
    check(state["selected"] == ticket and state["unread"] == 0 and state["dock_badge"] == ""
          and state["banner"] == "", "read after the click", state)
    rig.cmd("support_select", ticket=ticket)
    check(rig.cmd("support_state")["thread_messages"] == 2, "support_select shows the thread")
    check(rig.cmd("support_window_size", w=1280, h=800)["ok"] is True, "support_window_size")
    time.sleep(1)
    shot = picture(rig, "support-thread.png")
    check(shot["size"] == "1280x800", "the content resized", shot)

    rig.cmd("support_reply", body="It works now, thank you.")
    until(lambda: len(service.control("GET", "/_control/tickets")[0]["messages"]) == 3, 30, "the reply at the service")
    quit_cleanly(rig)


def main():
    rig = service = None
    out = os.environ.get("AMBRELLE_E2E_PICTURES")
    try:
        service = SupportService()
        rig = Rig(sys.argv[1], {"AMBRELLE_SUPPORT_SERVER": service.base})
        rig.out = out or rig.root
        request_reply_and_notification(rig, service)
        print("support: 1 passed, 0 failed")
        return 0
    except Exception:
        traceback.print_exc()
        if rig is not None:
            rig.dump_log()
        print("support: 0 passed, 1 failed")
        return 1
    finally:
        if rig is not None:
            rig.stop()
            rig.cleanup()
        if service is not None:
            service.close()


if __name__ == "__main__":
    sys.exit(main())

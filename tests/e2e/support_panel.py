"""The support panel through the built application against the stand-in support service: opened
from the top bar, a bug report written and previewed, sent with a screenshot, its thread shown; a
reply from Support raises the banner and the badge and shows in the thread; the code sheet sends
diagnostics under a code. Window pictures of each view are checked for their sizes and colours."""
import json
import os
import struct
import subprocess
import sys
import time
import urllib.request
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402
from rig import Rig, check, quit_cleanly, until  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "fixtures", "support_service.py")

VOID = (0x0A, 0x0A, 0x0B)
BORDER = (0x2A, 0x2A, 0x2F)
PINK = (0xFF, 0x2E, 0x9F)
CYAN = (0x5E, 0xEA, 0xFF)


class Service:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, SERVICE, "--port", "0"], stdout=subprocess.PIPE)
        self.port = int(self.proc.stdout.readline())
        self.base = "http://127.0.0.1:%d" % self.port
        self.url = self.base + "/api/"

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + "/_control/" + path, data=data,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=10) as r:
            return json.load(r)

    def close(self):
        self.proc.kill()
        self.proc.wait()


def write_png(path, w, h):
    """A picture with a pink-to-cyan ramp, as a screenshot would be."""
    rows = b""
    for y in range(h):
        row = bytearray([0])
        for x in range(w):
            t = x / max(1, w - 1)
            row += bytes([int(PINK[i] + (CYAN[i] - PINK[i]) * t) for i in range(3)])
        rows += bytes(row)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def buttons(rig):
    return rig.cmd("buttons")["buttons"]


def press(rig, title):
    r = rig.cmd("press", title=title)
    check(r["pressed"] is True, "press " + title, r["buttons"])


def state(rig):
    s = rig.cmd("support_state")
    check("unread" in s, "support_state", s)
    return s


def shot(rig, name):
    path = os.path.join(rig.out, name)
    r = rig.cmd("snapshot", path=path)
    check(r["ok"] is True, "snapshot " + name, r)
    w, h, rows, channels = png.read(path)
    _channels["n"] = channels
    return path, w, h, rows


def pixel(rows, x, y):
    n = _channels["n"]
    return tuple(rows[y][x * n:x * n + 3])


_channels = {"n": 4}  # of the last picture read


def near(c, want, tol=14):
    return all(abs(a - b) <= tol for a, b in zip(c, want))


def count(rows, w, h, colour, box=None, tol=14):
    x0, y0, x1, y1 = box or (0, 0, w, h)
    n = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            if near(pixel(rows, x, y), colour, tol):
                n += 1
    return n


def mean(rows, box):
    x0, y0, x1, y1 = box
    total, n = 0, 0
    for y in range(y0, y1, 4):
        for x in range(x0, x1, 4):
            total += sum(pixel(rows, x, y))
            n += 3
    return total / max(1, n)


def sheet_span(rows, w):
    """A row of a sheet's void face just below its top border, and the left and right ends of the
    sheet on it, border included."""
    mid = w // 2
    for y in range(60, 400):
        if near(pixel(rows, mid, y), BORDER, 8) and near(pixel(rows, mid, y + 2), VOID, 3):
            y += 10  # below the rounded corners, above the text
            left = right = mid
            while left > 0 and near(pixel(rows, left - 1, y), VOID, 4):
                left -= 1
            while right < w - 1 and near(pixel(rows, right + 1, y), VOID, 4):
                right += 1
            return y, left - 1, right + 1
    raise AssertionError("no sheet face")


def support_panel(rig, service):
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check(rig.cmd("install")["ok"] is True, "install refused")
    running = rig.wait_studio(150)
    check(running["phase"].startswith("running "), "setup failed", running)
    check(rig.cmd("support_window_size", w=1280, h=800)["ok"] is True, "window size")

    # The studio page draws its own corner, so the bar's support button shows in the setup details.
    r = rig.cmd("menu", path=["Studio", "Show Setup Details"], perform=True)
    check("error" not in r, "setup details", r)
    # The top bar's button opens the panel on the new-request form: no ticket yet.
    until(lambda: "Support" in buttons(rig), 30, "the support button")
    press(rig, "Support")
    until(lambda: "Ask a question" in buttons(rig), 10, "the doors")
    b = buttons(rig)
    for title in ("Ask a question", "Report a bug", "Request a feature", "Have a code from Support?",
                  "See what's sent", "Add screenshot\u2026", "Send a problem report instead", "Privacy"):
        check(title in b, "button " + title, b)
    check("Send" not in b and "Cancel" not in b, "an empty first request: Send disabled, no Cancel", b)
    s = state(rig)
    check(s["window_id"] != -1 and s["tickets"] == [] and s["selected"] == "", "empty panel", s)
    _, w, h, rows = shot(rig, "support-form.png")
    check((w, h) == (1280, 800), "window picture size", [w, h])

    # A bug report: the subject typed into the field, the description and a screenshot set up.
    press(rig, "Report a bug")
    typed = rig.cmd("key_event", chars="Render stalls at 40%")
    check(typed.get("field") == "20 chars", "subject typed", typed)
    picture = os.path.join(rig.home, "stall.png")
    write_png(picture, 640, 360)
    r = rig.cmd("support_new", body="It stops at 40% every time, then nothing.", attach=picture)
    check(r.get("ok") is True, "support_new", r)
    until(lambda: "Send" in buttons(rig), 10, "Send enabled by a complete request")
    _, w, h, rows = shot(rig, "support-bug-form.png")
    doors = (100, 130, 270, 330)
    doors_lit = mean(rows, doors)

    # See what's sent: the preview sheet over the dimmed panel.
    press(rig, "See what's sent")
    until(lambda: "Close" in buttons(rig), 20, "the preview sheet")
    preview = rig.cmd("support_preview_text")
    check("Render stalls at 40%" in preview.get("text", "") and "of image data, shown above>" in preview["text"],
          "preview text", preview)
    _, w, h, rows = shot(rig, "support-preview.png")
    # The sheet is 720 wide at the window's middle, on the void colour; beside it the panel is dimmed.
    mid = w // 2
    sheet_row, left, right = sheet_span(rows, w)
    check(right - left + 1 == 720, "preview sheet width", [left, right])
    check(mean(rows, doors) < 0.7 * doors_lit, "the panel dimmed under the sheet", [mean(rows, doors), doors_lit])
    check(count(rows, w, h, PINK, (left, sheet_row, right, sheet_row + 560), 30) > 20, "the glowing Send")

    press(rig, "Close")
    until(lambda: "Close" not in buttons(rig), 10, "the sheet to close")

    # Send: the ticket is created with its screenshot, listed, selected and its thread shown.
    press(rig, "Send")
    s = rig.wait_state(lambda _: len(state(rig)["tickets"]) == 1 and state(rig)["thread_messages"] >= 1, 30,
                       "the new ticket's thread")
    s = state(rig)
    ticket = s["selected"]
    check(ticket and s["tickets"][0].startswith(ticket), "new ticket selected", s)
    stored = service.control("tickets")
    mine = [t for t in stored.get("tickets", stored) if t.get("id") == ticket] if isinstance(stored, dict) else []
    check(mine or ticket in json.dumps(stored), "ticket at the service", stored)
    check("stall" in json.dumps(stored), "the screenshot went along", stored)
    until(lambda: "Write a reply\u2026" not in buttons(rig), 2, "thread shown")
    _, w, h, rows = shot(rig, "support-thread.png")
    check(count(rows, w, h, PINK, (300, 40, w, h), 40) > 5 or count(rows, w, h, CYAN, (0, 40, w, h)) > 5,
          "chip and selection colours")

    # Support answers while the panel is closed: the banner, the badge and the reply in the thread.
    press(rig, "Support")
    rig.wait_state(lambda _: state(rig)["window_id"] == -1, 10, "the panel to close")
    service.control("support_reply", {"ticket": ticket, "body": "Thanks! Try the 1.5 build, it fixes the stall."})
    rig.cmd("support_poll")
    until(lambda: state(rig)["banner"] == ticket, 20, "the reply banner")
    until(lambda: "Later" in buttons(rig) and "Open" in buttons(rig), 10, "the banner's buttons")
    s = state(rig)
    check(s["unread"] == 1, "unread count", s)
    _, w, h, rows = shot(rig, "support-banner.png")
    check(count(rows, w, h, PINK, (w - 300, 0, w, 44), 40) > 3, "the pink badge on the support button")
    check(count(rows, w, h, PINK, (300, 44, w - 300, 140), 50) > 10, "the banner's gradient and Open button")
    press(rig, "Open")
    until(lambda: state(rig)["thread_messages"] >= 2, 20, "the reply in the thread")
    until(lambda: state(rig)["banner"] == "", 10, "the banner to go")
    _, w, h, rows = shot(rig, "support-reply.png")

    # A code from Support: the sheet, the code typed, diagnostics sent under it.
    press(rig, "Have a code from Support?")
    until(lambda: "Close" in buttons(rig), 10, "the code sheet")
    check("Send" not in buttons(rig), "no code: no Send", buttons(rig))
    typed = rig.cmd("key_event", chars="s-abcd2345")
    check(typed.get("field") == "10 chars", "code typed", typed)
    until(lambda: "Send" in buttons(rig), 5, "Send for a valid code")
    _, w, h, rows = shot(rig, "support-code.png")
    _, left, right = sheet_span(rows, w)
    check(right - left + 1 == 680, "code sheet width", [left, right])
    press(rig, "Send")
    until(lambda: service.control("diagnostics"), 20, "the diagnostics at the service")
    sent = json.dumps(service.control("diagnostics"))
    check("S-ABCD2345" in sent, "the canonical code", sent[:500])
    time.sleep(0.5)
    _, w, h, rows = shot(rig, "support-code-sent.png")
    check(count(rows, w, h, CYAN, (0, 0, w, h), 30) > 10, "the cyan confirmation")
    press(rig, "Close")
    until(lambda: "Close" not in buttons(rig), 10, "the code sheet to close")
    quit_cleanly(rig, no_leftovers=False)


def main():
    service = Service()
    rig = None
    try:
        rig = Rig(sys.argv[1], {"AMBRELLE_SUPPORT_SERVER": service.url, "AMBRELLE_SUPPORT_STORE": "file"})
        rig.out = os.environ.get("AMBRELLE_E2E_PICTURES") or rig.root
        os.makedirs(rig.out, exist_ok=True)
        support_panel(rig, service)
        print("support panel: 1 passed, 0 failed")
        return 0
    except Exception:
        import traceback
        traceback.print_exc()
        if rig is not None:
            rig.dump_log()
        print("support panel: 0 passed, 1 failed")
        return 1
    finally:
        if rig is not None:
            rig.stop()
            if not os.environ.get("AMBRELLE_E2E_PICTURES"):
                rig.cleanup()
        service.close()


if __name__ == "__main__":
    sys.exit(main())

"""Problem reports through the built application, sent to a report service on 127.0.0.1: the sheet
from the Help menu, read, cancelled and sent with the buttons a user presses; the report operations;
and a crash that leaves its file, reported on the next start."""
import json
import os
import signal
import sys
import threading
import traceback
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import Rig, check, quit_cleanly, until  # noqa: E402

MENU = ["Help", "Send problem report\u2026"]


class Service:
    """The report service: records every POST body and answers 201."""

    def __init__(self):
        self.bodies = []
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def do_POST(self):
                n = int(self.headers.get("Content-Length", "0"))
                owner.bodies.append(json.loads(self.rfile.read(n)))
                self.send_response(201)
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/api/v1/reports" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()


def buttons(rig):
    return rig.cmd("buttons")["buttons"]


def sheet_from_the_menu(rig, service):
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    check("Send" not in buttons(rig), "no sheet before it is asked for", buttons(rig))

    r = rig.cmd("menu", path=MENU, perform=True)
    check("error" not in r, "menu item", r)
    until(lambda: {"Cancel", "Send"} <= set(buttons(rig)), 10, "the sheet's buttons")
    shot = os.path.join(rig.out, "report-sheet.png")
    check(rig.cmd("snapshot", path=shot)["ok"] is True, "snapshot of the sheet")

    check(rig.cmd("press", title="Cancel")["pressed"] is True, "press Cancel")
    until(lambda: "Send" not in buttons(rig), 10, "the sheet to close")
    check(service.bodies == [], "Cancel sent something", service.bodies)

    rig.cmd("menu", path=MENU, perform=True)
    until(lambda: "Send" in buttons(rig), 10, "the sheet again")
    check(rig.cmd("press", title="Send")["pressed"] is True, "press Send")
    until(lambda: service.bodies, 20, "the report at the service")
    body = service.bodies[0]
    check(body["kind"] == "log" and body["text"].startswith("summary: sent by the user from Help"), "report", body)
    check(body.get("app_version") == "1.0.0 (100)", "app version", body)
    until(lambda: rig.cmd("snapshot", path=os.path.join(rig.out, "report-sent.png"))["ok"], 5, "snapshot after send")
    until(lambda: "Cancel" not in buttons(rig), 10, "the sheet to close after the send")

    # The operations: the preview, a report by automation, the sheet by its flag.
    preview = rig.cmd("report_preview")
    check(preview["ok"] is True and preview["preview"].startswith("summary: manual test"), "report_preview", preview)
    check(rig.cmd("report_send", text="from the rig", note="  a note \n")["ok"] is True, "report_send")
    until(lambda: len(service.bodies) >= 2, 20, "the automation's report")
    check(service.bodies[1]["text"] == "from the rig" and service.bodies[1]["note"] == "a note", "report_send body",
          service.bodies[1])
    check(rig.cmd("report_sheet")["ok"] is True, "report_sheet")
    until(lambda: "Send" in buttons(rig), 10, "the sheet from report_sheet")
    rig.cmd("press", title="Cancel")
    quit_cleanly(rig, no_leftovers=False)


def app_pid(rig):
    exe = os.path.join(rig.build, "ambrelle")
    for line in rig.leftovers():
        pid = int(line.split()[0])
        try:
            if os.readlink("/proc/%d/exe" % pid) == exe:
                return pid
        except OSError:
            pass
    return None


def crash_reported_next_start(rig, service):
    config = os.path.join(rig.user, ".config", "Ambrelle")
    os.makedirs(config)
    with open(os.path.join(config, "defaults.json"), "w") as f:
        json.dump({"sendReports": True}, f)
    rig.start()
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    pid = until(lambda: app_pid(rig), 10, "the application's process")
    os.kill(pid, signal.SIGSEGV)
    rig.wait_exit(30)
    crashes = os.path.join(rig.home, "crashes")
    found = [n for n in os.listdir(crashes) if n.startswith("Ambrelle-") and n.endswith(".crash")]
    check(len(found) == 1, "one crash file", os.listdir(crashes))
    with open(os.path.join(crashes, found[0])) as f:
        text = f.read()
    check(text.startswith("Ambrelle crash\nsignal: SIGSEGV (11)\n") and "backtrace:\n" in text, "crash file", text)
    check(service.bodies == [], "nothing sent before the next start", service.bodies)
    rig.stop()

    rig.start()
    until(lambda: service.bodies, 60, "the crash report at the service")
    body = service.bodies[0]
    check(body["kind"] == "crash", "kind", body)
    check(body["text"].startswith("summary: the app crashed last time"), "summary", body)
    check("--- crash report\nAmbrelle crash\nsignal: SIGSEGV (11)\n" in body["text"], "crash section", body)
    quit_cleanly(rig, no_leftovers=False)


def main():
    service = None
    rig = None
    out = os.environ.get("AMBRELLE_E2E_PICTURES")
    try:
        for scenario in (sheet_from_the_menu, crash_reported_next_start):
            service = Service()
            rig = Rig(sys.argv[1], {"AMBRELLE_REPORTS_URL": service.url})
            rig.out = out or rig.root
            scenario(rig, service)
            rig.stop()
            rig.cleanup()
            service.close()
            rig = service = None
        print("report_sheet: 1 passed, 0 failed")
        return 0
    except Exception:
        traceback.print_exc()
        if rig is not None:
            rig.dump_log()
        print("report_sheet: 0 passed, 1 failed")
        return 1
    finally:
        if rig is not None:
            rig.stop()
            rig.cleanup()
        if service is not None:
            service.close()


if __name__ == "__main__":
    sys.exit(main())

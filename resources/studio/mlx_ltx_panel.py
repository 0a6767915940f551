#!/usr/bin/env python3.11
"""Stand-in studio: a small local web app with the process contract the host relies on.

Contract kept here:
  * binds 127.0.0.1:$LTX_PORT itself (the leader process), serves GET /, GET /status,
    GET /outputs/<name>, POST /queue/pause, POST /queue/resume, POST /queue/stop (ends the
    running render early) and POST /queue/add (a form: queues one job and answers its id);
  * reads one key line from the descriptor named by $AMBRELLE_REMOTE_KEY_FD when set;
  * logs to stdout/stderr only;
  * exits within 3 s of SIGTERM.

Test switches come from test_switches.json beside this file (the studio inherits no environment
from the host, so a file is the only way a test can steer it). Known switches:
  exit_at_once: int           print a few log lines and exit with that status before listening
  exit_signal: int            print a few log lines and kill itself with that signal
  never_listen: bool          run, but never bind the port
  slow_start: float           seconds to wait before binding
  redirect_root: bool         answer GET / with 302
  child_listens: bool         a child process binds the port instead of the leader
  child_holds_socket: float   a forked child holds the listening socket that many seconds, then exits
  spawn_workers: int          start that many worker processes
  workers_after: float        seconds to wait before starting the workers
  ignore_term: bool           ignore SIGTERM (the host must KILL it)
  jobs: [object]              jobs queued at start; params: seconds, fail, label, prompt, lane, kind
                              (lane "app_models" or "h3": a background job of that section, not a render;
                              kind "video": the output is a short real clip when an encoder is installed)
  start_paused: bool          the queue starts paused (as if the user had paused it)
"""

import json
import os
import signal
import struct
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
STATIC = os.path.join(HERE, "static")


def log(*parts):
    print("[studio]", *parts, flush=True)


def load_switches():
    path = os.path.join(HERE, "test_switches.json")
    try:
        with open(path, "r", encoding="utf-8") as f:
            data = json.load(f)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def read_remote_key():
    fd = os.environ.get("AMBRELLE_REMOTE_KEY_FD")
    if not fd:
        return None
    try:
        with os.fdopen(int(fd), "r", encoding="ascii", closefd=True) as f:
            line = f.readline()
    except (OSError, ValueError) as e:
        log("remote key: unreadable descriptor", fd, e)
        return None
    key = line.strip()
    # Never the key itself in the log: its length and a short digest let tests check delivery.
    import hashlib

    log("remote key:", len(key), "characters, digest", hashlib.sha256(key.encode()).hexdigest()[:16])
    return key


def png_bytes(width, height, seed):
    """A real RGB PNG: a gradient tinted by the seed."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    tint = seed % 256
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows += bytes(((x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1), tint))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b"")


def write_video(output_dir, job_id):
    """A one-second clip through GStreamer's tools or ffmpeg, whichever is installed; None when
    neither can encode here (the job then writes a picture)."""
    def tool(name):
        for d in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep) + ["/usr/bin"]:
            p = os.path.join(d, name)
            if os.access(p, os.X_OK):
                return p
        return None

    def has_element(inspect, name):
        try:
            return subprocess.run([inspect, name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=20).returncode == 0
        except (OSError, subprocess.SubprocessError):
            return False

    attempts = []
    launch, inspect = tool("gst-launch-1.0"), tool("gst-inspect-1.0")
    if launch and inspect:
        source = ["videotestsrc", "num-buffers=30", "pattern=ball", "!",
                  "video/x-raw,width=320,height=192,framerate=30/1", "!", "videoconvert", "!"]
        if has_element(inspect, "x264enc") and has_element(inspect, "mp4mux"):
            attempts.append(("mp4", lambda out: [launch, "-q"] + source +
                             ["x264enc", "!", "mp4mux", "!", "filesink", "location=" + out]))
        if has_element(inspect, "vp8enc") and has_element(inspect, "webmmux"):
            attempts.append(("webm", lambda out: [launch, "-q"] + source +
                             ["vp8enc", "deadline=1", "!", "webmmux", "!", "filesink", "location=" + out]))
    ffmpeg = tool("ffmpeg")
    if ffmpeg:
        attempts.append(("mp4", lambda out: [ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=320x192:rate=30", "-t", "1", "-pix_fmt", "yuv420p",
                                            "-f", "mp4", out]))
    for ext, command in attempts:
        path = os.path.join(output_dir, "%s.%s" % (job_id, ext))
        tmp = os.path.join(output_dir, ".%s.part" % job_id)
        try:
            done = subprocess.run(command(tmp), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.DEVNULL, timeout=60)
            if done.returncode == 0 and os.path.getsize(tmp) > 0:
                os.replace(tmp, path)
                return path
        except (OSError, subprocess.SubprocessError):
            pass
        try:
            os.unlink(tmp)
        except OSError:
            pass
    return None


class Studio:
    """Queue, current job and history; everything /status reports."""

    def __init__(self, output_dir):
        self.lock = threading.Condition()
        self.output_dir = output_dir
        self.queue = []
        self.current = None
        self.history = []
        self.paused = False
        self.next_id = 1
        self.remote_key = None
        self.settings = {"notify_done": True}
        self.lanes = {"app_models": None, "h3": None}  # id of the background job a section runs

    def enqueue(self, params):
        with self.lock:
            job = {"id": "job-%d" % self.next_id, "params": dict(params or {}), "status": "queued",
                   "queued_at": time.time()}
            self.next_id += 1
            self.queue.append(job)
            self.lock.notify_all()
            return job["id"]

    def stop_current(self):
        """Asks the running render to end early; its history entry says "stopped"."""
        with self.lock:
            if self.current is None:
                return False
            self.current["stop"] = True
            return True

    def set_paused(self, paused):
        with self.lock:
            self.paused = paused
            self.lock.notify_all()

    def run_forever(self):
        while True:
            with self.lock:
                while self.paused or not self.queue:
                    self.lock.wait()
                job = self.queue.pop(0)
                job["status"] = "running"
                job["started_at"] = time.time()
                job["progress"] = {"pct": 0.0}
                lane = job["params"].get("lane")
                if lane in self.lanes:
                    self.lanes[lane] = job["id"]
                else:
                    self.current = job
            if lane in self.lanes:
                self._background(job, lane)
            else:
                self._render(job)

    def _background(self, job, lane):
        """A model download or runtime install: busy for restarts, but no render."""
        try:
            seconds = float(job["params"].get("seconds", 3))
        except (TypeError, ValueError):
            seconds = 3.0
        time.sleep(max(0.0, seconds))
        with self.lock:
            self.lanes[lane] = None
            self.history.append({"id": job["id"], "params": job["params"], "status": "done",
                                 "finished_at": time.time()})
            self.lock.notify_all()

    def _render(self, job):
        params = job["params"]
        try:
            seconds = float(params.get("seconds", 3))
        except (TypeError, ValueError):
            seconds = 3.0
        steps = 10
        stopped = False
        for i in range(1, steps + 1):
            time.sleep(max(0.0, seconds) / steps)
            with self.lock:
                job["progress"] = {"pct": round(100.0 * i / steps, 1)}
                stopped = bool(job.get("stop"))
            if stopped:
                break
        entry = {"id": job["id"], "params": params, "finished_at": time.time()}
        if stopped:
            entry["status"] = "stopped"
        elif params.get("fail"):
            entry["status"] = "failed"
            entry["error"] = str(params.get("error") or "The render failed.")
        else:
            try:
                os.makedirs(self.output_dir, exist_ok=True)
                path = None
                if params.get("kind") == "video":
                    path = write_video(self.output_dir, job["id"])
                if path is None:
                    path = os.path.join(self.output_dir, "%s.png" % job["id"])
                    tmp = path + ".part"
                    with open(tmp, "wb") as f:
                        f.write(png_bytes(96, 64, int(job["id"].split("-")[-1])))
                    os.replace(tmp, path)
                entry["status"] = "done"
                entry["output_path"] = path
                log("render done:", job["id"], path)
            except OSError as e:
                entry["status"] = "failed"
                entry["error"] = "Could not write the output: %s" % e
        with self.lock:
            self.history.append(entry)
            self.current = None
            self.lock.notify_all()

    def status(self):
        """Everything /status answers; other stand-ins extend this one builder."""
        with self.lock:
            current = None
            if self.current is not None:
                current = {"id": self.current["id"], "params": self.current["params"],
                           "progress": dict(self.current.get("progress") or {})}
            busy = current is not None
            waiting = len(self.queue) > 0
            lane_busy = {name: job_id is not None for name, job_id in self.lanes.items()}
            if busy:
                reason = "render"
            elif waiting:
                reason = "queue"
            elif lane_busy["app_models"]:
                reason = "model_download"
            elif lane_busy["h3"]:
                reason = "engine_install"
            else:
                reason = ""
            return {
                "current": current,
                "busy": busy,
                "gpu": {"busy": busy},
                "queue": [{"id": j["id"], "params": j["params"], "status": j["status"]} for j in self.queue],
                "paused": self.paused,
                "history": [dict(h) for h in self.history],
                "settings": dict(self.settings),
                "restart_busy": reason != "",
                "restart_busy_reason": reason,
                "active": any(lane_busy.values()),
                "app_models": {"active": lane_busy["app_models"], "job": self.lanes["app_models"]},
                "h3": {"active": lane_busy["h3"], "job": self.lanes["h3"], "external_build": None},
                "external_build": None,
                "deferred_downloads": {"state": "idle", "items": []},
                "remote": {"key": self.remote_key is not None},
            }


def make_handler(studio, switches):
    class Handler(BaseHTTPRequestHandler):
        server_version = "AmbrelleStudio/1"

        def log_message(self, fmt, *args):
            sys.stderr.write("[http] %s\n" % (fmt % args))

        def _send(self, code, body, kind="application/json", extra=None):
            data = body if isinstance(body, bytes) else json.dumps(body).encode()
            self.send_response(code)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            for k, v in (extra or {}).items():
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def _static(self, rel):
            root = os.path.realpath(STATIC)
            path = os.path.realpath(os.path.join(root, rel))
            if not (path == root or path.startswith(root + os.sep)) or not os.path.isfile(path):
                self._send(404, {"error": "not found"})
                return
            kinds = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                     ".css": "text/css; charset=utf-8", ".png": "image/png", ".svg": "image/svg+xml",
                     ".json": "application/json"}
            with open(path, "rb") as f:
                data = f.read()
            self._send(200, data, kinds.get(os.path.splitext(path)[1], "application/octet-stream"))

        def _output(self, name):
            """A finished output by its file name, for the page's thumbnails."""
            root = os.path.realpath(studio.output_dir)
            path = os.path.realpath(os.path.join(root, name))
            if "/" in name or not path.startswith(root + os.sep) or not os.path.isfile(path):
                self._send(404, {"error": "not found"})
                return
            kinds = {".png": "image/png", ".mp4": "video/mp4", ".wav": "audio/wav"}
            with open(path, "rb") as f:
                data = f.read()
            self._send(200, data, kinds.get(os.path.splitext(path)[1], "application/octet-stream"))

        def do_GET(self):
            path = self.path.split("?", 1)[0]
            if path == "/":
                if switches.get("redirect_root"):
                    self._send(302, b"", "text/plain", {"Location": "/status"})
                    return
                self._static("index.html")
            elif path == "/status":
                self._send(200, studio.status())
            elif path.startswith("/outputs/"):
                self._output(urllib.parse.unquote(path[len("/outputs/"):]))
            else:
                self._static(path.lstrip("/"))

        do_HEAD = do_GET

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            path = self.path.split("?", 1)[0]
            if path == "/queue/add":
                # Form fields as the page's generate button sends them; "+" arrives as "%2B".
                form = urllib.parse.parse_qs(body.decode("utf-8", "replace"), keep_blank_values=True)
                params = {k: v[-1] for k, v in form.items()}
                if not params.get("prompt", "").strip():
                    self._send(400, {"ok": False, "error": "prompt is empty"})
                    return
                if "queue_add_seconds" in switches:
                    params.setdefault("seconds", switches["queue_add_seconds"])
                if switches.get("queue_add_error"):
                    params["fail"] = True
                    params["error"] = str(switches["queue_add_error"])
                job_id = studio.enqueue(params)
                log("queued:", job_id, params.get("label", ""))
                self._send(200, {"ok": True, "id": job_id})
            elif path == "/queue/pause":
                studio.set_paused(True)
                self._send(200, {"ok": True, "paused": True})
            elif path == "/queue/stop":
                self._send(200, {"ok": True, "stopped": studio.stop_current()})
            elif path == "/queue/resume":
                studio.set_paused(False)
                self._send(200, {"ok": True, "paused": False})
            else:
                self._send(404, {"error": "not found"})

    return Handler


def start_workers(count, delay):
    def run():
        if delay:
            time.sleep(delay)
        for _ in range(count):
            p = subprocess.Popen([sys.executable, "-c", "import time\nwhile True: time.sleep(3600)"])
            log("worker started:", p.pid)

    threading.Thread(target=run, daemon=True).start()


def serve_child(port):
    """The child of the child_listens switch: binds the port in place of the leader."""
    server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(Studio(os.getcwd()), {}))
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--listen-child":
        serve_child(int(sys.argv[2]))
        return 0

    switches = load_switches()
    port = int(os.environ.get("LTX_PORT") or "8930")
    stop = threading.Event()
    server = None

    def on_term(*_):
        log("stopping on signal")
        stop.set()
        if server is not None:
            threading.Thread(target=server.shutdown, daemon=True).start()

    if switches.get("ignore_term"):
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    else:
        signal.signal(signal.SIGTERM, on_term)
    signal.signal(signal.SIGINT, on_term)

    log("starting, pid", os.getpid(), "port", port)
    studio = Studio(os.environ.get("LTX_OUTPUT_DIR") or os.path.join(os.getcwd(), "outputs"))
    studio.remote_key = read_remote_key()

    if "exit_at_once" in switches or "exit_signal" in switches:
        for i in range(1, 21):
            print("boot line %d" % i, flush=True)
        print("fatal: the studio cannot start (test switch)", file=sys.stderr, flush=True)
        if "exit_signal" in switches:
            os.kill(os.getpid(), int(switches["exit_signal"]))
            time.sleep(5)
        return int(switches.get("exit_at_once", 1))

    if switches.get("spawn_workers"):
        start_workers(int(switches["spawn_workers"]), float(switches.get("workers_after") or 0))

    slow = float(switches.get("slow_start") or 0)
    if slow and stop.wait(slow):
        return 0

    if switches.get("never_listen") or switches.get("child_listens"):
        if switches.get("child_listens"):
            child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--listen-child", str(port)])
            log("child listens:", child.pid)
        while not stop.wait(0.5):
            pass
        return 0

    if switches.get("start_paused"):
        studio.set_paused(True)
    for params in switches.get("jobs") or []:
        studio.enqueue(params if isinstance(params, dict) else {})
    threading.Thread(target=studio.run_forever, daemon=True).start()

    try:
        server = ThreadingHTTPServer(("127.0.0.1", port), make_handler(studio, switches))
    except OSError as e:
        print("fatal: cannot bind 127.0.0.1:%d: %s" % (port, e), file=sys.stderr, flush=True)
        return 2
    server.daemon_threads = True
    hold = float(switches.get("child_holds_socket") or 0)
    if hold and os.fork() == 0:
        # A child between fork and exec: it holds the listening socket without serving it.
        time.sleep(hold)
        os._exit(0)
    log("listening on http://127.0.0.1:%d/" % port)
    if stop.is_set():
        return 0
    server.serve_forever(poll_interval=0.2)
    server.server_close()
    log("stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())

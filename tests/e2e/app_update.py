"""The application's own update road from an installed layout: a copy installed by the install
script finds a newer signed release on a feed served on 127.0.0.1, downloads it through its
mirror, installs it and relaunches into it; the new version answers the automation folder."""
import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import Rig, RigError, check, until  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def exe_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def main(build):
    build = os.path.abspath(build)
    rig = Rig(build)
    helpers = []
    try:
        prefix = os.path.join(rig.root, "prefix")
        key = os.path.join(rig.root, "feed.key")
        feed = os.path.join(rig.root, "feed")
        subprocess.run([os.path.join(build, "tests", "sign_tool"), "keygen", key], check=True,
                       stdout=subprocess.DEVNULL)
        with open(key, "rb") as f:
            import base64
            public = base64.b64encode(f.read()[-32:]).decode()
        port = free_port()
        base = "http://127.0.0.1:%d" % port
        env = dict(os.environ, PREFIX=prefix, VERSION="1.0.0", FEED_URL=base + "/feed.json", FEED_KEY=public)
        subprocess.run(["bash", os.path.join(SOURCE, "scripts", "install.sh"), build], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["bash", os.path.join(SOURCE, "scripts", "release.sh"), build, "1.1.0", key, feed, base],
                       check=True, stdout=subprocess.DEVNULL)
        helpers.append(subprocess.Popen([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                         feed, str(port)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # A display and a bus of the test's own: the relaunched copy outlives the first one.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        helpers.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
        helpers.append(bus)
        address = bus.stdout.readline().decode().strip()
        rig.env.update({"DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address,
                        "AMBRELLE_APPCAST_URL": base + "/feed.json", "AMBRELLE_UPDATE_AUTO_INSTALL": "1",
                        "AMBRELLE_UPDATE_GRACE_SECONDS": "1"})
        rig.logf = open(rig.log_path, "wb")
        rig.proc = subprocess.Popen([os.path.join(prefix, "bin", "ambrelle")], env=rig.env, stdout=rig.logf,
                                    stderr=subprocess.STDOUT, start_new_session=True)
        old = rig.proc.pid
        check(rig.cmd("update", timeout=60)["ok"] is True, "update refused")
        code = rig.wait_exit(180)
        check(code == 0, "the old copy quit with %s" % code)
        rig.proc = None
        lib = os.path.join(prefix, "lib", "ambrelle")
        check(os.readlink(os.path.join(lib, "current")) == "1.1.0", "current names the new version")

        def relaunched():
            for line in rig.leftovers():
                pid = int(line.split()[0])
                if pid != old and exe_of(pid) == os.path.join(lib, "1.1.0", "bin", "ambrelle"):
                    return pid
            return None
        new = until(relaunched, 60, "the new version to start")
        status = rig.cmd("update_status", timeout=90)
        check(status["ok"] is True and status["updater"]["installation_pending"] is False, "new copy answers",
              status)
        check(os.path.isdir(os.path.join(lib, "1.0.0")), "the previous version is kept for a rollback")
        os.kill(new, 15)
        print("app_update: 1 passed, 0 failed")
        return 0
    except Exception:
        import traceback
        traceback.print_exc()
        rig.dump_log()
        print("app_update: 0 passed, 1 failed")
        return 1
    finally:
        rig.stop()
        for h in helpers:
            h.kill()
            h.wait()
        rig.cleanup()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

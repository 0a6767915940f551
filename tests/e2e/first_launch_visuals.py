"""A first launch from outside: the intro's tunnel moves in the window pictures, the intro ends by
itself, and the onboarding steps over their own tunnel are reachable one after the other."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import Rig, check, until  # noqa: E402


def picture(rig, name):
    path = os.path.join(rig.root, name + ".png")
    shot = rig.cmd("snapshot", path=path)
    check(shot.get("ok") is True, "window picture " + name, shot)
    with open(path, "rb") as f:
        return f.read()


def first_launch(rig):
    rig.start()
    rig.wait_state(lambda s: s["window_id"] != -1, 60, "the main window")
    # A flat or still picture compresses to almost nothing; the tunnel's lattice does not.
    first = until(lambda: (lambda p: len(p) > 100000 and p)(picture(rig, "intro-a")), 20, "the intro's tunnel")
    time.sleep(0.5)
    second = picture(rig, "intro-b")
    check(second != first, "the tunnel stood still")
    # The film ends by itself; the welcome step's button then leads on.
    rig.wait_state(lambda s: s["phase"].startswith("plan "), 90, "the plan")
    time.sleep(7)
    check(rig.cmd("press", title="Continue").get("ok") is True, "Continue on the welcome step")
    until(lambda: rig.cmd("onboard", to="").get("step") == "mac", 10, "the computer step")
    check(len(picture(rig, "mac")) > 100000, "the computer step over its tunnel")


def main():
    rig = Rig(sys.argv[1], {"AMBRELLE_NO_PAUSE": "1"})
    try:
        first_launch(rig)
        print("first launch visuals: 1 passed, 0 failed")
        return 0
    except Exception:
        import traceback
        traceback.print_exc()
        rig.dump_log()
        print("first launch visuals: 0 passed, 1 failed")
        return 1
    finally:
        rig.stop()
        rig.cleanup()


if __name__ == "__main__":
    sys.exit(main())

"""A home folder inside a Pinokio folder: the application refuses it and writes nothing there."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rig import check, quit_cleanly, run  # noqa: E402


def listing(root):
    out = {}
    for d, dirs, files in os.walk(root):
        for n in dirs + files:
            p = os.path.join(d, n)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return out


def home_inside_pinokio(rig):
    pinokio = os.path.join(rig.user, "pinokio")
    os.makedirs(os.path.join(pinokio, "api", "studio"))
    with open(os.path.join(pinokio, "api", "studio", "keep.txt"), "w") as f:
        f.write("pinokio's own\n")
    rig.home = os.path.join(pinokio, "ambrelle")
    rig.env["AMBRELLE_HOME"] = rig.home
    before = listing(pinokio)

    rig.start()
    state = rig.wait_state(lambda s: s["phase"].startswith("failed"), 120, "the refusal")
    check("Ambrelle cannot be installed inside Pinokio. Choose a separate folder." in state["phase"],
          "the refusal text", state)
    check(listing(pinokio) == before, "nothing written into Pinokio", sorted(set(listing(pinokio)) - set(before)))
    quit_cleanly(rig)
    check(listing(pinokio) == before, "nothing written into Pinokio at quit",
          sorted(set(listing(pinokio)) - set(before)))


if __name__ == "__main__":
    sys.exit(run("pinokio_home", home_inside_pinokio))

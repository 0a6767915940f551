#!/usr/bin/env python3.11
"""Runs before the studio script: `python3.11 studio_import.py <studio script> [args...]`.

Prepares the interpreter (the module search path of the studio's code folder, a clean argv) and
then runs the studio script as __main__. Import-time preparations are added to prepare().
"""

import os
import runpy
import sys


def prepare(script):
    code = os.path.dirname(os.path.abspath(script))
    if code not in sys.path:
        sys.path.insert(0, code)


def main():
    if len(sys.argv) < 2:
        print("usage: studio_import.py <studio script> [args...]", file=sys.stderr)
        return 2
    script = sys.argv[1]
    sys.argv = [script] + sys.argv[2:]
    prepare(script)
    runpy.run_path(script, run_name="__main__")
    return 0


if __name__ == "__main__":
    sys.exit(main())

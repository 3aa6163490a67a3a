#!/usr/bin/env python3
"""Runs editor tests on a private X server instead of the offscreen platform.

Starts Xvfb on a display number of its own choosing (-displayfd), runs the
test program with the given filter on Qt's X11 platform, and stops the
server. With EDITOR_TEST_DISPLAY set, the tests run on that X server instead
(a shared machine gives each developer a display of their own). Each test
named must have run and passed: a filter that selects nothing fails. Exits
77 (skipped) without Xvfb, except under CI=true where that fails.

Usage: onxserver.py TEST_PROGRAM TEST_NAME [TEST_NAME...]
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "monitor", "e2e"))
from desktop import start_xvfb  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    program, names = sys.argv[1], sys.argv[2:]
    given = os.environ.get("EDITOR_TEST_DISPLAY")
    if not given and shutil.which("Xvfb") is None:
        print("Xvfb is missing (scripts/deps installs it)")
        return 1 if os.environ.get("CI") == "true" else 77
    with tempfile.TemporaryDirectory(prefix="editor-x-") as folder:
        server, display = (None, given) if given else start_xvfb(folder, 1280, 1024)
        try:
            env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=folder)
            # Under the leak checker of a sanitizer build: what the session bus
            # library keeps until the process ends is not the program's.
            suppressions = os.path.join(folder, "lsan.supp")
            with open(suppressions, "w") as f:
                f.write("leak:libdbus-1.so\n")
            env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                         "suppressions=" + suppressions]))
            run = subprocess.run([program, "--gtest_filter=" + ":".join(names)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        finally:
            if server:
                server.terminate()
                try:
                    server.wait(10)
                except subprocess.TimeoutExpired:
                    server.kill()
                    server.wait()
    print(run.stdout)
    missing = [n for n in names if "[       OK ] " + n + " (" not in run.stdout]
    if run.returncode != 0 or missing:
        print("not passed on the X server: " + ", ".join(missing or names))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""scripts/run --no-build with a stand-in program that records what it was
given: the demo settings file is written only when missing, kept from run to
run, and follows the stand-in when its port is taken."""

import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))

FAKE_PROGRAM = """#!/bin/sh
# Records what the program would read, as the real one does at start.
{
  echo "temp=$MONITEUR_TEMP_DIR"
  echo "key=$MONITEUR_SID_KEY_FILE"
} >"$FAKE_OUT/env"
cp "$MONITEUR_TEMP_DIR/Tarvel/monitor.xml" "$FAKE_OUT/seen.xml"
"""


class ScriptsRun(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="moniteur-run-")
        self.build = os.path.join(self.tmp, "build")
        program = os.path.join(self.build, "src", "monitor", "moniteur")
        os.makedirs(os.path.dirname(program))
        with open(program, "w") as f:
            f.write(FAKE_PROGRAM)
        os.chmod(program, 0o755)
        self.out = os.path.join(self.tmp, "out")
        os.makedirs(self.out)
        self.demo = os.path.join(self.tmp, "demo")
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        self.env = dict(os.environ, BUILD_DIR=self.build, MONITEUR_DEMO_DIR=self.demo, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), FAKE_OUT=self.out)
        self.env.pop("MONITEUR_SID_KEY_FILE", None)
        self.settings = os.path.join(self.demo, "temp", "Tarvel", "monitor.xml")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_script(self):
        r = subprocess.run([os.path.join(ROOT, "scripts", "run"), "--no-build"], env=self.env, cwd=self.tmp,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout.decode(errors="replace"))
        port = int(re.search(r"http=(\d+)", self.read(os.path.join(self.demo, "testserver.out"))).group(1))
        # The stand-in ended with the program.
        with socket.socket() as s:
            self.assertNotEqual(s.connect_ex(("127.0.0.1", port)), 0)
        return port

    def read(self, path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    def test_settings_written_once_kept_then_moved_with_the_stand_in(self):
        first = self.run_script()
        address = "http://127.0.0.1:%d/app" % first
        written = self.read(self.settings)
        self.assertIn("<urls>%s</urls>" % address, written)
        self.assertIn("<lasturl>%s</lasturl>" % address, written)
        self.assertEqual(self.read(os.path.join(self.out, "seen.xml")), written)
        env = dict(line.split("=", 1) for line in self.read(os.path.join(self.out, "env")).splitlines())
        self.assertEqual(env["temp"], os.path.join(self.demo, "temp"))
        key = env["key"]
        self.assertEqual(key, os.path.join(self.demo, "sid.key"))
        self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.demo).st_mode), 0o700)
        # The request log holds typed passwords: none unless asked for.
        self.assertFalse(os.path.exists(os.path.join(self.demo, "requests.jsonl")))

        # What the program saved (a profile, another server in the history)
        # stays, and the stand-in comes back on its port.
        saved = ('<?xml version="1.0" encoding="utf-8"?>\n<root><login><urls>%s\nhttp://other/app\n</urls>'
                 '<lasturl>%s</lasturl></login><profiler><p1>x</p1></profiler></root>\n' % (address, address))
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(saved)
        self.assertEqual(self.run_script(), first)
        self.assertEqual(self.read(self.settings), saved)

        # Its port taken, it moves; the kept file names the new address in
        # place of the old one only.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", first))
            taken.listen()
            moved = self.run_script()
        self.assertNotEqual(moved, first)
        new_address = "http://127.0.0.1:%d/app" % moved
        self.assertEqual(self.read(self.settings), saved.replace(address, new_address))

        # A file left by an older run, without ports, has its loopback
        # address brought up to date as well.
        os.remove(os.path.join(self.demo, "ports"))
        stale = saved.replace(address, "http://127.0.0.1:1/app")
        with open(self.settings, "w", encoding="utf-8") as f:
            f.write(stale)
        latest = self.run_script()
        self.assertEqual(self.read(self.settings), stale.replace("http://127.0.0.1:1/app",
                                                                  "http://127.0.0.1:%d/app" % latest))

    def test_an_address_saved_by_another_program_follows_the_stand_in(self):
        # Two programs ran on this folder; the one that saved last logged in
        # to a stand-in that is gone. The stand-in comes back on the ports
        # file's port, and the file then names its address, once.
        first = self.run_script()
        address = "http://127.0.0.1:%d/app" % first
        gone = "http://127.0.0.1:1/app"
        saved = ('<?xml version="1.0" encoding="utf-8"?>\n<root><login><urls>%s&#13;\n%s&#13;\n'
                 'http://other/app&#13;\n</urls><lasturl>%s</lasturl></login></root>\n' % (gone, address, gone))
        # Reached through a link, which stays one.
        target = os.path.join(self.tmp, "kept-settings.xml")
        with open(target, "w", encoding="utf-8") as f:
            f.write(saved)
        os.remove(self.settings)
        os.symlink(target, self.settings)
        self.assertEqual(self.run_script(), first)
        self.assertTrue(os.path.islink(self.settings))
        self.assertEqual(self.read(self.settings),
                         '<?xml version="1.0" encoding="utf-8"?>\n<root><login><urls>%s&#13;\n'
                         'http://other/app&#13;\n</urls><lasturl>%s</lasturl></login></root>\n' % (address, address))

    def run_with_settings(self, data):
        """scripts/run with a settings file left by an older run (no ports):
        what it printed, and the file afterwards."""
        os.makedirs(os.path.dirname(self.settings))
        with open(self.settings, "wb") as f:
            f.write(data)
        os.chmod(self.settings, 0o640)
        r = subprocess.run([os.path.join(ROOT, "scripts", "run"), "--no-build"], env=self.env, cwd=self.tmp,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        output = r.stdout.decode(errors="replace")
        self.assertEqual(r.returncode, 0, output)
        self.assertNotIn("Traceback", output)
        # The program started, and was given the file as it is now.
        with open(self.settings, "rb") as f:
            now = f.read()
        with open(os.path.join(self.out, "seen.xml"), "rb") as f:
            self.assertEqual(f.read(), now)
        port = int(re.search(r"http=(\d+)", self.read(os.path.join(self.demo, "testserver.out"))).group(1))
        return output, now, "http://127.0.0.1:%d/app" % port

    def test_an_iso_8859_1_file_keeps_every_byte_but_the_address(self):
        # As the program writes it: the declaration's line ends in CR LF, a
        # list's lines in a referenced CR.
        old = b"http://127.0.0.1:1/app"
        data = (b'<?xml version="1.0" encoding="ISO-8859-1"?>\r\n<root><login><urls>' + old +
                b'&#13;\nhttp://other/app&#13;\n</urls><lasturl>' + old + b'</lasturl></login>'
                b'<profiler><d\xe9cision><units>caf\xe9</units></d\xe9cision></profiler></root>')
        _, now, address = self.run_with_settings(data)
        self.assertEqual(now, data.replace(old, address.encode()))
        self.assertEqual(stat.S_IMODE(os.stat(self.settings).st_mode), 0o640)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.settings))), ["monitor.xml", "monitor.xml.lock"])

    def test_a_damaged_file_is_left_for_the_program(self):
        for data in (b'<?xml version="1.0" encoding="utf-8"?>\n<root><login><lasturl>http://127.0.0.1:1/app'
                     b'</lasturl></login><profiler><d\xe9cision/></profiler></root>',
                     b'<root><login><lasturl>http://127.0.0.1:1/app</lasturl></lo'):
            with self.subTest(data=data):
                shutil.rmtree(self.demo, ignore_errors=True)
                output, now, _ = self.run_with_settings(data)
                self.assertEqual(now, data)
                self.assertIn("damaged", output)

    def test_a_missing_program_is_named(self):
        os.remove(os.path.join(self.build, "src", "monitor", "moniteur"))
        r = subprocess.run([os.path.join(ROOT, "scripts", "run"), "--no-build"], env=self.env, cwd=self.tmp,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"is not built", r.stdout)


if __name__ == "__main__":
    unittest.main()

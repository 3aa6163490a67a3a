"""A private X display for the end-to-end test: Xvfb with a window manager,
real input through XTest (xdotool), the windows a person sees and the
pixels of the screen.

The screen is read from the file Xvfb keeps its frame buffer in (-fbdir, the
XWD format), so a screenshot is what the display really shows."""

import os
import shutil
import struct
import subprocess
import time
import zlib


class DesktopError(Exception):
    pass


def wait_for(what, probe, timeout=30.0, interval=0.1):
    """Polls probe until it answers something true; raises naming what was
    awaited when timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise DesktopError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class Image:
    """A screen area as rows of packed pixels (the frame buffer's 32-bit
    pixels, blue, green, red, pad in each)."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows

    def pixel(self, x, y):
        row = self.rows[y]
        return row[4 * x + 2], row[4 * x + 1], row[4 * x]

    def crop(self, x, y, w, h):
        x = max(0, x)
        y = max(0, y)
        w = max(0, min(w, self.width - x))
        h = max(0, min(h, self.height - y))
        return Image(w, h, [r[4 * x:4 * (x + w)] for r in self.rows[y:y + h]])

    def changed(self, other):
        """Whether the area differs from other by more than a text caret's
        blink (a line a few pixels wide)."""
        if (self.width, self.height) != (other.width, other.height):
            return True
        left, right, count = self.width, -1, 0
        for a, b in zip(self.rows, other.rows):
            if a == b:
                continue
            for x in range(self.width):
                if a[4 * x:4 * x + 3] != b[4 * x:4 * x + 3]:
                    count += 1
                    left, right = min(left, x), max(right, x)
                    if right - left > 3 or count > 60:
                        return True
        return False

    def blank(self, x, y, w, h, level):
        """Paints a rectangle in one grey level (to leave out what covers
        the area)."""
        x0, x1 = max(0, x), min(self.width, x + w)
        if x1 <= x0:
            return
        fill = bytes([level, level, level, 0]) * (x1 - x0)
        for yy in range(max(0, y), min(self.height, y + h)):
            row = bytearray(self.rows[yy])
            row[4 * x0:4 * x1] = fill
            self.rows[yy] = bytes(row)

    def save_png(self, path):
        raw = bytearray()
        for row in self.rows:
            rgb = bytearray(3 * self.width)
            rgb[0::3] = row[2::4]
            rgb[1::3] = row[1::4]
            rgb[2::3] = row[0::4]
            raw += b"\0" + rgb

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        data = (b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))
        with open(path + ".new", "wb") as f:
            f.write(data)
        os.replace(path + ".new", path)

    def background(self):
        """The commonest grey level (green value) of the area."""
        counts = [0] * 256
        for row in self.rows[::2]:
            greens = row[1::4]
            for level in set(greens):
                counts[level] += greens.count(level)
        level = max(range(256), key=lambda v: counts[v])
        return level, level, level

    def lines(self, min_height=5, ink_below=None, rules=True):
        """The bands of rows that hold ink (pixels far from the background):
        each as (top, bottom, darkest, ink_width, left, right), darkest the
        lowest green value in it, ink_width how many columns of its widest
        row are inked."""
        bg = self.background()
        level = sum(bg) / 3
        limit = ink_below if ink_below is not None else level - 40
        bands = []
        top = None
        for y, row in enumerate(self.rows):
            greens = row[1::4]
            inked = bool(greens) and min(greens) < limit
            if inked and top is None:
                top = y
            if not inked and top is not None:
                bands.append((top, y - 1))
                top = None
        if top is not None:
            bands.append((top, self.height - 1))
        out = []
        for top, bottom in bands:
            darkest = 255
            widest = 0
            left, right = self.width, -1
            for y in range(top, bottom + 1):
                greens = self.rows[y][1::4]
                darkest = min(darkest, min(greens))
                cols = [x for x, v in enumerate(greens) if v < limit]
                widest = max(widest, len(cols))
                if cols:
                    left = min(left, cols[0])
                    right = max(right, cols[-1])
            out.append((top, bottom, darkest, widest, left, right))
        # A rule (a thin line across, as a menu's separator) is kept when asked.
        return [b for b in out if b[1] - b[0] + 1 >= min_height or (rules and b[3] >= self.width // 2)]


def _read_xwd(path):
    with open(path, "rb") as f:
        head = f.read(100)
        if len(head) < 100:
            raise DesktopError("the frame buffer file is short")
        h = struct.unpack(">25I", head)
        header_size, width, height = h[0], h[4], h[5]
        byte_order, bits_per_pixel, bytes_per_line, ncolors = h[7], h[11], h[12], h[19]
        if bits_per_pixel != 32 or byte_order != 0:
            raise DesktopError("the frame buffer is not 32-bit little-endian")
        f.seek(header_size + 12 * ncolors)
        data = f.read(bytes_per_line * height)
    rows = [data[y * bytes_per_line:y * bytes_per_line + 4 * width] for y in range(height)]
    return Image(width, height, rows)


def start_xvfb(folder, width, height, fbdir=None):
    """Starts Xvfb on a display number it chooses itself (-displayfd), its
    messages in folder/xvfb.log, and returns the process and the display."""
    read_end, write_end = os.pipe()
    command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height)]
    if fbdir:
        command += ["-fbdir", fbdir]
    xvfb = subprocess.Popen(command + ["-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "xvfb.log"), "wb"))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    os.set_blocking(read_end, False)
    try:
        while not number.endswith(b"\n"):
            if xvfb.poll() is not None:
                with open(os.path.join(folder, "xvfb.log"), errors="replace") as log:
                    raise DesktopError("Xvfb ended at start: %s" % log.read()[-2000:].strip())
            if time.monotonic() > deadline:
                xvfb.kill()
                xvfb.wait()
                raise DesktopError("Xvfb gave no display number in 30 s")
            try:
                chunk = os.read(read_end, 16)
                if chunk:
                    number += chunk
                    continue
            except BlockingIOError:
                pass
            time.sleep(0.05)
    finally:
        os.close(read_end)
    return xvfb, ":" + number.decode().strip()


class Desktop:
    """Xvfb on a display number of its own choosing, with openbox."""

    def __init__(self, folder, width=1280, height=1024):
        self.folder = folder
        self.width = width
        self.height = height
        self.display = None
        self._procs = []

    @staticmethod
    def missing_tools():
        return [t for t in ("Xvfb", "openbox", "xdotool", "xwininfo", "xprop") if shutil.which(t) is None]

    def start(self):
        fbdir = os.path.join(self.folder, "fb")
        os.makedirs(fbdir, exist_ok=True)
        home = os.path.join(self.folder, "home")
        os.makedirs(home, exist_ok=True)
        xvfb, self.display = start_xvfb(self.folder, self.width, self.height, fbdir)
        self._procs.append(xvfb)
        self.fb_file = os.path.join(fbdir, "Xvfb_screen0")
        self.env = dict(os.environ, DISPLAY=self.display)
        wm_env = dict(self.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                      XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self._procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=wm_env, stdout=subprocess.DEVNULL,
                                            stderr=open(os.path.join(self.folder, "openbox.log"), "wb")))
        wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                 self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False))

    def stop(self):
        for p in reversed(self._procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self._procs = []

    def run(self, *args, check=True):
        r = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if check and r.returncode != 0:
            raise DesktopError("%s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace").strip()))
        return r.stdout.decode(errors="replace")

    # ---------------------------------------------------------------- input

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", "--sync", str(int(x)), str(int(y)))
        self.run("xdotool", "click", str(button))

    def move(self, x, y):
        self.run("xdotool", "mousemove", "--sync", str(int(x)), str(int(y)))

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "40", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "40", text)

    # ---------------------------------------------------------------- windows

    def windows(self, pid):
        """The viewable windows of the process: dicts with id, name, x, y,
        width, height (inside any frame) and popup (override-redirect, as
        menus are)."""
        out = []
        ids = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()
        for wid in ids:
            info = self.run("xwininfo", "-id", wid, check=False)
            if "IsViewable" not in info:
                continue
            fields = {}
            for line in info.splitlines():
                if ":" in line:
                    k, _, v = line.strip().partition(":")
                    fields[k.strip()] = v.strip()
            try:
                w = {"id": int(wid), "x": int(fields["Absolute upper-left X"]),
                     "y": int(fields["Absolute upper-left Y"]), "width": int(fields["Width"]),
                     "height": int(fields["Height"]), "popup": fields.get("Override Redirect State") == "yes"}
            except (KeyError, ValueError):
                continue
            head = next((line for line in info.splitlines() if "Window id:" in line), "")
            w["name"] = head.split('"', 1)[1].rsplit('"', 1)[0] if '"' in head else ""
            out.append(w)
        return out

    def window_named(self, pid, prefix):
        for w in self.windows(pid):
            if not w["popup"] and w["name"].startswith(prefix):
                return w
        return None

    def popups(self, pid, min_height=10):
        return [w for w in self.windows(pid) if w["popup"] and w["height"] >= min_height and w["width"] >= 10]

    # ---------------------------------------------------------------- pixels

    def grab(self, box=None):
        image = _read_xwd(self.fb_file)
        if box:
            image = image.crop(box["x"], box["y"], box["width"], box["height"]) if isinstance(box, dict) \
                else image.crop(*box)
        return image

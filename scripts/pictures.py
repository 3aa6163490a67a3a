#!/usr/bin/env python3
"""Draws the program's own small pictures.

  scripts/pictures.py sysmodel   writes resources/default/sysmodel.txt and the
                                 pictures it names under resources/default/sysmodel/
  scripts/pictures.py toolbar    prints the trace console's toolbar image list
                                 as the "Bitmap = { ... }" block of its stored form

Every picture is 16 x 16, drawn here from a few shapes, so that nothing of it
comes from elsewhere.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 16


class Picture:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def put(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, c):
        """Filled, both corners included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(SIZE):
            for x in range(SIZE):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, c)

    def ring(self, cx, cy, r, width, c, start=0, end=360):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                a = math.degrees(math.atan2(cy - (y + 0.5), x + 0.5 - cx)) % 360
                if r - width <= d <= r and (start <= a <= end if start <= end else (a >= start or a <= end)):
                    self.put(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def polygon(self, points, c):
        for y in range(SIZE):
            for x in range(SIZE):
                px, py = x + 0.5, y + 0.5
                inside = False
                j = len(points) - 1
                for i, (xi, yi) in enumerate(points):
                    xj, yj = points[j]
                    if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                        inside = not inside
                    j = i
                if inside:
                    self.put(x, y, c)

    def rows(self):
        return self.px


def png(rows):
    """RGBA rows as PNG bytes."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ------------------------------------------------------------------ colours
BLACK = (40, 40, 40)
GREY = (128, 128, 128)
LIGHT = (200, 200, 200)
WHITE = (255, 255, 255)
BLUE = (40, 90, 200)
PALE_BLUE = (150, 190, 240)
GREEN = (30, 150, 60)
PALE_GREEN = (160, 220, 160)
RED = (200, 40, 40)
ORANGE = (230, 140, 30)
YELLOW = (250, 215, 60)
PURPLE = (130, 60, 170)
BROWN = (150, 100, 50)


# --------------------------------------------------------- sysmodel pictures
def neutral():
    p = Picture()
    p.disc(8, 8, 2.5, LIGHT)
    p.ring(8, 8, 2.6, 1, GREY)
    return p


def property_plain():
    p = Picture()
    p.polygon([(8, 2), (14, 8), (8, 14), (2, 8)], PALE_BLUE)
    p.line(8, 2, 14, 8, BLUE); p.line(14, 8, 8, 14, BLUE); p.line(8, 14, 2, 8, BLUE); p.line(2, 8, 8, 2, BLUE)
    return p


def reference():
    p = Picture()
    p.ring(5.5, 10.5, 4, 1.5, GREY)
    p.ring(10.5, 5.5, 4, 1.5, BLUE)
    return p


def text_property():
    p = Picture()
    p.rect(3, 3, 12, 4, BLUE)
    p.rect(7, 3, 8, 13, BLUE)
    p.rect(5, 13, 10, 13, BLUE)
    return p


def number_property():
    p = Picture()
    for x in (5, 10):
        p.line(x + 1, 2, x - 1, 13, GREEN)
    for y in (5, 10):
        p.rect(2, y, 13, y, GREEN)
    return p


def date_property():
    p = Picture()
    p.rect(2, 3, 13, 13, WHITE)
    p.rect(2, 3, 13, 5, RED)
    p.frame(2, 3, 13, 13, GREY)
    for x in (4, 7, 10):
        for y in (7, 10):
            p.rect(x, y, x + 1, y + 1, GREY)
    return p


def structure():
    p = Picture()
    p.rect(2, 5, 13, 13, YELLOW)
    p.rect(2, 3, 7, 5, YELLOW)
    p.frame(2, 5, 13, 13, BROWN)
    p.line(2, 3, 7, 3, BROWN); p.line(2, 3, 2, 5, BROWN); p.line(7, 3, 8, 5, BROWN)
    return p


def boolean():
    p = Picture()
    p.rect(3, 3, 12, 12, WHITE)
    p.frame(3, 3, 12, 12, GREY)
    p.line(5, 8, 7, 10, GREEN); p.line(7, 10, 11, 5, GREEN)
    p.line(5, 7, 7, 9, GREEN); p.line(7, 9, 11, 4, GREEN)
    return p


def collection():
    p = Picture()
    for y in (3, 7, 11):
        p.rect(2, y, 3, y + 1, BLUE)
        p.rect(5, y, 13, y + 1, GREY)
    return p


def memo():
    p = Picture()
    p.polygon([(3, 1), (10, 1), (13, 4), (13, 15), (3, 15)], WHITE)
    p.frame(3, 1, 13, 14, GREY)
    for y in (5, 8, 11):
        p.line(5, y, 11, y, PALE_BLUE)
    return p


def method():
    p = Picture()
    p.polygon([(9, 1), (3, 9), (7, 9), (6, 15), (13, 6), (9, 6), (11, 1)], PURPLE)
    return p


def model_class():
    p = Picture()
    p.polygon([(8, 1), (14, 4), (14, 12), (8, 15), (2, 12), (2, 4)], ORANGE)
    p.polygon([(8, 1), (14, 4), (8, 7), (2, 4)], YELLOW)
    p.line(8, 7, 8, 15, BROWN)
    return p


def instance():
    p = Picture()
    p.disc(8, 8, 6, PALE_BLUE)
    p.ring(8, 8, 6, 1.2, BLUE)
    p.disc(8, 8, 2, BLUE)
    return p


def enumeration():
    p = Picture()
    for y, c in ((3, RED), (7, GREEN), (11, BLUE)):
        p.disc(4, y + 1, 1.6, c)
        p.rect(7, y, 13, y + 1, GREY)
    return p


def person(background=None):
    p = Picture()
    if background:
        p.rect(0, 0, 15, 15, background)
    p.disc(8, 5, 3, GREEN)
    p.polygon([(2, 15), (3, 11), (6, 9), (10, 9), (13, 11), (14, 15)], GREEN)
    p.disc(8, 5, 1.8, PALE_GREEN)
    return p


def sysmodel_pictures():
    """(index, file name, picture) of every index that has its own picture."""
    return [
        (0, "property", property_plain()),
        (1, "reference", reference()),
        (2, "text", text_property()),
        (3, "number", number_property()),
        (4, "date", date_property()),
        (5, "structure", structure()),
        (6, "boolean", boolean()),
        (7, "collection", collection()),
        (8, "memo", memo()),
        (9, "method", method()),
        (10, "class", model_class()),
        (11, "enumeration", enumeration()),
        (13, "instance", instance()),
        (54, "session", person()),
        (55, "session-selected", person(YELLOW)),
    ]


def write_sysmodel(root):
    folder = os.path.join(root, "sysmodel")
    os.makedirs(folder, exist_ok=True)
    names = {}
    for index, name, picture in sysmodel_pictures():
        with open(os.path.join(folder, "model-%s.png" % name), "wb") as out:
            out.write(png(picture.rows()))
        names[index] = "model-%s.png" % name
    with open(os.path.join(folder, "model-neutral.png"), "wb") as out:
        out.write(png(neutral().rows()))
    lines = ["#", "# Imagelist sysmodel: the object explorer's pictures, one a line from index 0;",
             "# an index without a picture of its own shows the neutral one.", "#"]
    lines += [names.get(i, "model-neutral.png") for i in range(56)]
    with open(os.path.join(root, "sysmodel.txt"), "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")


# ------------------------------------------------------------ toolbar pictures
def padlock(closed):
    p = Picture()
    if closed:
        p.ring(8, 7, 4.5, 1.6, GREY, 0, 180)
        p.rect(4, 5, 5, 7, GREY); p.rect(11, 5, 12, 7, GREY)
    else:
        p.ring(11, 5, 4, 1.6, GREY, 0, 180)
        p.rect(13, 4, 14, 6, GREY)
    p.rect(3, 7, 13, 14, YELLOW if closed else LIGHT)
    p.frame(3, 7, 13, 14, BROWN if closed else GREY)
    p.rect(7, 9, 8, 12, BLACK)
    return p


def funnel():
    p = Picture()
    p.polygon([(1, 2), (15, 2), (9.5, 8), (9.5, 14), (6.5, 15), (6.5, 8)], PALE_BLUE)
    p.line(1, 2, 14, 2, BLUE); p.line(1, 2, 6, 8, BLUE); p.line(14, 2, 9, 8, BLUE)
    p.line(6, 8, 6, 14, BLUE); p.line(9, 8, 9, 13, BLUE)
    return p


def floppy():
    p = Picture()
    p.rect(2, 2, 13, 13, BLUE)
    p.rect(4, 2, 11, 6, WHITE)
    p.rect(9, 3, 10, 5, BLUE)
    p.rect(4, 9, 11, 13, LIGHT)
    return p


def clear_list():
    p = Picture()
    p.rect(2, 2, 11, 14, WHITE)
    p.frame(2, 2, 11, 14, GREY)
    for y in (5, 8, 11):
        p.line(4, y, 9, y, PALE_BLUE)
    for d in (0, 1):
        p.line(8 + d, 8, 14 + d, 14, RED)
        p.line(14 + d, 8, 8 + d, 14, RED)
    return p


def reset():
    p = Picture()
    p.ring(8, 8, 6, 2, RED, 100, 40)
    p.polygon([(9, 0), (14, 3), (9, 6)], RED)
    return p


def flag():
    p = Picture()
    p.rect(3, 1, 3, 15, BROWN)
    p.polygon([(4, 1), (14, 4), (4, 8)], RED)
    return p


def magnifier():
    p = Picture()
    p.disc(6.5, 6.5, 4.5, PALE_BLUE)
    p.ring(6.5, 6.5, 5, 1.5, BLUE)
    for d in (0, 1):
        p.line(10 + d, 10, 14 + d, 14, BROWN)
    return p


def refresh():
    p = Picture()
    p.ring(8, 8, 6.5, 2, GREEN, 20, 160)
    p.ring(8, 8, 6.5, 2, GREEN, 200, 340)
    p.polygon([(0, 6), (4, 10), (7, 6)], GREEN)
    p.polygon([(16, 10), (12, 6), (9, 10)], GREEN)
    return p


def toolbar_pictures():
    """The image list of the console's toolbar, by index."""
    return [padlock(False), funnel(), floppy(), clear_list(), reset(), flag(), magnifier(), padlock(True),
            refresh()]


def toolbar_block():
    pictures = toolbar_pictures()
    strip = [sum((p.rows()[y] for p in pictures), []) for y in range(SIZE)]
    data = b"MIL1" + struct.pack("<iii", len(pictures), SIZE, SIZE) + struct.pack("<16i", *([-1] * 16)) + png(strip)
    text = data.hex().upper()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return "    Bitmap = {\n" + "\n".join("      " + l for l in lines) + "}\n"


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "sysmodel":
        write_sysmodel(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "default"))
    elif what == "toolbar":
        sys.stdout.write(toolbar_block())
    else:
        sys.exit(__doc__)

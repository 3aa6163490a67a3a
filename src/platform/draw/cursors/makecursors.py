#!/usr/bin/env python3
"""Draws the program's two window cursors as 32 x 32 PNG files.

Each file carries its hot spot in the text chunks "HotSpotX" and "HotSpotY".
Run from this folder; the files are kept in the repository.
  winmover.png      a four-way move arrow, hot spot in the centre
  winstretcher.png  a two-way diagonal stretch arrow, hot spot in the centre
"""
import struct
import zlib

SIZE = 32


def png(name, pixels, hot):
    raw = b''
    for y in range(SIZE):
        raw += b'\0' + b''.join(bytes(pixels[y][x]) for x in range(SIZE))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    data = b'\x89PNG\r\n\x1a\n'
    data += chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0))
    data += chunk(b'tEXt', b'HotSpotX\0' + str(hot[0]).encode())
    data += chunk(b'tEXt', b'HotSpotY\0' + str(hot[1]).encode())
    data += chunk(b'IDAT', zlib.compress(raw, 9))
    data += chunk(b'IEND', b'')
    with open(name, 'wb') as f:
        f.write(data)


CLEAR, BLACK, WHITE = (0, 0, 0, 0), (0, 0, 0, 255), (255, 255, 255, 255)


def outlined(inside):
    """Black shape with a white one-pixel outline, from a predicate."""
    pixels = [[CLEAR] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if inside(x, y):
                pixels[y][x] = BLACK
            elif any(inside(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                pixels[y][x] = WHITE
    return pixels


def mover(x, y):
    c = 15
    dx, dy = abs(x - c), abs(y - c)
    shaft = (dx <= 1 and dy <= 11) or (dy <= 1 and dx <= 11)
    # Arrow heads at the four ends: triangles 4 deep.
    head = (dy >= 9 and dy <= 13 and dx <= 13 - dy + 1) or (dx >= 9 and dx <= 13 and dy <= 13 - dx + 1)
    return 0 <= x < SIZE and 0 <= y < SIZE and (shaft or head)


def stretcher(x, y):
    c = 15
    u, v = x - c, y - c
    # The diagonal from top-left to bottom-right, a head at each end: the
    # corner triangles cut off by u + v = -19 and u + v = 19.
    shaft = abs(u - v) <= 1 and abs(u) <= 10
    head = (-13 <= u and -13 <= v and u + v <= -19) or (u <= 13 and v <= 13 and u + v >= 19)
    return 0 <= x < SIZE and 0 <= y < SIZE and (shaft or head)


png('winmover.png', outlined(mover), (15, 15))
png('winstretcher.png', outlined(stretcher), (15, 15))

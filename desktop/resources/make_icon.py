#!/usr/bin/env python3
"""Draws the program icon (a padlock with a "V" on its body) and writes it as
a 32x32 256-colour .ico for the Windows resources, as an .xpm that the
Linux build compiles in and as PNGs of the sizes the Debian package puts in
the hicolor theme (icons/vallix-<n>.png, scaled without smoothing). Run it
again after changing the drawing; all outputs are committed."""
import os
import struct
import zlib

SIZE = 32
HERE = os.path.dirname(os.path.abspath(__file__))

# Palette index 0 is the transparent background.
COLOURS = [
    (0, 0, 0),        # 0 background (masked)
    (32, 64, 128),    # 1 body, dark blue
    (64, 112, 192),   # 2 body highlight
    (160, 160, 168),  # 3 shackle
    (224, 224, 232),  # 4 shackle highlight
    (255, 255, 255),  # 5 letter
    (16, 32, 64),     # 6 outline
]


def draw():
    px = [[0] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            px[y][x] = c

    # Shackle: a thick arch above the body.
    cx, cy = 15.5, 13.0
    for y in range(2, 15):
        for x in range(SIZE):
            dx, dy = x - cx, y - cy
            r2 = dx * dx + dy * dy
            if y <= 13 and 6.5 ** 2 <= r2 <= 9.5 ** 2:
                put(x, y, 4 if dx < -6.5 and dy < 0 else 3)
            elif y > 13 and (6 <= x <= 9 or 22 <= x <= 25):
                put(x, y, 3)
    # Body with a one-pixel outline and a lighter top band.
    for y in range(14, 31):
        for x in range(3, 29):
            edge = y in (14, 30) or x in (3, 28)
            put(x, y, 6 if edge else (2 if y <= 16 else 1))
    # The letter V, three pixels wide.
    for i in range(10):
        y = 18 + i
        left = 9 + i // 2
        right = 22 - i // 2
        for w in range(3):
            put(left + w, y, 5)
            put(right - w, y, 5)
    return px


def write_ico(px, path):
    palette = COLOURS + [(0, 0, 0)] * (256 - len(COLOURS))
    xor = bytearray()
    for y in reversed(range(SIZE)):  # bottom-up rows
        xor += bytes(px[y])
    mask = bytearray()
    for y in reversed(range(SIZE)):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if px[y][x] == 0 else 0)
        mask += struct.pack(">I", bits)  # 32 bits a row, already 4-byte aligned
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0,
                         len(xor) + len(mask), 0, 0, 256, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    image = header + pal + bytes(xor) + bytes(mask)
    ico = struct.pack("<HHH", 0, 1, 1)
    ico += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(ico + image)


def write_xpm(px, path):
    used = sorted({c for row in px for c in row})
    keys = {c: ".abcdefg"[c] for c in used}
    lines = ["/* XPM */", "static const char *const VALLIX_xpm[] = {",
             f'"{SIZE} {SIZE} {len(used)} 1",']
    for c in used:
        colour = "None" if c == 0 else "#%02X%02X%02X" % COLOURS[c]
        lines.append(f'"{keys[c]} c {colour}",')
    for y, row in enumerate(px):
        end = "" if y == SIZE - 1 else ","
        lines.append('"' + "".join(keys[c] for c in row) + '"' + end)
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


PNG_SIZES = (16, 24, 32, 48, 64, 128, 256)


def write_png(px, size, path):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            c = px[y * SIZE // size][x * SIZE // size]
            rows += bytes(COLOURS[c]) + (b"\x00" if c == 0 else b"\xff")

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))  # 8-bit RGBA
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    picture = draw()
    write_ico(picture, os.path.join(HERE, "vallix.ico"))
    write_xpm(picture, os.path.join(HERE, "vallix.xpm"))
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for n in PNG_SIZES:
        write_png(picture, n, os.path.join(HERE, "icons", "vallix-%d.png" % n))

#!/usr/bin/env python3
"""Saves a PNG of the X display, or of one window, for a test's artifacts.

    tests/gui/screenshot.py NAME [WINDOW_ID]

Writes $VALLIX_ARTIFACTS/NAME.png (default build/artifacts) and prints the
path. The pixels are read with one GetImage of the root window over the
window's area: nothing here waits for an event from the window, which a busy
or raised-already program may never send.
"""
import os
import struct
import sys
import zlib

from Xlib import X, display, error


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


def area(d, window_id):
    """The window's rectangle on the root, clipped to the screen."""
    root = d.screen().root
    screen_w, screen_h = d.screen().width_in_pixels, d.screen().height_in_pixels
    if window_id is None:
        return 0, 0, screen_w, screen_h
    window = d.create_resource_object("window", window_id)
    geometry = window.get_geometry()
    origin = window.translate_coords(root, 0, 0)
    x, y = -origin.x, -origin.y
    left, top = max(0, x), max(0, y)
    right = min(screen_w, x + geometry.width)
    bottom = min(screen_h, y + geometry.height)
    if right <= left or bottom <= top:
        raise SystemExit("screenshot: window %#x is off the screen" % window_id)
    return left, top, right - left, bottom - top


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit("usage: screenshot.py NAME [WINDOW_ID]")
    name = sys.argv[1]
    window_id = int(sys.argv[2], 0) if len(sys.argv) == 3 else None
    d = display.Display()
    try:
        left, top, width, height = area(d, window_id)
    except error.XError as e:
        raise SystemExit("screenshot: window %s: %s" % (sys.argv[2], e))
    root = d.screen().root
    image = root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // height
    rows = []
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        # 32-bit ZPixmap on a little-endian server: B, G, R, pad.
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(bytes(rgb))
    out_dir = os.environ.get("VALLIX_ARTIFACTS", "build/artifacts")
    os.makedirs(out_dir, exist_ok=True)
    out = os.path.join(out_dir, name + ".png")
    with open(out, "wb") as f:
        f.write(png(width, height, rows))
    print(out)


if __name__ == "__main__":
    main()

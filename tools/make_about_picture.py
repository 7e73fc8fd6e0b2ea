#!/usr/bin/env python3
"""Draws the About box's picture, interfaces/zam5about.png (570 x 486).

A dark field with a few patcher boxes joined by patch cords and the name in
block letters; the window shows the version line in light grey over its top
left corner.  Run from the project root: python3 tools/make_about_picture.py
"""
import struct
import zlib

W, H = 570, 486

FONT = {  # 5 x 7 block letters
    'Z': ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    'A': ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    'M': ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    '/': ["00001", "00010", "00010", "00100", "01000", "01000", "10000"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'K': ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
}

px = [[(0, 0, 0, 0)] * W for _ in range(H)]


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c


for y in range(H):
    t = y / H
    c = (int(0x22 + (0x0b - 0x22) * t), int(0x2a + (0x0e - 0x2a) * t), int(0x3c + (0x15 - 0x3c) * t), 255)
    for x in range(W):
        px[y][x] = c


def box(x0, y0, w, h, fill, edge):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            border = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
            put(x, y, edge if border else fill)


def cord(x0, y0, x1, y1, c):
    steps = 400
    for i in range(steps + 1):
        t = i / steps
        # a cubic curve falling from the outlet to the inlet
        cx0, cy0, cx1, cy1 = x0, y0 + 60, x1, y1 - 60
        x = (1 - t) ** 3 * x0 + 3 * (1 - t) ** 2 * t * cx0 + 3 * (1 - t) * t * t * cx1 + t ** 3 * x1
        y = (1 - t) ** 3 * y0 + 3 * (1 - t) ** 2 * t * cy0 + 3 * (1 - t) * t * t * cy1 + t ** 3 * y1
        for dx in (0, 1):
            for dy in (0, 1):
                put(int(x) + dx, int(y) + dy, c)


grey, dark, amber = (200, 200, 205, 255), (52, 58, 74, 255), (255, 176, 64, 255)
boxes = [(60, 300, 110, 26), (230, 360, 110, 26), (400, 300, 110, 26), (230, 430, 110, 26)]
for b in boxes:
    box(*b, dark, grey)
cord(70, 326, 240, 360, amber)
cord(410, 326, 330, 360, amber)
cord(240, 386, 240, 430, amber)

text = "ZAM/ULK"
scale = 12
tw = len(text) * 6 * scale - scale
x = (W - tw) // 2
for ch in text:
    rows = FONT[ch]
    for r, row in enumerate(rows):
        for c, bit in enumerate(row):
            if bit == '1':
                box(x + c * scale, 110 + r * scale, scale - 1, scale - 1, (236, 236, 240, 255), (236, 236, 240, 255))
    x += 6 * scale


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)


raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in px)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
with open("interfaces/zam5about.png", "wb") as f:
    f.write(png)

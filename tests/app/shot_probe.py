#!/usr/bin/env python3
"""Reads a picture of a window (any format the image tools convert) and
answers questions about its pixels, one per argument, one answer a line:
  at:X,Y                 the colour at X,Y as RRGGBB
  box:RRGGBB[,X0,Y0,X1,Y1]  the bounding rectangle "x0 y0 x1 y1" of the pixels of that
                         colour (within the region when given), or "none"
  count:RRGGBB           how many pixels have that colour
  near:RRGGBB,TOL,X0,Y0,X1,Y1   how many pixels of the region lie within TOL of the colour
  runs:RRGGBB,TOL,Y,X0,X1       the runs "a-b ..." of row Y from X0 to X1 within TOL of the colour
"""
import subprocess
import sys


def load(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True).stdout
    w, h = (int(v) for v in size.split()[:2])
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return w, h, data


def main():
    w, h, px = load(sys.argv[1])

    def colour(x, y):
        k = (y * w + x) * 3
        return px[k], px[k + 1], px[k + 2]

    def region(parts):
        if len(parts) >= 4:
            x0, y0, x1, y1 = (int(p) for p in parts[:4])
            return max(0, x0), max(0, y0), min(w - 1, x1), min(h - 1, y1)
        return 0, 0, w - 1, h - 1

    for q in sys.argv[2:]:
        kind, _, arg = q.partition(":")
        parts = arg.split(",")
        if kind == "at":
            x, y = int(parts[0]), int(parts[1])
            print("%02x%02x%02x" % colour(x, y))
        elif kind in ("box", "count"):
            want = tuple(bytes.fromhex(parts[0]))
            x0, y0, x1, y1 = region(parts[1:])
            found = [(x, y) for y in range(y0, y1 + 1) for x in range(x0, x1 + 1) if colour(x, y) == want]
            if kind == "count":
                print(len(found))
            elif not found:
                print("none")
            else:
                xs = [p[0] for p in found]
                ys = [p[1] for p in found]
                print(min(xs), min(ys), max(xs), max(ys))
        elif kind == "near":
            want = tuple(bytes.fromhex(parts[0]))
            tol = int(parts[1])
            x0, y0, x1, y1 = region(parts[2:])
            n = 0
            for y in range(y0, y1 + 1):
                for x in range(x0, x1 + 1):
                    c = colour(x, y)
                    if all(abs(c[i] - want[i]) <= tol for i in range(3)):
                        n += 1
            print(n)
        elif kind == "runs":
            want = tuple(bytes.fromhex(parts[0]))
            tol, y, x0, x1 = (int(p) for p in parts[1:5])
            runs = []
            start = None
            for x in range(max(0, x0), min(w - 1, x1) + 2):
                c = colour(x, y) if x <= min(w - 1, x1) else None
                hit = c is not None and all(abs(c[i] - want[i]) <= tol for i in range(3))
                if hit and start is None:
                    start = x
                elif not hit and start is not None:
                    runs.append("%d-%d" % (start, x - 1))
                    start = None
            print(" ".join(runs) if runs else "none")
        else:
            sys.exit("shot_probe: unknown question " + q)


main()

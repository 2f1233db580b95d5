#!/usr/bin/env python3
"""Draws the local page's background picture as a binary PPM (cjpeg turns it into the JPEG).

A deep blue field that lightens towards the top right, with a few broad, soft light bands and
faint rings. It stays dark where the page puts its white texts, so they keep their contrast.

Usage: make_background.py OUTPUT.ppm [WIDTH HEIGHT]
"""

import math
import sys


def main():
    out = sys.argv[1]
    width = int(sys.argv[2]) if len(sys.argv) > 2 else 1280
    height = int(sys.argv[3]) if len(sys.argv) > 3 else 860

    deep = (6, 28, 54)      # bottom left
    light = (10, 92, 140)   # top right
    accent = (4, 168, 206)  # the page's button colour
    rings = [(0.82 * width, 0.18 * height, 0.30 * width),
             (0.90 * width, 0.05 * height, 0.46 * width),
             (0.10 * width, 1.05 * height, 0.40 * width)]

    rows = []
    for y in range(height):
        fy = y / (height - 1)
        row = bytearray(width * 3)
        for x in range(width):
            fx = x / (width - 1)
            # Diagonal gradient from the deep corner to the light one.
            t = max(0.0, min(1.0, 0.65 * fx + 0.55 * (1.0 - fy) - 0.15))
            r = deep[0] + (light[0] - deep[0]) * t
            g = deep[1] + (light[1] - deep[1]) * t
            b = deep[2] + (light[2] - deep[2]) * t
            # Two soft light bands that sweep across the upper half.
            band = math.sin(fx * 2.4 + fy * 5.2) * math.exp(-((fy - 0.28) ** 2) / 0.05)
            glow = 0.10 * max(0.0, band) ** 3
            # Faint rings in the page's accent colour.
            for cx, cy, radius in rings:
                d = abs(math.hypot(x - cx, y - cy) - radius)
                if d < 40:
                    glow += 0.07 * (1.0 - d / 40.0) ** 2
            r += (accent[0] - r) * glow
            g += (accent[1] - g) * glow
            b += (accent[2] - b) * glow
            i = 3 * x
            row[i] = int(r)
            row[i + 1] = int(g)
            row[i + 2] = int(b)
        rows.append(bytes(row))

    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in rows:
            f.write(row)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the program icon (16, 32 and 48 pixels, 32-bit colour): a blue chip with a green
arrow pointing down into it, the update going into the logger. Usage: make-icon.py out.ico"""
import struct
import sys


def pixel(x, y, n):
    """RGBA of pixel (x, y) in an n x n icon; y counts from the top."""
    u, v = x / n, y / n
    arrow = 0.40 <= u <= 0.60 and 0.06 <= v <= 0.34 or (0.42 <= v <= 0.58 and abs(u - 0.5) <= 0.58 - v)
    if arrow:
        return (40, 170, 60, 255)
    body = 0.14 <= u <= 0.86 and 0.52 <= v <= 0.90
    pins = (0.08 <= u <= 0.92 and 0.58 <= v <= 0.84 and int(v * n) % max(2, n // 8) == 0)
    if body:
        edge = u < 0.18 or u > 0.82 or v < 0.56 or v > 0.86
        return (20, 50, 120, 255) if edge else (40, 90, 180, 255)
    if pins:
        return (150, 150, 150, 255)
    return (0, 0, 0, 0)


def image(n):
    rows = []
    for y in range(n - 1, -1, -1):   # bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in
                             (pixel(x, y, n) for x in range(n))))
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    andmask = bytes(mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0)
    return header + xor + andmask


def main():
    sizes = [16, 32, 48]
    images = [image(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the stand-in firmware image file that the build embeds when no real image is given.

Shape: the eight header lines of the embedded image, then 502 data records of 64 bytes whose
address fields count 64-byte blocks (0x0148-0x0166, 0x03D8, 0x03DF, 0x0400-0x05D4), then the end
record. The payload is deterministic: within a line all 64 bytes differ (an odd multiplier is a
bijection modulo 256) and no two lines carry the same payload, so a read-back that swaps, shifts
or mixes up bytes or blocks is caught. Lines end with CR LF.

Usage: tools/make-standin-image.py [output]   (default: firmware/images/<name> beside this repo)
"""
import os
import sys

HEADER = [
    ("bootloader", "3"),
    ("bootloader version", "0"),
    ("class", "26151"),
    ("versionH", "1"),
    ("versionL", "8"),
    ("platform", "16"),
    ("print", "18"),
    ("date", "28.05.2019 13:23:50"),
]

BLOCKS = list(range(0x0148, 0x0166 + 1)) + [0x03D8, 0x03DF] + list(range(0x0400, 0x05D4 + 1))


# One odd multiplier per high byte of the block number (0x01 to 0x05 occur).
MULTIPLIERS = [0x4D, 0x9B, 0x2F, 0xC5, 0x71, 0xE3, 0x37, 0xA9]


def payload(block):
    """Byte i of a block: i * m + c (mod 256). m depends on the block's high byte and c on its
    low byte through a bijection, so (m, c) and hence the payload is unique per block."""
    high, low = block >> 8, block & 0xFF
    multiplier = MULTIPLIERS[high]
    offset = (low * 0xA7 + high * 0x3D) & 0xFF
    return bytes((i * multiplier + offset) & 0xFF for i in range(64))


def record(block, data):
    raw = bytes([len(data), block >> 8, block & 0xFF, 0x00]) + data
    checksum = (-sum(raw)) & 0xFF
    return ":" + raw.hex().upper() + f"{checksum:02X}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "firmware", "images", "VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    assert len(BLOCKS) == 502
    payloads = [payload(b) for b in BLOCKS]
    assert len(set(payloads)) == len(payloads), "two blocks share a payload"
    lines = [f"{key}={value}" for key, value in HEADER]
    lines += [record(b, p) for b, p in zip(BLOCKS, payloads)]
    lines.append(":00000001FF")
    with open(out, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()

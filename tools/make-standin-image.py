#!/usr/bin/env python3
"""Writes the stand-in firmware image file that the build embeds when no real image is given.

Shape: as firmware/EmbeddedImageLayout.txt declares it: its eight header lines, one data record
per declared block (the address field counts 64-byte blocks), then the end record. The payload is
deterministic: within a line all bytes differ (an odd multiplier is a bijection modulo 256) and
no two lines carry the same payload, so a read-back that swaps, shifts or mixes up bytes or blocks
is caught. Lines end with CR LF.

Usage: tools/make-standin-image.py [output]   (default: firmware/images/<name> beside this repo)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LAYOUT = os.path.join(HERE, "..", "firmware", "EmbeddedImageLayout.txt")

# One odd multiplier per high byte of the block number (0x01 to 0x05 occur).
MULTIPLIERS = [0x4D, 0x9B, 0x2F, 0xC5, 0x71, 0xE3, 0x37, 0xA9]


def read_layout(path):
    """The header as (key, value) pairs in file order, the data bytes of a record, the block
    numbers in image order and the end record."""
    header, entries = [], {}
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            if line.startswith("#") or "=" not in line:
                continue
            key, value = line.split("=", 1)
            if key.startswith("header."):
                header.append((key[len("header."):], value))
            else:
                entries[key] = value
    blocks = []
    for run in entries["blocks"].split():
        first, count = run.split(":")
        blocks += range(int(first, 16), int(first, 16) + int(count))
    return header, int(entries["data_bytes"]), blocks, entries["end_record"]


def payload(block, size):
    """Byte i of a block: i * m + c (mod 256). m depends on the block's high byte and c on its
    low byte through a bijection, so (m, c) and hence the payload is unique per block."""
    high, low = block >> 8, block & 0xFF
    multiplier = MULTIPLIERS[high]
    offset = (low * 0xA7 + high * 0x3D) & 0xFF
    return bytes((i * multiplier + offset) & 0xFF for i in range(size))


def record(block, data):
    raw = bytes([len(data), block >> 8, block & 0xFF, 0x00]) + data
    checksum = (-sum(raw)) & 0xFF
    return ":" + raw.hex().upper() + f"{checksum:02X}"


def main():
    default = os.path.join(HERE, "..", "firmware", "images", "VEMTRA_V1_08_PF16_PR18_BL3_0_standin.txt")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    header, size, blocks, end_record = read_layout(LAYOUT)
    payloads = [payload(b, size) for b in blocks]
    assert len(set(payloads)) == len(payloads), "two blocks share a payload"
    lines = [f"{key}={value}" for key, value in header]
    lines += [record(b, p) for b, p in zip(blocks, payloads)]
    lines.append(end_record)
    with open(out, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()

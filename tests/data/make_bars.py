#!/usr/bin/env python3
"""Writes bars.avi: 6 s of uncompressed 40x24 video at 5 frames a second,
left half red, right half blue, no sound."""
import struct

W, H, FPS, FRAMES = 40, 24, 5, 30
LEFT, RIGHT = (220, 40, 40), (40, 40, 220)


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def lst(kind, data):
    return chunk(b"LIST", kind + data)


stride = (W * 3 + 3) & ~3
row = b"".join(bytes((b, g, r)) for x in range(W) for (r, g, b) in [LEFT if x < W // 2 else RIGHT])
frame = (row + b"\0" * (stride - len(row))) * H

avih = struct.pack("<IIIIIIIIII16x", 1000000 // FPS, len(frame) * FPS, 0, 0x10, FRAMES, 0, 1, len(frame), W, H)
strh = b"vids" + b"\0\0\0\0" + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1, FPS, 0, FRAMES, len(frame), 0xFFFFFFFF, 0, 0, 0, W, H)
strf = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(frame), 0, 0, 0, 0)
hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))

movi_body = b""
index = b""
for _ in range(FRAMES):
    index += b"00db" + struct.pack("<III", 0x10, 4 + len(movi_body), len(frame))
    movi_body += chunk(b"00db", frame)
movi = lst(b"movi", movi_body)

body = b"AVI " + hdrl + movi + chunk(b"idx1", index)
with open("bars.avi", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", len(body)) + body)

#!/usr/bin/python3
"""Model of VAG decoding in float32, written independently of the engine: reads a VAG
file and writes its 16-bit little-endian samples."""
import struct
import sys

import numpy as np

COEFFICIENTS = np.array([[0.0, 0.0], [0.9375, 0.0], [1.796875, -0.8125], [1.53125, -0.859375], [1.90625, -0.9375]],
                        dtype=np.float32)


def decode(data):
    size = struct.unpack(">I", data[12:16])[0]
    blocks = data[48:48 + size]
    h1 = np.float32(0.0)
    h2 = np.float32(0.0)
    half = np.float32(0.5)
    out = []
    for b in range(len(blocks) // 16):
        block = blocks[b * 16:(b + 1) * 16]
        predictor, shift = block[0] >> 4, block[0] & 15
        if predictor > 4:
            predictor = 0
        c0, c1 = COEFFICIENTS[predictor]
        for i in range(28):
            nibble = (block[2 + i // 2] >> ((i & 1) * 4)) & 15
            v = nibble << 12
            if v >= 0x8000:
                v -= 0x10000
            v >>= shift
            x = np.float32(np.float32(v) + h1 * c0) + h2 * c1
            h2, h1 = h1, x
            out.append(min(max(int(np.float32(x + half)), -32768), 32767))
    return np.array(out, dtype="<i2").tobytes()


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        pcm = decode(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(pcm)

#!/usr/bin/python3
"""Oracles for the vertex-format and tangent tests, written from the textbook formulas.

  vertex_oracle.py swap               one line per format code 1..23: code, the vertex packed
                                      big-endian (hex), the same values packed little-endian
  vertex_oracle.py tangents SEED FMT OUT
                                      writes a random 500-face mesh of format FMT and the
                                      expected tangent of each vertex to OUT
"""
import struct
import sys

import numpy as np

# (stride, channels in order as (name, words, struct letter)); colour words are unsigned.
P3 = ("pos", 3, "f")
P4 = ("pos", 4, "f")
BL = ("blend", 8, "f")
NO = ("normal", 3, "f")
T4 = ("tangent", 4, "f")
T3 = ("tangent3", 3, "f")
CO = ("color", 1, "I")
SP = ("specular", 1, "I")
U0 = ("uv0", 2, "f")
U1 = ("uv1", 2, "f")
LAYOUTS = {
    1: [P3, CO, U0], 2: [P3, NO, U0], 3: [P3, NO, CO, U0], 4: [P4, CO, U0], 5: [P3, CO, U0, U1],
    6: [P3, NO, CO, U0, U1], 7: [P4, U0], 8: [P3, NO, T4, U0], 9: [P3, NO, T4, CO, U0],
    10: [P3, BL, NO, T4, U0], 11: [P3, NO, T4, CO, U0, U1], 12: [P3, NO, T4, CO, SP, U0],
    13: [P3, CO, U0, U1], 14: [P3, NO, T3, U0], 15: [P3, BL, NO, T3, U0], 16: [P3, BL, NO, T4, CO, U0],
    17: [P3, CO, U0], 18: [P3], 19: [P3, CO], 20: [P3, NO], 21: [P3, U0], 22: [P3, U0, U1],
    23: [P3, NO, U0, U1],
}


def pack_values(code):
    letters, values = "", []
    n = 0
    for _, words, letter in LAYOUTS[code]:
        for _ in range(words):
            n += 1
            letters += letter
            values.append(0x80402010 + n * 0x01030507 if letter == "I" else n * 1.25 - 7.0 + code / 64.0)
    return letters, values


def swap():
    for code in range(1, 24):
        letters, values = pack_values(code)
        big = struct.pack(">" + letters, *values)
        little = struct.pack("<" + letters, *values)
        print(code, big.hex(), little.hex())


# Offsets of the tangent formats: (stride, uv0 offset); position 0, normal 12, tangent 24.
TANGENT_FORMATS = {8: (48, 40), 9: (52, 44), 11: (60, 44), 12: (56, 48)}


def normalise(v):
    length = np.linalg.norm(v, axis=1, keepdims=True)
    out = np.zeros_like(v)
    nonzero = length[:, 0] > 0
    out[nonzero] = v[nonzero] / length[nonzero]
    return out


def tangents(seed, fmt, out_path):
    rng = np.random.default_rng(seed)
    stride, uv_at = TANGENT_FORMATS[fmt]
    vcount, fcount = 300, 500
    pos = rng.uniform(-10, 10, (vcount, 3)).astype(np.float32)
    nrm = normalise(rng.normal(size=(vcount, 3))).astype(np.float32)
    uv = rng.uniform(-2, 2, (vcount, 2)).astype(np.float32)
    # Faces whose texture mapping is nearly singular are left out: there single and double
    # precision part ways, which is not what the comparison is about.
    picked = []
    while len(picked) < fcount:
        a, b, c = rng.choice(vcount, 3, replace=False)
        det = (uv[b, 0] - uv[a, 0]) * (uv[c, 1] - uv[a, 1]) - (uv[c, 0] - uv[a, 0]) * (uv[b, 1] - uv[a, 1])
        if abs(det) > 0.5:
            picked.append((a, b, c))
    faces = np.array(picked, dtype=np.uint16)

    # Textbook per-face tangent and bitangent, summed per vertex.
    p = pos.astype(np.float64)
    t = uv.astype(np.float64)
    i0, i1, i2 = faces[:, 0], faces[:, 1], faces[:, 2]
    e1, e2 = p[i1] - p[i0], p[i2] - p[i0]
    du1, dv1 = t[i1, 0] - t[i0, 0], t[i1, 1] - t[i0, 1]
    du2, dv2 = t[i2, 0] - t[i0, 0], t[i2, 1] - t[i0, 1]
    det = du1 * dv2 - du2 * dv1
    tan = (dv2[:, None] * e1 - dv1[:, None] * e2) / det[:, None]
    bit = (du1[:, None] * e2 - du2[:, None] * e1) / det[:, None]
    S = np.zeros((vcount, 3))
    R = np.zeros((vcount, 3))
    for k in range(3):
        np.add.at(S, faces[:, k], tan)
        np.add.at(R, faces[:, k], bit)
    T = normalise(S)
    B = normalise(R)
    w = np.where(np.einsum("ij,ij->i", np.cross(nrm.astype(np.float64), T), B) < 0, 1.0, -1.0)

    vertices = bytearray(vcount * stride)
    for i in range(vcount):
        at = i * stride
        struct.pack_into("<3f", vertices, at, *pos[i])
        struct.pack_into("<3f", vertices, at + 12, *nrm[i])
        struct.pack_into("<4f", vertices, at + 24, 9.0, 9.0, 9.0, 9.0)
        struct.pack_into("<2f", vertices, at + uv_at, *uv[i])
    with open(out_path, "wb") as f:
        f.write(struct.pack("<3I", fmt, vcount, fcount))
        f.write(bytes(vertices))
        f.write(faces.astype("<u2").tobytes())
        f.write(np.concatenate([T, w[:, None]], axis=1).astype("<f4").tobytes())


if __name__ == "__main__":
    if sys.argv[1] == "swap":
        swap()
    else:
        tangents(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])

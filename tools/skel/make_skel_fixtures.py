#!/usr/bin/env python3
"""Writes the small packed skeletal files (KSF, KAF, KMF, KRF) the tests read.

Built from the file layouts alone, field by field with struct, so it does not share a line
with the library's own reader and writer.

    make_skel_fixtures.py write OUTDIR   # the fixture files
    make_skel_fixtures.py table          # the 8192 packed-vector scales, float32 bits in hex
"""
import math
import os
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def i32(v):
    return struct.pack('<i', v)


def flt(*vs):
    return b''.join(struct.pack('<f', v) for v in vs)


def string(text):
    raw = text.encode('utf-8') + b'\0'
    return i32(len(raw)) + raw


# ---- packed unit vectors ----

def scale_entry(i):
    a, b = i >> 7, i & 0x7F
    if a + b >= 127:
        a, b = 127 - a, 127 - b
    c = 126 - a - b
    s = f32(a * a + (c * c + b * b))
    root = f32(math.sqrt(s))
    return f32(1.0 / root)


def encode_unit(x, y, z):
    x, y, z = f32(x), f32(y), f32(z)
    value = 0
    if x < 0:
        value |= 0x8000
        x = -x
    if y < 0:
        value |= 0x4000
        y = -y
    if z < 0:
        value |= 0x2000
        z = -z
    total = x + y + z  # Python floats are doubles
    if total <= 0:
        return 0
    s = f32(126.0 / total)
    a = int(x * s)
    b = int(y * s)
    if a >= 64:
        a, b = 127 - a, 127 - b
    return (value | (a << 7) | b) & 0xFFFF


# ---- skeleton ----

BONES = [
    # name, translation, rotation, bone-space translation, bone-space rotation, parent, children
    ('root', (0.5, 1.0, -2.0), (0.0, 0.0, 0.38268343, 0.92387953), (0.1, 0.2, 0.3), (0.0, 0.0, 0.0, 1.0), -1, [1, 2]),
    ('hips', (0.0, 1.0, 0.0), (0.0, 0.0, 0.0, 1.0), (-0.5, 0.25, 0.0), (0.5, 0.5, 0.5, 0.5), 0, [3]),
    ('tail "long"', (0.0, 0.0, -1.5), (0.70710677, 0.0, 0.0, 0.70710677), (0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 1.0), 0, []),
    ('leg', (0.25, -1.0, 0.125), (0.0, 0.0, 0.0, 1.0), (1.0, 2.0, 3.0), (0.0, 1.0, 0.0, 0.0), 1, []),
]


def ksf(version):
    out = b'KSF\0' + i32(version) + i32(len(BONES))
    for name, t, r, bt, br, parent, children in BONES:
        out += string(name) + flt(*t) + flt(*r) + flt(*bt) + flt(*br) + i32(parent) + i32(len(children))
        out += b''.join(i32(c) for c in children)
    return out


# ---- animation ----

TRACKS = [
    # bone id, keys of (time, translation, rotation)
    (0, [(0.0, (0.5, 1.0, -2.0), (0.0, 0.0, 0.0, 1.0)),
         (0.5, (1.5, 1.0, -2.0), (0.0, 0.0, 0.38268343, 0.92387953)),
         (1.5, (2.5, 2.0, -1.0), (0.0, 0.0, 0.70710677, 0.70710677))]),
    (1, [(0.0, (0.0, 1.0, 0.0), (0.0, 0.0, 0.0, 1.0)),
         (1.5, (0.0, 1.25, 0.0), (0.5, 0.5, 0.5, 0.5))]),
]
ROOT_MOTION = [(0.0, 0.0, 0.0, 0.0), (0.5, 1.0, 0.0, 0.0), (1.5, 2.0, 1.0, 1.0)]


def kaf(version, flags, reverse_keys=False):
    out = b'KAF\0' + i32(version)
    if version > 1000:
        out += i32(flags)
    if version > 1000 and flags & 0x2:
        out += i32(len(ROOT_MOTION)) + b''.join(flt(*k) for k in ROOT_MOTION)
    out += flt(1.5) + i32(len(TRACKS))
    for bone, keys in TRACKS:
        out += i32(bone) + i32(len(keys))
        for time, t, r in (reversed(keys) if reverse_keys else keys):
            out += flt(time, *t, *r)
    return out


# ---- mesh ----

def unit(x, y, z):
    n = math.sqrt(x * x + y * y + z * z)
    return (x / n, y / n, z / n)


SUBMESHES = [
    {
        'material': 0, 'lod': 1, 'sets': 2,
        'vertices': [
            # position, normal, tangent, collapse id, face collapse count, texcoords, influences (bone, w16), spring weight
            ((0.0, 0.0, 0.0), (0.0, 0.0, 1.0), (1.0, 0.0, 0.0), -1, 0, [(0.0, 0.0), (0.5, 0.5)], [(0, 65535)], 0.5),
            ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0), 2, 1, [(1.0, 0.0), (0.5, 0.5)], [(0, 39321), (1, 26214)], 0.0),
            ((0.0, 1.0, 0.0), unit(1, 1, 1), (0.0, -1.0, 0.0), -1, 0, [(0.0, 1.0), (0.25, 0.75)], [(1, 65535)], 1.0),
            ((1.0, 1.0, 0.5), unit(-0.6, 0.8, 0.0), unit(0.6, 0.0, -0.8), 1, 1, [(1.0, 1.0), (0.0, 0.0)], [], 0.25),
        ],
        'springs': [(0, 3, 0.5, 1.25)],
        'faces': [(0, 1, 2), (1, 3, 2)],
    },
    {
        'material': 1, 'lod': 0, 'sets': 2,
        'vertices': [
            ((0.0, 0.0, 1.0), (-1.0, 0.0, 0.0), (0.0, 0.0, -1.0), -1, 0, [(0.125, 0.25), (0.5, 0.5)], [(3, 13107), (2, 52428)], None),
            ((0.0, 2.0, 1.0), (-1.0, 0.0, 0.0), (0.0, 0.0, -1.0), -1, 0, [(0.125, 0.5), (0.5, 0.5)], [(3, 65535)], None),
            ((0.0, 0.0, 3.0), (0.0, 0.0, -1.0), (0.0, 1.0, 0.0), -1, 0, [(0.75, 0.25), (0.0, 0.0)], [(2, 0)], None),
        ],
        'springs': [],
        'faces': [(0, 2, 1)],
    },
]


def kmf(version, flags):
    compact = bool(flags & 0x2)
    tangents = bool(flags & 0x4)
    out = b'KMF\0' + i32(version)
    if version > 1000:
        out += i32(flags)
    out += i32(len(SUBMESHES))
    for sm in SUBMESHES:
        springs = sm['springs']
        out += i32(sm['material']) + i32(len(sm['vertices'])) + i32(len(sm['faces'])) + i32(sm['lod'])
        out += i32(len(springs)) + i32(sm['sets'])
        for pos, normal, tangent, collapse, fcc, tcs, influences, spring_weight in sm['vertices']:
            out += flt(*pos)
            out += struct.pack('<H', encode_unit(*normal)) if compact else flt(*normal)
            if tangents:
                out += struct.pack('<H', encode_unit(*tangent)) if compact else flt(*tangent)
            out += i32(collapse) + i32(fcc)
            for u, v in tcs:
                out += flt(u, v)
            if compact:
                out += struct.pack('<B', len(influences))
                for bone, w16 in influences:
                    out += struct.pack('<BH', bone, w16)
            else:
                out += i32(len(influences))
                for bone, w16 in influences:
                    out += i32(bone) + flt(w16 / 65535.0)
            if springs:
                out += flt(spring_weight)
        for a, b, k, idle in springs:
            out += i32(a) + i32(b) + flt(k, idle)
        for face in sm['faces']:
            out += b''.join(struct.pack('<H', i) for i in face) if compact else b''.join(i32(i) for i in face)
    return out


def check_weights_survive():
    # The writer stores trunc(weight * 65535); these fractions read back to the same 16 bits.
    for sm in SUBMESHES:
        for vertex in sm['vertices']:
            for _, w16 in vertex[6]:
                assert int(f32(w16 / 65535.0) * 65535.0) == w16, w16


# ---- material ----

def krf(version):
    out = b'KRF\0' + i32(version)
    out += bytes([10, 20, 30, 40]) + bytes([200, 150, 100, 255]) + bytes([255, 255, 255, 0])
    out += flt(0.5) + i32(2) + string('skin.tga') + string(' normal map.tga ')
    return out


def write(outdir):
    check_weights_survive()
    files = {
        'skeleton_1010.ksf': ksf(1010),
        'skeleton_1000.ksf': ksf(1000),
        'anim_1010.kaf': kaf(1010, 0x2),
        'anim_1000.kaf': kaf(1000, 0, reverse_keys=True),
        'mesh_1010_f0.kmf': kmf(1010, 0),
        'mesh_1010_f2.kmf': kmf(1010, 0x2),
        'mesh_1010_f4.kmf': kmf(1010, 0x4),
        'mesh_1010_f6.kmf': kmf(1010, 0x6),
        'mesh_1000.kmf': kmf(1000, 0),
        'material_1010.krf': krf(1010),
        'material_1000.krf': krf(1000),
    }
    os.makedirs(outdir, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)


def table():
    for i in range(8192):
        print('%08x' % struct.unpack('<I', struct.pack('<f', scale_entry(i)))[0])


if __name__ == '__main__':
    if len(sys.argv) == 3 and sys.argv[1] == 'write':
        write(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == 'table':
        table()
    else:
        sys.exit(__doc__)

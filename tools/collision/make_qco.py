#!/usr/bin/env python3
"""Writes a small ".qco" collision mesh: a grid of quads (two faces each) with a one-level
split of the faces along x, optional materials, face materials and vertex normals.

    make_qco.py OUT.qco [--grid N] [--materials] [--face-materials] [--normals]
"""
import argparse
import struct


def node(out, faces, axis, children, split, lo, hi, face_materials):
    out += struct.pack('<hhBf3f3f', len(faces), axis, 1 if children else 0, split, *lo, *hi)
    for f in faces:
        out += struct.pack('<3H', *f[:3])
        if face_materials:
            out += struct.pack('<H', f[3])


def main():
    p = argparse.ArgumentParser()
    p.add_argument('out')
    p.add_argument('--grid', type=int, default=4)
    p.add_argument('--materials', action='store_true')
    p.add_argument('--face-materials', action='store_true')
    p.add_argument('--normals', action='store_true')
    a = p.parse_args()
    n = a.grid
    verts = [(float(x), 0.1 * ((x * 7 + z * 3) % 5), float(z)) for z in range(n + 1) for x in range(n + 1)]
    at = lambda x, z: z * (n + 1) + x
    faces = []
    for z in range(n):
        for x in range(n):
            faces.append((at(x, z), at(x + 1, z), at(x, z + 1), x & 1))
            faces.append((at(x + 1, z), at(x + 1, z + 1), at(x, z + 1), z & 1))
    split = n / 2.0
    xs = lambda f: [verts[i][0] for i in f[:3]]
    below = [f for f in faces if max(xs(f)) <= split]
    above = [f for f in faces if min(xs(f)) > split]
    here = [f for f in faces if f not in below and f not in above]
    box = lambda fs: ([min(verts[i][k] for f in fs for i in f[:3]) for k in range(3)],
                      [max(verts[i][k] for f in fs for i in f[:3]) for k in range(3)])

    out = bytearray(struct.pack('<BB', 1, 1 if a.materials else 0))
    if a.materials:
        names = [b'stone', b'wood']
        out += struct.pack('<b', len(names))
        for name in names:
            out += name.ljust(32, b'\0')
    out += struct.pack('<hhhBBh', len(verts), len(faces), len(verts), 1 if a.face_materials else 0,
                       1 if a.normals else 0, 16)
    for v in verts:
        out += struct.pack('<3f', *v)
    if a.normals:
        for _ in verts:
            out += struct.pack('<3f', 0.0, 1.0, 0.0)
    node(out, here, 0, True, split, *box(faces), a.face_materials)
    node(out, below, 3, False, 0.0, *box(below), a.face_materials)
    node(out, above, 3, False, 0.0, *box(above), a.face_materials)
    with open(a.out, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()

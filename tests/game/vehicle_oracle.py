#!/usr/bin/python3
"""Oracles of the weapon and vehicle tests, one answer line per input line.
laser: ox oy oz px py pz: the beam from origin o to aim point p: its midpoint, its length, then
where SciPy's rotation that turns +z onto the beam (with +y toward world up) sends +z, and where
the marker's rotation (+z along that up, +y along the beam) sends +y.
plane: ax ay az bx by bz cx cy cz: the unit normal of (c - a) x (b - a) and -(n . c).
carry: 3 floats p, 4 quaternion (x y z w) own rotation, then the old seat (3 + 4) and the new seat
(3 + 4): the crew member's position p + (new - old) and its rotation (row-vector matrices)
M(own) M(new) M(old)^T, printed as 9 floats."""
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def row_matrix(q):
    # Our quaternions act on row vectors: v' = v M with M the transpose of SciPy's matrix.
    return Rotation.from_quat(q).as_matrix().T


mode, path = sys.argv[1], sys.argv[2]
for line in open(path):
    f = [float(t) for t in line.split()]
    if mode == "laser":
        o, p = np.array(f[:3]), np.array(f[3:6])
        v = p - o
        length = np.linalg.norm(v)
        v = v / length
        up = np.array([0.0, 1.0, 0.0]) - v * v[1]
        up /= np.linalg.norm(up)
        # The rotation whose columns are the images of x, y, z.
        beam = Rotation.from_matrix(np.column_stack([np.cross(up, v), up, v]))
        marker = Rotation.from_matrix(np.column_stack([np.cross(v, up), v, up]))
        mid = o + v * length / 2
        bz = beam.apply([0.0, 0.0, 1.0])
        my = marker.apply([0.0, 1.0, 0.0])
        print(*(repr(float(x)) for x in [*mid, length, *bz, *my]))
    elif mode == "plane":
        a, b, c = np.array(f[:3]), np.array(f[3:6]), np.array(f[6:9])
        n = np.cross(c - a, b - a)
        n /= np.linalg.norm(n)
        print(*(repr(float(x)) for x in [*n, -np.dot(n, c)]))
    else:
        p, own = np.array(f[:3]), f[3:7]
        old_p, old_q, new_p, new_q = np.array(f[7:10]), f[10:14], np.array(f[14:17]), f[17:21]
        pos = p + (new_p - old_p)
        m = row_matrix(own) @ row_matrix(new_q) @ row_matrix(old_q).T
        print(*(repr(float(x)) for x in [*pos, *m.flatten()]))

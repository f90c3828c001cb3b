#!/usr/bin/python3
"""Placement of an effect's element, as the reference for the effect tests.

Standard input, one case a line: element position (3), element rotation (x y z w), the effect's
rotation (x y z w), scale (3) and position (3). Prints the element's position (the element
position turned by the effect's rotation, times the scale, plus the position) and rotation (the
element's rotation followed by the effect's: the Hamilton product effect * element).
"""
import sys

import numpy as np


def matrix(q):
    x, y, z, w = q / np.dot(q, q) ** 0.5
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def hamilton(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return np.array([
        aw * bx + ax * bw + ay * bz - az * by,
        aw * by - ax * bz + ay * bw + az * bx,
        aw * bz + ax * by - ay * bx + az * bw,
        aw * bw - ax * bx - ay * by - az * bz,
    ])


for line in sys.stdin:
    v = np.array([float(t) for t in line.split()])
    if len(v) != 17:
        continue
    p, a, r, s, t = v[0:3], v[3:7], v[7:11], v[11:14], v[14:17]
    position = matrix(r) @ p * s + t
    rotation = hamilton(r, a)
    print(" ".join("%.9g" % c for c in list(position) + list(rotation)))

#!/usr/bin/python3
"""Oracle for the mesh-template vertex test, from the textbook formulas.

  mesh_oracle.py < INSTANCES    each input line: px py pz sx sy sz qx qy qz qw, then the source
                                vertices' x y z, all on the line; prints per source vertex the
                                written x y z (scale per axis, then the rotation of the normalised
                                quaternion applied to a row vector, then the position)
"""
import sys

import numpy as np


def rotation_rows(q):
    x, y, z, w = q / np.linalg.norm(q)
    # Column-vector rotation matrix of a unit quaternion; a row vector takes its transpose.
    m = np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])
    return m.T


for line in sys.stdin:
    values = np.array([float(v) for v in line.split()])
    if values.size < 10:
        continue
    position, scale, quaternion = values[0:3], values[3:6], values[6:10]
    points = values[10:].reshape(-1, 3)
    out = (points * scale) @ rotation_rows(quaternion) + position
    for p in out:
        print("%.9f %.9f %.9f" % tuple(p))

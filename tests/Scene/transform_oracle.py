#!/usr/bin/env python3
# Expected placements of duplicated and turned actors, computed with SciPy's rotations.
# Input (argv[1], JSON): {"actors": [[px, py, pz, yaw, pitch, roll, sx, sy, sz], ...],
#   "offset": [...], "rotation": [yaw, pitch, roll], "scale": [...], "pivot": [...], "turnY": degrees}
# Output: per actor one line "dup" (position, then the 3x3 matrix row by row) and one line
# "turn" for a turn of every actor about the world Y axis. Matrices act on column vectors.
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def rot(ypr):
    # Yaw about Y, then pitch about X, then roll about Z, each about the world axes.
    return Rotation.from_euler("yxz", ypr, degrees=True).as_matrix()


data = json.loads(sys.argv[1])
given = rot(data["rotation"])
offset = np.array(data["offset"])
scale = np.array(data["scale"])
pivot = np.array(data["pivot"])
turn = Rotation.from_euler("y", data["turnY"], degrees=True).as_matrix()
for a in data["actors"]:
    p = np.array(a[0:3])
    own = rot(a[3:6])
    dup_pos = pivot + given @ (scale * (p - pivot)) + offset
    dup_rot = given @ own  # the actor's rotation first, then the given one
    turn_pos = turn @ p
    turn_rot = turn @ own
    print("dup", " ".join("%.9f" % v for v in np.concatenate([dup_pos, dup_rot.ravel()])))
    print("turn", " ".join("%.9f" % v for v in np.concatenate([turn_pos, turn_rot.ravel()])))

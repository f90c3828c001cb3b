#!/usr/bin/env python3
# The local box of an actor whose slots hold boxed templates, computed with NumPy and SciPy.
# Input (argv[1], JSON): {"includeAxis": 0 or 1, "slots": [[minx, miny, minz, maxx, maxy, maxz,
#   sx, sy, sz, yaw, pitch, roll, px, py, pz], ...]}
# Output: one line "minx miny minz maxx maxy maxz".
import itertools
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation

data = json.loads(sys.argv[1])
points = []
for s in data["slots"]:
    lo, hi = np.array(s[0:3]), np.array(s[3:6])
    scale, position = np.array(s[6:9]), np.array(s[12:15])
    # Yaw about Y, then pitch about X, then roll about Z, each about the world axes.
    turn = Rotation.from_euler("yxz", s[9:12], degrees=True).as_matrix()
    for pick in itertools.product((0, 1), repeat=3):
        corner = np.where(np.array(pick) == 1, hi, lo)
        points.append(turn @ (scale * corner) + position)
if data["includeAxis"] or not points:
    points.append(np.zeros(3))
points = np.array(points)
print(" ".join("%.9f" % v for v in np.concatenate([points.min(axis=0), points.max(axis=0)])))

#!/usr/bin/env python3
# Oracles for spawn placements.
#   rotate YAW PITCH ROLL < points: each "x y z" turned by the actor rotation of those angles
#     (yaw about Y, then pitch about X, then roll about Z, as the engine builds it; column vectors).
#   inside POLYGON POSITION YAW SCALE NOTCH < points: POLYGON and NOTCH are JSON lists of local
#     (x, z) corners, turned by YAW about Y, scaled by SCALE ([sx, sz]) and moved to POSITION
#     ([x, z]); each input line "x z" is tested with Shapely. Prints "inside N notch M".
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation
from shapely.geometry import Point, Polygon


def points():
    return [list(map(float, line.split())) for line in sys.stdin if line.strip()]


mode = sys.argv[1]
if mode == "rotate":
    r = Rotation.from_euler("yxz", [float(a) for a in sys.argv[2:5]], degrees=True).as_matrix()
    for p in points():
        q = r @ np.array(p)
        print("%.9g %.9g %.9g" % tuple(q))
elif mode == "inside":
    corners, position = json.loads(sys.argv[2]), json.loads(sys.argv[3])
    yaw, scale, notch = float(sys.argv[4]), json.loads(sys.argv[5]), json.loads(sys.argv[6])
    r = Rotation.from_euler("y", yaw, degrees=True).as_matrix()

    def world(poly):
        out = []
        for x, z in poly:
            p = r @ np.array([x * scale[0], 0.0, z * scale[1]])
            out.append((p[0] + position[0], p[2] + position[1]))
        return Polygon(out)

    area, hole = world(corners), world(notch)
    pts = [Point(x, z) for x, z in points()]
    print("inside %d notch %d" % (sum(area.contains(p) for p in pts), sum(hole.contains(p) for p in pts)))
else:
    sys.exit("unknown mode " + mode)

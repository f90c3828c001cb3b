#!/usr/bin/python3
"""Oracles of the shooter's movement tests, one answer line per input line.
view: 16 floats of a row-major view-projection matrix (row vectors), then position, velocity and
dt: the next point is projected with perspective division, x and y clamped to [-0.75, 0.75],
the point taken back with the inverse matrix; prints the new velocity's x and z.
segment: bx bz ex ez px pz: the squared distance from the point to the segment."""
import sys

import numpy as np
from shapely.geometry import LineString, Point

mode, path = sys.argv[1], sys.argv[2]
for line in open(path):
    f = [float(t) for t in line.split()]
    if mode == "view":
        m = np.array(f[:16], dtype=np.float64).reshape(4, 4)
        pos, vel, dt = np.array(f[16:19]), np.array(f[19:22]), f[22]
        p = np.append(pos + vel * dt, 1.0) @ m
        ndc = p[:3] / p[3]
        ndc[0] = min(max(ndc[0], -0.75), 0.75)
        ndc[1] = min(max(ndc[1], -0.75), 0.75)
        back = np.append(ndc, 1.0) @ np.linalg.inv(m)
        back = back[:3] / back[3]
        print(repr((back[0] - pos[0]) / dt), repr((back[2] - pos[2]) / dt))
    else:
        bx, bz, ex, ez, px, pz = f
        print(repr(LineString([(bx, bz), (ex, ez)]).distance(Point(px, pz)) ** 2))

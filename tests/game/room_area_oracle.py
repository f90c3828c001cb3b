#!/usr/bin/env python3
"""Oracle of a room area's point test, independent of the C++ code.

room_area_oracle.py FILE
    FILE holds one line "room PX PY PZ YAW SCALE" (the room's position, its turn in degrees
    about +y and its uniform scale), one line "polygon X0 Z0 X1 Z1 ..." (the area in the room's
    frame) and one "point X Y Z" line per world point. For each point, in order, prints 1 when
    the area contains it, 0 when not, 2 when it lies within 1e-3 of the area's boundary (a case
    the two sides may round differently). The point is taken into the room's frame by NumPy's
    inverse of the room's scale-rotate-translate matrix; shapely decides containment.
"""
import math
import sys

import numpy as np
from shapely.geometry import Point, Polygon


def room_matrix(position, yaw, scale):
    # Column vectors: world = T * R * S * local, R turning +x towards -z for a positive yaw.
    a = math.radians(yaw)
    c, s = math.cos(a), math.sin(a)
    m = np.identity(4)
    m[:3, :3] = np.array([[c, 0.0, s], [0.0, 1.0, 0.0], [-s, 0.0, c]]) * scale
    m[:3, 3] = position
    return m


def main():
    room = None
    polygon = None
    points = []
    with open(sys.argv[1]) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "room":
                room = [float(w) for w in words[1:]]
            elif words[0] == "polygon":
                v = [float(w) for w in words[1:]]
                polygon = Polygon(list(zip(v[0::2], v[1::2])))
            elif words[0] == "point":
                points.append([float(w) for w in words[1:]] + [1.0])
    inverse = np.linalg.inv(room_matrix(room[0:3], room[3], room[4]))
    boundary = polygon.boundary
    out = []
    for p in points:
        local = inverse @ np.array(p)
        q = Point(local[0], local[2])
        if boundary.distance(q) < 1e-3:
            out.append("2")
        else:
            out.append("1" if polygon.contains(q) else "0")
    print(" ".join(out))


if __name__ == "__main__":
    main()

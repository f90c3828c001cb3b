#!/usr/bin/env python3
"""Oracles of the spirit horde, independent of the C++ code.

schedule SEED SIZE REPS BETWEEN MIN MAX
    the item times of one entry, one a line, in float32 as the horde computes them, with the
    project's generator seeded SEED.
inside X0 Z0 X1 Z1 ... ; PX PZ ...
    for each point after ';', 1 when the polygon contains it, else 0 (shapely).
"""
import sys

import numpy as np
from shapely.geometry import Point, Polygon


class Generator:
    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFF

    def next(self):
        self.x = (self.x * 214013 + 2531011) & 0xFFFFFFFF
        return (self.x >> 16) & 0x7FFF


def schedule(seed, size, reps, between, lo, hi):
    g = Generator(seed)
    f = np.float32
    out = []
    for _ in range(size):
        for r in range(reps):
            if f(lo) < f(hi):
                u = f(g.next()) / f(32767)
                t = f(f(lo) + f(u * f(f(hi) - f(lo))))
            else:
                t = f(lo)
            out.append(f(t + f(f(r) * f(between))))
    return out


def main():
    if sys.argv[1] == "schedule":
        seed, size, reps = (int(v) for v in sys.argv[2:5])
        between, lo, hi = (float(v) for v in sys.argv[5:8])
        for t in schedule(seed, size, reps, between, lo, hi):
            print(repr(float(t)))
    elif sys.argv[1] == "inside":
        args = sys.argv[2:]
        cut = args.index(";")
        corners = [float(v) for v in args[:cut]]
        points = [float(v) for v in args[cut + 1:]]
        poly = Polygon(list(zip(corners[0::2], corners[1::2])))
        print(" ".join("1" if poly.contains(Point(x, z)) else "0" for x, z in zip(points[0::2], points[1::2])))
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()

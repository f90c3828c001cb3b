#!/usr/bin/python3
"""Spline points of a trail with SciPy's CubicHermiteSpline, as the reference for the trail tests.

Standard input: E, then one line per raw sample: px py pz sx sy sz life.
Between samples j and j + 1 (j from 2 to n - 3) the spline over x = [0, 1] with the end slopes
(next - previous) / 4 is sampled at m / (E + 1), m = 1..E; sides are normalised. The first two
and the last segment keep only their samples. Prints one line per output point.
"""
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline


def main():
    rows = [line.split() for line in sys.stdin if line.strip()]
    extra = int(rows[0][0])
    samples = np.array([[float(v) for v in row] for row in rows[1:]])
    n = len(samples)
    out = [samples[0], samples[1]]
    for j in range(2, n - 2):
        out.append(samples[j])
        slope0 = 0.25 * (samples[j + 1] - samples[j - 1])
        slope1 = 0.25 * (samples[j + 2] - samples[j])
        spline = CubicHermiteSpline([0.0, 1.0], [samples[j], samples[j + 1]], [slope0, slope1], axis=0)
        for m in range(1, extra + 1):
            value = spline(m / (extra + 1))
            side = value[3:6]
            length = np.linalg.norm(side)
            value[3:6] = side / length if length > 0 else 0.0
            out.append(value)
    out.append(samples[n - 2])
    out.append(samples[n - 1])
    for value in out:
        print(" ".join("%.9g" % v for v in value))


if __name__ == "__main__":
    main()

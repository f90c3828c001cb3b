#!/usr/bin/python3
"""Reference values for the ribbon curve tests, from NumPy and SciPy.

One request a line on standard input, one answer a line on standard output:
  bez P0 P1 P2 P3 t     Bernstein form of the Bezier curve from P3 (t = 0) to P0 (t = 1)
  cr P0 P1 P2 P3 t      Catmull-Rom basis matrix, segment from P1 to P2
  sub A(12) u0 u1 t     p(u0 + (u1 - u0) t) of the cubic with coefficients a b c d for x, y, z
  len A(12)             integral of |p'| over [0, 1] (scipy.integrate.quad)
Points are three numbers each.
"""
import sys

import numpy as np
from scipy.integrate import quad

CATMULL_ROM = 0.5 * np.array([[-1, 3, -3, 1], [2, -5, 4, -1], [-1, 0, 1, 0], [0, 2, 0, 0]], dtype=float)


def cubic(coefs):
    return np.array(coefs, dtype=float).reshape(3, 4)


def value(c, t):
    return c @ np.array([t ** 3, t ** 2, t, 1.0])


def speed(c, t):
    return np.linalg.norm(c @ np.array([3 * t * t, 2 * t, 1.0, 0.0]))


def answer(words):
    kind, v = words[0], [float(x) for x in words[1:]]
    if kind == "bez":
        p = np.array(v[:12]).reshape(4, 3)
        t = v[12]
        start, c1, c2, stop = p[3], p[2], p[1], p[0]
        return (1 - t) ** 3 * start + 3 * (1 - t) ** 2 * t * c1 + 3 * (1 - t) * t * t * c2 + t ** 3 * stop
    if kind == "cr":
        p = np.array(v[:12]).reshape(4, 3)
        t = v[12]
        return np.array([t ** 3, t ** 2, t, 1.0]) @ CATMULL_ROM @ p
    if kind == "sub":
        c = cubic(v[:12])
        u0, u1, t = v[12:15]
        return value(c, u0 + (u1 - u0) * t)
    if kind == "len":
        c = cubic(v[:12])
        return [quad(lambda t: speed(c, t), 0.0, 1.0, epsabs=1e-10, epsrel=1e-10, limit=200)[0]]
    raise SystemExit("unknown request " + kind)


def main():
    for line in sys.stdin:
        if line.strip():
            print(" ".join("%.9g" % x for x in answer(line.split())))


if __name__ == "__main__":
    main()

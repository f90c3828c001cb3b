#!/usr/bin/python3
"""Reference values for the ribbon curve tests, from NumPy and SciPy.

One request a line on standard input, one answer a line on standard output:
  bez P0 P1 P2 P3 t     Bernstein form of the Bezier curve from P3 (t = 0) to P0 (t = 1)
  cr P0 P1 P2 P3 t      Catmull-Rom basis matrix, segment from P1 to P2
  sub A(12) u0 u1 t     p(u0 + (u1 - u0) t) of the cubic with coefficients a b c d for x, y, z
  len A(12)             integral of |p'| over [0, 1] (scipy.integrate.quad)
  arc M A(12)...        M points at arc lengths s = m / M of a chain of cubics: the segment from
                        the quad lengths, the parameter (s - start) / length within it
  walk M A(12)...       the same points at the true arc lengths (brentq for the parameter)
  entry A(12)           the parameter where |p(t)| = 1 (brentq)
Points are three numbers each.
"""
import sys

import numpy as np
from scipy.integrate import quad
from scipy.optimize import brentq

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
    if kind == "entry":
        c = cubic(v[:12])
        return [brentq(lambda t: np.linalg.norm(value(c, t)) - 1.0, 0.0, 1.0, xtol=1e-12)]
    raise SystemExit("unknown request " + kind)


def arc(words, exact):
    count = int(words[1])
    v = [float(x) for x in words[2:]]
    chain = [cubic(v[i:i + 12]) for i in range(0, len(v), 12)]
    lengths = [quad(lambda t, c=c: speed(c, t), 0.0, 1.0, epsabs=1e-10, epsrel=1e-10, limit=200)[0] for c in chain]
    ends = np.cumsum(lengths)
    total = ends[-1]
    rows = []
    for m in range(count):
        s = m / count * total
        j = int(np.searchsorted(ends, s))
        j = min(j, len(chain) - 1)
        local = s - (ends[j] - lengths[j])
        c = chain[j]
        if not exact:
            t = local / lengths[j] if lengths[j] > 0 else 0.0
        elif local <= 0.0:
            t = 0.0
        else:
            t = brentq(lambda u: quad(lambda x: speed(c, x), 0.0, u, epsabs=1e-11)[0] - local, 0.0, 1.0, xtol=1e-12)
        rows.append(value(c, t))
    return rows


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        rows = arc(words, words[0] == "walk") if words[0] in ("arc", "walk") else [answer(words)]
        for row in rows:
            print(" ".join("%.9g" % x for x in row))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Expected values for the path tests, from NumPy and SciPy.
  hermite: 50 random cubic Hermite cases, "p0 t0 p1 t1 t | point derivative" (the textbook basis).
  arc: 200 random segments with tangents no longer than the chord, "p0 t0 p1 t1 | F0..F7", Fk the
       arc length up to t = (k + 1) / 8 over the whole, by scipy.integrate.quad of |H'(t)|.
  transform FILE: per line "p d u r | ox oy oz yaw pitch roll sx sy sz", prints the world position,
       direction, up and radius of a placed copy (scale, then rotation, then offset)."""
import sys

import numpy as np
from scipy.integrate import quad
from scipy.spatial.transform import Rotation

BASIS = np.array([[2, -3, 0, 1], [-2, 3, 0, 0], [1, -2, 1, 0], [1, -1, 0, 0]], dtype=float)  # p0, p1, t0, t1


def hermite(p0, t0, p1, t1, t):
    w = BASIS @ np.array([t ** 3, t ** 2, t, 1.0])
    return w[0] * p0 + w[1] * p1 + w[2] * t0 + w[3] * t1


def derivative(p0, t0, p1, t1, t):
    w = BASIS @ np.array([3 * t ** 2, 2 * t, 1.0, 0.0])
    return w[0] * p0 + w[1] * p1 + w[2] * t0 + w[3] * t1


def fmt(values):
    return ' '.join('%.9g' % v for v in values)


rng = np.random.default_rng(20240611)
mode = sys.argv[1]
if mode == 'hermite':
    for _ in range(50):
        p0, t0, p1, t1 = (rng.uniform(-10, 10, 3) for _ in range(4))
        t = rng.uniform(0, 1)
        print(fmt(np.concatenate([p0, t0, p1, t1, [t]])), '|',
              fmt(np.concatenate([hermite(p0, t0, p1, t1, t), derivative(p0, t0, p1, t1, t)])))
elif mode == 'arc':
    for _ in range(200):
        p0, p1 = rng.uniform(-10, 10, 3), rng.uniform(-10, 10, 3)
        chord = np.linalg.norm(p1 - p0)
        tangents = []
        for _ in range(2):
            d = rng.normal(size=3)
            tangents.append(d / np.linalg.norm(d) * rng.uniform(0, chord))
        t0, t1 = tangents
        speed = lambda t: np.linalg.norm(derivative(p0, t0, p1, t1, t))
        total = quad(speed, 0, 1, limit=200)[0]
        fractions = [quad(speed, 0, (k + 1) / 8, limit=200)[0] / total for k in range(8)]
        print(fmt(np.concatenate([p0, t0, p1, t1])), '|', fmt(fractions))
elif mode == 'transform':
    for line in open(sys.argv[2]):
        local, placement = line.split('|')
        v = [float(x) for x in local.split()]
        q = [float(x) for x in placement.split()]
        p, d, u, r = np.array(v[0:3]), np.array(v[3:6]), np.array(v[6:9]), v[9]
        offset, ypr, scale = np.array(q[0:3]), q[3:6], np.array(q[6:9])
        rot = Rotation.from_euler('yxz', ypr, degrees=True).as_matrix()
        place = lambda x: rot @ (scale * x) + offset
        world = place(p)
        print(fmt(np.concatenate([world, place(p + d) - world, place(p + u) - world, [r * scale[0]]])))

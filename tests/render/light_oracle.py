#!/usr/bin/python3
"""Light matrices in NumPy, row vectors (a point is p @ M), left-handed, depth 0..1.

usage: light_oracle.py world(16) pos(3) forward(3) up(3) fov_degrees near range du dv
prints the shadow lookup matrix (world x spot camera's view x projection), then the spot
projector (world x V x P x T), 16 numbers each.
"""
import sys

import numpy as np

DEG = 0.017453292


def look_at(eye, target, up):
    z = target - eye
    z = z / np.linalg.norm(z)
    x = np.cross(up, z)
    x = x / np.linalg.norm(x)
    y = np.cross(z, x)
    m = np.identity(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = x, y, z
    m[3, :3] = [-x @ eye, -y @ eye, -z @ eye]
    return m


def perspective(fov, aspect, zn, zf):
    ys = 1.0 / np.tan(fov / 2.0)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = ys / aspect, ys
    m[2, 2], m[2, 3] = zf / (zf - zn), 1.0
    m[3, 2] = -zn * zf / (zf - zn)
    return m


def main(a):
    v = np.array([float(s) for s in a], dtype=np.float64)
    world = v[:16].reshape(4, 4)
    pos, fwd, up = v[16:19], v[19:22], v[22:25]
    fov, near, rng, du, dv = v[25:30]
    eye = pos + fwd * near  # the shadow camera stands at the near plane
    shadow = world @ look_at(eye, eye + fwd, up) @ perspective(fov * DEG, 1.0, near, rng + near)
    aspect = du / dv if dv != 0 else 1.0
    proj = perspective(fov * DEG, aspect, near, near + rng)
    view = look_at(pos - fwd * near, pos + fwd * 100.0, up)
    t = np.array([[0.5, 0, 0, 0], [0, -0.5, 0, 0], [0, 0, 0, 0], [0.5 + du, 0.5 + dv, 1, 1]])
    projector = world @ view @ proj @ t
    print(' '.join('%.9g' % x for x in np.concatenate([shadow.ravel(), projector.ravel()])))


if __name__ == '__main__':
    main(sys.argv[1:])

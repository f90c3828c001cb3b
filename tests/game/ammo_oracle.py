#!/usr/bin/python3
"""Oracles of the projectile and debuff tests, one answer line per input line.
fire: sx sy sz tx ty tz a b: the launch basis (forward toward the target, up from the reference
axis Y or Z made perpendicular) as rows, multiplied by the rotation matrices of -a degrees about
the up row, then of -b degrees about the right row (SciPy); prints the forward and up rows.
speed: p(3) v(3) acc g(3) min max dt steps: float32 flight steps (position, then the speed rules);
prints the final position and velocity.
bounce: n(3) v(3) ratio: -normalise(2 (n.u) n - u) x |v| x ratio; prints the velocity.
debuff: frames firing dt ratio time recovery: a stacking progressive slow under fire at that
frame time, updated every 0.2 s; prints 'amount factor' after each update ('end 1' once it ended)."""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

f32 = np.float32


def norm32(v):
    l2 = f32(v[0] * v[0] + v[1] * v[1]) + f32(v[2] * v[2])
    if not l2 > 0:
        return np.zeros(3, dtype=f32)
    inv = f32(1.0) / np.sqrt(l2, dtype=f32)
    return (v * inv).astype(f32)


mode, path = sys.argv[1], sys.argv[2]
for line in open(path):
    f = [float(t) for t in line.split()]
    if mode == "fire":
        s, t, a, b = np.array(f[0:3]), np.array(f[3:6]), f[6], f[7]
        d = (t - s) / np.linalg.norm(t - s)
        ref = np.array([0.0, 1.0, 0.0]) if abs(d[2]) > abs(d[1]) else np.array([0.0, 0.0, 1.0])
        side = np.cross(d, ref)
        side /= np.linalg.norm(side)
        up = np.cross(side, d)
        up /= np.linalg.norm(up)
        right = np.cross(up, d)
        right /= np.linalg.norm(right)
        # Row-vector basis (right, up, forward) times the turn matrices built from the negated
        # angles, the up row's first, then the right row's.
        m = np.array([right, up, d])
        m = m @ Rotation.from_rotvec(np.radians(-a) * up).as_matrix()
        m = m @ Rotation.from_rotvec(np.radians(-b) * right).as_matrix()
        print(*[repr(x) for x in list(m[2]) + list(m[1])])
    elif mode == "speed":
        p = np.array(f[0:3], dtype=f32)
        v = np.array(f[3:6], dtype=f32)
        acc, g = f32(f[6]), np.array(f[7:10], dtype=f32)
        mn, mx, dt, steps = f32(f[10]), f32(f[11]), f32(f[12]), int(f[13])
        for _ in range(steps):
            p = (p + v * dt).astype(f32)
            v = (v + norm32(v) * f32(acc * dt)).astype(f32)
            v = (v + g * dt).astype(f32)
            s2 = f32(v[0] * v[0] + v[1] * v[1]) + f32(v[2] * v[2])
            if mn * mn > s2 and s2 > 0:
                v = (norm32(v) * mn).astype(f32)
            elif s2 > mx * mx and s2 > 0:
                v = (norm32(v) * mx).astype(f32)
        print(*[repr(float(x)) for x in list(p) + list(v)])
    elif mode == "bounce":
        n, v, ratio = np.array(f[0:3]), np.array(f[3:6]), f[6]
        s = np.linalg.norm(v)
        u = v / s
        r = 2 * np.dot(n, u) * n - u
        r /= np.linalg.norm(r)
        print(*[repr(x) for x in -r * s * ratio])
    else:
        frames, firing, dt = int(f[0]), int(f[1]), f32(f[2])
        ratio, rtime, recovery = f32(f[3]), f32(f[4]), f32(f[5])
        clock, timer = f32(0), f32(0)
        active, pending = None, None  # [amount, start]
        for n in range(frames):
            clock = f32(clock + dt)
            if n < firing:
                pending = [f32(dt), clock] if pending is None else [f32(pending[0] + dt), clock]
            timer = f32(timer + dt)
            if timer < f32(0.2):
                continue
            u = timer
            timer = f32(0)
            if active is not None:
                if pending is None:
                    if f32(clock - active[1]) >= f32(0.1):
                        active[0] = f32(active[0] - f32(f32(u * rtime) / recovery))
                else:
                    active = [min(f32(active[0] + pending[0]), rtime), pending[1]]
                    pending = None
            if pending is not None:
                active = [min(pending[0], rtime), pending[1]]
                pending = None
            if active is None or active[0] < 0:
                print("end 1")
                active = None
                continue
            factor = f32(f32(1) - f32(f32(f32(f32(1) * f32(f32(1) - ratio)) * active[0]) / rtime))
            print(repr(float(active[0])), repr(float(factor)))

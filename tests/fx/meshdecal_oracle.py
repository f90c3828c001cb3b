#!/usr/bin/python3
"""Reference values for the mesh decal tests, written out from the written formulas with NumPy.

`grid N`: the position table (x y z per vertex, float32 printed exactly), the index table and the
primary vertex of every grid point of an N x N grid, one section each.

`waves FILE`: FILE holds a first line `mode C dt steps p0 p1 ...` and then, for every step, one
line per grid point in row-major order: `step c r x y z` as the decal left its primary vertex.
Prints the largest absolute difference from the formulas over all steps.
"""
import math
import sys

import numpy as np

F = np.float32


def grid(n):
    c = r = n
    pos = np.zeros((4 * c * r, 3), dtype=F)
    idx = []
    for i in range(r):
        for k in range(c):
            b = 4 * (i * c + k)
            x0 = F(0.5) - F(k) / F(c)
            x1 = F(0.5) - F(k + 1) / F(c)
            y0 = F(0.5) - F(i) / F(r)
            y1 = F(0.5) - F(i + 1) / F(r)
            pos[b + 0] = (x0, y0, 0)
            pos[b + 1] = (x0, y1, 0)
            pos[b + 2] = (x1, y0, 0)
            pos[b + 3] = (x1, y1, 0)
            idx += [b, b + 1, b + 2, b + 3, b + 2, b + 1]
    primary = []
    for rr in range(r + 1):
        for cc in range(c + 1):
            if cc < c and rr < r:
                v = 4 * (rr * c + cc)
            elif cc == c and rr < r:
                v = 4 * (rr * c + c - 1) + 2
            elif cc < c and rr == r:
                v = 4 * ((r - 1) * c + cc) + 1
            else:
                v = 4 * ((r - 1) * c + c - 1) + 3
            primary.append(v)
    return pos, idx, primary


def rest_points(n):
    pos, _, primary = grid(n)
    return pos[primary].astype(np.float64).reshape(n + 1, n + 1, 3)  # [r][c]


def rad(deg):
    return deg * math.pi / 180.0


def expected_waves(mode, n, dt, steps, p):
    """Yields the expected primary points [r][c] after every step."""
    rest = rest_points(n)
    clock = F(0)
    rings = []
    next_ring = F(3.0)
    twist = F(p[0]) if mode in ("twist", "twistinv") else F(0)
    growing = twist < 0
    for _ in range(steps):
        pts = rest.copy()
        if mode == "sine":
            ax, ay, az, fx, fy, fz, sx, sy, sz = p[:9]
            clock = F(clock + F(dt))
            t = float(clock)
            for c in range(n + 1):
                a = 360.0 * c / n
                pts[:, c, 1] += ax * math.sin(rad((a + t * sx) * fx))
                pts[:, c, 2] += az * math.sin(rad((a + t * sz) * fz))
            for r in range(n + 1):
                b = 360.0 * r / n
                pts[r, :, 0] += ay * math.sin(rad((b + t * sy) * fy))
        elif mode in ("rings", "ringsz"):
            px, py, speed, width, decay, amp, decay_to, freq = p[:8]
            next_ring = F(next_ring - F(dt))
            if not next_ring > 0:
                next_ring = F(3.0)
                dx = px if px > 0.5 else 1 - px
                dy = py if py > 0.5 else 1 - py
                rings.append({"x": px, "y": py, "age": F(0), "limit": width + math.sqrt(dx * dx + dy * dy)})
            alive = []
            for ring in rings:
                ring["age"] = F(ring["age"] + F(dt))
                age = float(ring["age"])
                front = age * speed
                inner = max(0.0, front - width)
                if inner > ring["limit"] or (decay > 0 and age >= decay):
                    continue
                alive.append(ring)
                fade = 1 - age / decay if decay > 0 else 1.0
                w = width if width > 0 else 0.1
                d = rest[:, :, :2] - np.array([ring["x"], ring["y"]])
                dist = np.sqrt((d ** 2).sum(axis=2))
                inside = (inner * inner < dist ** 2) & (dist ** 2 < front * front)
                s = (front - dist) / w
                height = amp + (amp * decay_to - amp) * s
                wave = np.sin(np.radians(s * freq * 360.0))
                if mode == "ringsz":
                    pts[:, :, 2] += np.where(inside, wave * height * fade, 0.0)
                else:
                    safe = np.where(dist > 0, dist, 1.0)
                    for axis in (0, 1):
                        pts[:, :, axis] += np.where(inside & (dist > 0), d[:, :, axis] / safe * fade * height * wave, 0.0)
            rings = alive
        elif mode in ("twist", "twistinv"):
            rim, speed, cx, cy = p[:4]
            m = abs(rim)
            step = F(F(speed) * F(dt))
            if growing:
                twist = F(twist + step)
                if twist >= m:
                    twist, growing = F(m), False
            else:
                twist = F(twist - step)
                if twist <= -m:
                    twist, growing = F(-m), True
            a = m * math.sin(rad(float(twist) / m * 180.0 - 90.0))
            t = 2 * np.sqrt((rest[:, :, 0] - cx) ** 2 + (rest[:, :, 1] - cy) ** 2)
            if mode == "twistinv":
                g = a * (1 - t)
                g = np.where(g * a < 0, 0.0, g)
            else:
                g = a * t
            x, y = rest[:, :, 0].copy(), rest[:, :, 1].copy()
            pts[:, :, 0] = x * np.cos(np.radians(g)) - y * np.sin(np.radians(g))
            pts[:, :, 1] = y * np.cos(np.radians(g)) + x * np.sin(np.radians(g))
        elif mode == "distort":
            lo = p[0:8:2]
            hi = p[1:8:2]
            period = p[8]
            clock = F(clock + F(dt))
            phase = math.fmod(float(clock), period) / period if period > 0 else 1.0
            cc = 0.5 * math.sin(2 * math.pi * phase) + 0.5
            left, right, top, bottom = [lo[e] + (hi[e] - lo[e]) * cc for e in range(4)]
            x, y = rest[:, :, 0], rest[:, :, 1]
            o, e = x + 0.5, 0.5 - y
            sx, sy = np.sin(math.pi * e), np.sin(math.pi * o)
            tx = (-left * sx) + o * (1 + right * sx + left * sx) - 0.5
            ty = 0.5 - ((-top * sy) + e * (1 + bottom * sy + top * sy))
            pts[:, :, 0] += tx - x
            pts[:, :, 1] += ty - y
        yield pts


def waves(path):
    with open(path) as f:
        head = f.readline().split()
        mode, n, dt, steps = head[0], int(head[1]), float(head[2]), int(head[3])
        params = [float(v) for v in head[4:]]
        got = np.loadtxt(f).reshape(steps, n + 1, n + 1, 6)
    worst = 0.0
    for step, pts in enumerate(expected_waves(mode, n, dt, steps, params)):
        worst = max(worst, float(np.abs(got[step, :, :, 3:6] - pts).max()))
    print("%.9g" % worst)


def main():
    if sys.argv[1] == "grid":
        pos, idx, primary = grid(int(sys.argv[2]))
        print(" ".join("%.9g" % v for v in pos.reshape(-1)))
        print(" ".join(str(i) for i in idx))
        print(" ".join(str(v) for v in primary))
    else:
        waves(sys.argv[2])


main()

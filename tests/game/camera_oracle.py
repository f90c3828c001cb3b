#!/usr/bin/python3
"""Oracles of the player camera's tests, one answer line per input line.
framing: fov D M n, then n points (x y z ai): the look point (0, 1.8, 0) above each; the first
always counts, the others unless ai; prints the centre and the eye distance
sqrt(r2) (tan h + 1) / (h sqrt 2), clamped to [D, D M], r2 of the points one unit further out.
ground: eye (3), right (3), up (3), forward (3), tan(fov/2), sx sy: the point 200 ahead on the
screen ray through (sx, sy) and where the line from the eye through it meets y = 0.
aim: eye (3), forward (3), up (3), fov, aspect, the point (3), the mouse (2): the keyboard
player's aim, from the point's place on the screen towards the mouse."""
import sys

import numpy as np

mode, path = sys.argv[1], sys.argv[2]
for line in open(path):
    f = [float(t) for t in line.split()]
    if mode == "framing":
        fov, d0, m, n = f[0], f[1], f[2], int(f[3])
        pts = np.array(f[4:4 + 4 * n], dtype=np.float64).reshape(n, 4)
        look = np.array([0.0, 1.8, 0.0])
        p0 = pts[0, :3] + look
        lo, hi, kept = p0.copy(), p0.copy(), []
        for p in pts[1:]:
            if p[3]:
                continue
            q = p[:3] + look
            kept.append(q)
            lo, hi = np.minimum(lo, q), np.maximum(hi, q)
        c = (lo + hi) / 2
        r2 = 0.0
        for q in kept:
            d = q - c
            n_ = np.linalg.norm(d)
            u = d / n_ if n_ > 0 else d
            r2 = max(r2, float(np.sum((q + u - c) ** 2)))
        h = np.radians(fov / 2)
        dist = np.sqrt(r2) * (np.tan(h) + 1) / (h * np.sqrt(2))
        dist = min(max(dist, d0), d0 * m)
        print("%.7f %.7f %.7f %.7f" % (c[0], c[1], c[2], dist))
    elif mode == "ground":
        eye, r, u, fw = (np.array(f[i:i + 3]) for i in (0, 3, 6, 9))
        t, sx, sy = f[12], f[13], f[14]
        ahead = eye + r * (2 * sx - 1) * t * 200 + u * (-(2 * sy - 1) * 0.75 * t * 200) + fw * 200
        ray = ahead - eye
        s = -eye[1] / ray[1]
        g = eye + ray * s
        print("%.7f %.7f %.7f" % (g[0], g[1], g[2]))
    elif mode == "aim":
        eye, fw, up, = (np.array(f[i:i + 3]) for i in (0, 3, 6))
        fov, aspect, p, mouse = f[9], f[10], np.array(f[11:14]), np.array(f[14:16])
        fw = fw / np.linalg.norm(fw)
        r = np.cross(up, fw)
        r /= np.linalg.norm(r)
        u = np.cross(fw, r)
        d = p - eye
        t = 0.75 * np.tan(np.radians(fov) / 2)
        z = d @ fw
        s = np.array([0.5 + 0.5 * (d @ r) / (aspect * t * z), 0.5 - 0.5 * (d @ u) / (t * z)])
        m = mouse - s
        m /= np.linalg.norm(m)
        print("%.7f %.7f" % (m[0] * 1000, -m[1] * 1000))

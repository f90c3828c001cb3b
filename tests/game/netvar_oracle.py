#!/usr/bin/python3
"""Replicas of the game actors' replicated values in NumPy float32 / int16 arithmetic.

positions FILE: lines "XBITS YBITS ZBITS" (float32 bits, hex); prints struct.pack('<hhh', x, z, y)
  of trunc(float32(v) * 50) held to the int16 range, as hex.
history FILE: the position history shown 0.3 s late. Lines "a S0 S1 S2 TBITS" add a received
  sample (packed x, z, y; session time bits), "e NOWBITS" evaluates at that session time and, when
  it yields a position, shows it. After every line prints the shown packed position "S0 S1 S2".
"""
import struct
import sys

import numpy as np

f32 = np.float32
STEP = f32(0.02)


def fbits(h):
    return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]


def pack_axis(v):
    t = np.trunc(f32(v) * f32(50))
    if np.isnan(t):
        return 0
    return int(min(max(t, -32768.0), 32767.0))


def pack(x, y, z):
    return (pack_axis(x), pack_axis(z), pack_axis(y))


def unpack(p):
    # (x, y, z) from the fields x, z, y
    return (f32(f32(p[0]) * STEP), f32(f32(p[2]) * STEP), f32(f32(p[1]) * STEP))


def differs_beyond(a, b, tol):
    ua, ub = unpack(a), unpack(b)
    d = [f32(ua[i] - ub[i]) for i in range(3)]
    sq = f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]))
    return float(sq) > float(tol) * float(tol)


def i16(v):
    return ((int(v) + 32768) % 65536) - 32768


def history(path):
    interval = f32(0.3)
    factor1, factor2, factor3 = f32(0.1), f32(1.5), f32(10)
    max_gap = f32(interval * factor2)
    snap = f32(f32(f32(interval * f32(10)) * factor1) * factor3)
    hist = []
    shown = None
    reached = False  # the newest sample was shown once its time passed
    out = []

    def show(p):
        nonlocal shown
        x, y, z = unpack(p)
        shown = pack(x, y, z)

    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == 'a':
            p = (int(f[1]), int(f[2]), int(f[3]))
            t = f32(fbits(f[4]))
            if not hist:
                show(p)
            else:
                c = shown
                far = differs_beyond(c, p, snap)
                late = f32(t - hist[-1][1]) > max_gap
                if far or late:
                    hist = []
                    if far:
                        show(p)
                    else:
                        hist.append((c, f32(t - interval)))
            hist.append((p, t))
            reached = False
        else:
            now = f32(fbits(f[1]))
            r = f32(now - interval)
            while len(hist) >= 2:
                if hist[0][1] > r:
                    break
                if hist[1][1] > r:
                    a, b = hist[0], hist[1]
                    alpha = f32((float(r) - float(a[1])) / (float(b[1]) - float(a[1])))
                    o = []
                    for i in range(3):
                        d = i16(b[0][i] - a[0][i])
                        step = int(np.trunc(f32(f32(d) * alpha)))
                        o.append(i16(a[0][i] + step))
                    show(tuple(o))
                    break
                hist.pop(0)
            if len(hist) == 1 and not hist[0][1] > r and not reached:
                show(hist[0][0])
                reached = True
        out.append('%d %d %d' % shown)
    print('\n'.join(out))


def positions(path):
    for line in open(path):
        f = line.split()
        if not f:
            continue
        x, y, z = (fbits(h) for h in f)
        print(struct.pack('<hhh', *pack(x, y, z)).hex())


if __name__ == '__main__':
    {'positions': positions, 'history': history}[sys.argv[1]](sys.argv[2])

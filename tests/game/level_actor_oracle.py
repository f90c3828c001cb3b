#!/usr/bin/python3
"""Reference curves of the level actors, printed one value per line.

hide FADE DELAY TARGET REQUESTED TOTAL HZ
    opacity after each frame of a hide actor asked to hide for REQUESTED seconds: a
    piecewise-linear timeline (fade out, hold, fade back) sampled at frame ends.
spawner WMIN WMAX AMIN AMAX F N
    the wait range after n = 0..N frames at a fixed distance factor F, as "min max".
"""
import sys

import numpy as np


def hide(fade, delay, target, requested, total, hz):
    t = np.arange(1, int(round(total * hz)) + 1) / hz
    down_end = min(fade, requested)
    low = 1.0 - (1.0 - target) * down_end / fade
    xs = [0.0, down_end, requested + delay, requested + delay + down_end, 1e9]
    ys = [1.0, low, low, 1.0, 1.0]
    for v in np.interp(t, xs, ys):
        print(f"{v:.9f}")


def spawner(wmin, wmax, amin, amax, f, n):
    w0 = np.array([wmin, wmax])
    a = np.array([amin, amax])
    for k in range(n + 1):
        w = a + (1.0 - f) ** k * (w0 - a)
        print(f"{w[0]:.9f} {w[1]:.9f}")


if __name__ == "__main__":
    args = sys.argv[1:]
    if args[0] == "hide":
        hide(*map(float, args[1:7]))
    elif args[0] == "spawner":
        spawner(*map(float, args[1:6]), int(args[6]))
    else:
        sys.exit("unknown curve " + args[0])

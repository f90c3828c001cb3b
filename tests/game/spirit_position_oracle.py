#!/usr/bin/env python3
"""NumPy model of the spirit's convergent position smoothing, in np.int16 and np.float32.

converge X Y Z  TX TY TZ  DX DY DZ  FRAMES
    the owner starts at (X, Y, Z), a receipt of target (TX, TY, TZ) arrives (close enough not to
    snap), then FRAMES steps run, the local simulation moving the owner by (DX, DY, DZ) after each;
    prints the owner's packed position (x, z, y) after every step.
"""
import sys
import warnings

import numpy as np

warnings.simplefilter("ignore")  # int16 wrap-around of the step differences is the point
f32 = np.float32


def pack_axis(v):
    # Held at the ends of the int16 range, never wrapped to the far side.
    t = np.trunc(f32(v) * f32(50))
    return np.int16(np.clip(t, -32768, 32767))


def pack(p):
    return [pack_axis(p[0]), pack_axis(p[2]), pack_axis(p[1])]


def unpack(s):
    return [f32(s[0]) * f32(0.02), f32(s[2]) * f32(0.02), f32(s[1]) * f32(0.02)]


def main():
    a = sys.argv[2:]
    owner = [f32(v) for v in a[0:3]]
    target = pack([f32(v) for v in a[3:6]])
    d = [f32(v) for v in a[6:9]]
    frames = int(a[9])
    history = []  # packed positions, oldest first (all stamped 0: no clock runs)
    keep = f32(1) - f32(0.075)
    for _ in range(frames):
        cur = pack(owner)
        if history and all(history[-1][i] == cur[i] for i in range(3)):
            pass
        else:
            history.append(cur)
            if len(history) > 10:
                history.pop(0)
        old = history[0]
        moved = []
        blended = []
        for i in range(3):
            delta = np.int16(cur[i] - old[i])
            b = keep * f32(old[i]) * f32(0.02) + f32(0.075) * f32(target[i]) * f32(0.02)
            bl = pack_axis(b)
            blended.append(bl)
            moved.append(np.int16(bl + delta))
        history[0] = blended
        owner = unpack(moved)
        print(" ".join(str(int(v)) for v in moved))
        owner = [owner[i] + d[i] for i in range(3)]


if __name__ == "__main__":
    if sys.argv[1] != "converge":
        sys.exit(2)
    main()

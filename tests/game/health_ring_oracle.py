#!/usr/bin/python3
"""The fighter's health ring in float32. First line: HRMinColor HRMinScale HRMaxScale
HRHitScaleFactor HRFreqFactor life maxLife dt, as C hex floats. Then one line per frame: 1 when
a hit lands before that frame's update, else 0. Output per frame: v, the scale (both as float32
bits) and the grey byte."""
import sys

import numpy as np

f32 = np.float32
lines = open(sys.argv[1]).read().split("\n")
head = [float.fromhex(t) for t in lines[0].split()]
min_color = int(head[0])
min_scale, max_scale, hit_factor, freq_factor = (f32(x) for x in head[1:5])
life, max_life, dt = f32(head[5]), f32(head[6]), f32(head[7])
frac = f32(min(max(life / max_life, f32(0)), f32(1)))
k = f32(f32(1) - frac)
frequency = f32(f32(k * freq_factor) + f32(1))
phase = f32(0)
pulse = f32(0)


def bits(x):
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


for line in lines[1:]:
    if not line.strip():
        continue
    if line.strip() == "1":
        pulse = f32(0.3)
        phase = f32(0)
    if pulse > 0:
        v = f32(f32(hit_factor * pulse) + f32(1))
        pulse = f32(max(f32(0), f32(pulse - dt)))
    else:
        c = np.cos(np.array([f32(phase * frequency)], dtype=np.float32))[0]
        v = f32(frac + f32(k * f32(f32(0.5) + f32(f32(0.5) * c))))
        phase = f32(phase + dt)
    scale = f32(min_scale + f32(f32(max_scale - min_scale) * v))
    grey = min(f32(255), f32(f32(min_color) + f32(f32(255 - min_color) * v)))
    print(bits(v), bits(scale), int(grey) if grey > 0 else 0)

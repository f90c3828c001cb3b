#!/usr/bin/python3
"""Oracle of the grenade preview, one answer block per input line.
Input: forward(3) right(3) pitch start(3) speed gravity(3) lifetime. The throw direction is the
forward vector turned about the right vector by pitch degrees as the engine's axis rotation does
for row vectors: its negated angle and row-vector product make SciPy's rotation by +pitch;
v = direction x speed. Time runs from 0 by lifetime / 15, summed in float32,
while below the lifetime; each point is start + v t + 0.5 g t^2 in float32.
Output: 'dir x y z', then one 'p x y z' line per point, then 'end'."""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

f32 = np.float32

for line in open(sys.argv[1]):
    f = [float(t) for t in line.split()]
    forward, right, pitch = np.array(f[0:3]), np.array(f[3:6]), f[6]
    start, speed, g, life = np.array(f[7:10], dtype=f32), f32(f[10]), np.array(f[11:14], dtype=f32), f32(f[14])
    d = Rotation.from_rotvec(right * np.radians(pitch)).apply(forward).astype(f32)
    print("dir %.9g %.9g %.9g" % tuple(d))
    v = (d * speed).astype(f32)
    t = f32(0.0)
    step = f32(life / f32(15.0))
    while life > 0 and t < life:
        p = start + v * t + f32(0.5) * g * t * t
        print("p %.9g %.9g %.9g" % tuple(p.astype(f32)))
        t = f32(t + step)
    print("end")

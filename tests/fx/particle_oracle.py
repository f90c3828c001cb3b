#!/usr/bin/python3
"""Per-step particle kinematics in float64, as an independent model for the simulation tests.

Arguments: steps dt mass life birth_force_end  px py pz  vx vy vz  gx gy gz  bx by bz
           field_cx field_cy field_cz field_strength
The field pushes away from its centre with a constant size, whatever the mass. Prints one line
per step: position and velocity after the step.
"""
import sys

import numpy as np


def normalised(v):
    length = np.sqrt(np.dot(v, v))
    return v / length if length > 0 else np.zeros(3)


def main(argv):
    values = [float(a) for a in argv[1:]]
    steps = int(values[0])
    dt, mass, life, force_end = values[1:5]
    p = np.array(values[5:8])
    v = np.array(values[8:11])
    gravity = np.array(values[11:14])
    birth_force = np.array(values[14:17])
    centre = np.array(values[17:20])
    strength = values[20]
    for _ in range(steps):
        life -= dt
        force = strength * normalised(p - centre)
        force = force + mass * gravity
        if life > force_end:
            force = force + mass * birth_force
        p = p + v * dt
        a = force / mass
        v = v + a * dt
        p = p + 0.5 * a * dt * dt
        print(" ".join(repr(float(x)) for x in np.concatenate([p, v])))


if __name__ == "__main__":
    main(sys.argv)

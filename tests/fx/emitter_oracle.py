#!/usr/bin/python3
"""Launch placements of an emitted item in float64, as an independent model.

Arguments: P(3)  Ep(3) Eangles(3) Es(3)  Np(3) Nangles(3) Ns(3)  Eo(3) Eoangles(3) Eos(3)
Angles are yaw, pitch, roll in degrees; points are rows multiplied by rotation matrices.
Prints three lines: the world launch point of a free item, the offset of an item on the named
actor N, and the offset of an item on the emitter's own actor.
"""
import sys

import numpy as np


def rotation(yaw, pitch, roll):
    def ry(a):
        c, s = np.cos(a), np.sin(a)
        return np.array([[c, 0, -s], [0, 1, 0], [s, 0, c]])

    def rx(a):
        c, s = np.cos(a), np.sin(a)
        return np.array([[1, 0, 0], [0, c, s], [0, -s, c]])

    def rz(a):
        c, s = np.cos(a), np.sin(a)
        return np.array([[c, s, 0], [-s, c, 0], [0, 0, 1]])

    return ry(np.radians(yaw)) @ rx(np.radians(pitch)) @ rz(np.radians(roll))


def main(argv):
    v = np.array([float(a) for a in argv[1:]]).reshape(-1, 3)
    p, ep, ea, es, np_, na, ns, eo, eoa, eos = v
    world = (p * es) @ rotation(*ea) + ep
    named = ((world - np_) @ rotation(*na).T) / ns
    own = (p * eos) @ rotation(*eoa) + eo
    for row in (world, named, own):
        print(" ".join("%.9g" % x for x in row))


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/python3
"""A hit's damage and damage type in float32: per type damage x factor x power, summed from
type 0 upward, times a multiplier of 1; the type of the largest product, the lowest on ties.
Input lines: five (damage, factor) pairs then the power, as C hex floats. Output: the damage's
bits and the type, one line per hit."""
import sys

import numpy as np

for line in open(sys.argv[1]):
    f = [float.fromhex(t) for t in line.split()]
    power = np.float32(f[10])
    v = [np.float32(f[2 * i]) * np.float32(f[2 * i + 1]) * power for i in range(5)]
    total = np.float32(0)
    for x in v:
        total = np.float32(total + x)
    total = np.float32(total * np.float32(1))
    kind = int(np.argmax(np.array(v, dtype=np.float32)))
    print(int(np.array([total], dtype=np.float32).view(np.uint32)[0]), kind)

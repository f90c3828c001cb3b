#!/usr/bin/python3
# The projective transform of a mapped layer, solved independently with numpy.
#   layer_mapping_oracle.py ASPECT AX AY BX BY CX CY DX DY
# prints the nine elements (row-major, last element 1) of the transform that sends the layer
# points (-E, 0), (1 + E, 0), (1 + E, 1), (-E, 1) to B, C, A, D, with E = (ASPECT * 0.75 - 1) / 2.
import sys

import numpy as np


def main():
    v = [float(x) for x in sys.argv[1:10]]
    aspect = v[0]
    a, b, c, d = (v[1], v[2]), (v[3], v[4]), (v[5], v[6]), (v[7], v[8])
    e = (aspect * 0.75 - 1.0) * 0.5
    src = [(-e, 0.0), (1.0 + e, 0.0), (1.0 + e, 1.0), (-e, 1.0)]
    dst = [b, c, a, d]
    m = np.zeros((8, 8))
    r = np.zeros(8)
    for k, ((x, y), (u, w)) in enumerate(zip(src, dst)):
        m[2 * k] = [x, y, 1, 0, 0, 0, -u * x, -u * y]
        m[2 * k + 1] = [0, 0, 0, x, y, 1, -w * x, -w * y]
        r[2 * k] = u
        r[2 * k + 1] = w
    h = np.append(np.linalg.solve(m, r), 1.0)
    print(" ".join("%.12g" % x for x in h))


if __name__ == "__main__":
    main()

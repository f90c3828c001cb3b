# Oracles of the post-process callbacks.
#   kernel W H          -> nine lines "x y length 0" of the bright filter's texel grid, entry j*3+i
#   frustum             -> reads two matrices (16 numbers each, row-major, row vectors): the camera's
#                          view-projection and the light's; prints the eight frustum corners placed
#                          in the corner quad, "x y z" per line
import sys
import numpy as np

if sys.argv[1] == "kernel":
    w, h = float(sys.argv[2]), float(sys.argv[3])
    out = np.zeros((9, 4), dtype=np.float32)
    for j in range(3):
        for i in range(3):
            x = np.float32((j - 1) / w)
            y = np.float32((i - 1) / h)
            out[j * 3 + i] = (x, y, np.hypot(np.float64(x), np.float64(y)), 0.0)
    for row in out:
        print(" ".join(repr(float(v)) for v in row))
else:
    values = np.array(sys.stdin.read().split(), dtype=np.float64)
    camera = values[:16].reshape(4, 4)
    light = values[16:32].reshape(4, 4)
    inverse = np.linalg.inv(camera)
    corners = [(-1, -1), (1, -1), (1, 1), (-1, 1)]
    for depth in (0.0, 1.0):
        for x, y in corners:
            p = np.array([x, y, depth, 1.0]) @ inverse
            p = p / p[3]
            q = p @ light
            q = q / q[3]
            print(0.625 + 0.375 * q[0], 0.625 - 0.375 * q[1], q[2])

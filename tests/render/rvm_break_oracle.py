# One broken piece, row vectors: the body's box size and start matrix from the piece's box and
# the copy's scale, rotation and position, and the piece's skin matrix for a body transform B.
# argv: centre(3) extents(3) rest(9) rotation(9) scale(3) position(3) B(16); prints size(3),
# start(16), skin(16) on one line.
import sys
import numpy as np

a = np.array([float(x) for x in sys.argv[1:]], dtype=np.float64)
c, e, rest, rot, s, p, b = a[0:3], a[3:6], a[6:15].reshape(3, 3), a[15:24].reshape(3, 3), a[24:27], a[27:30], \
    a[30:46].reshape(4, 4)

size = e * s
start = np.eye(4)
start[:3, :3] = rest @ rot
start[3, :3] = (c * s) @ rot + p

inv = np.eye(4)
inv[:3, :3] = rest.T
inv[3, :3] = ((-c) @ rest.T) * s
m = inv @ b @ np.diag([s[0], s[1], s[2], 1.0])
m[3, :3] /= s

print(' '.join('%.9g' % v for v in np.concatenate([size, start.ravel(), m.ravel()])))

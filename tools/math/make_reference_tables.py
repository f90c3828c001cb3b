#!/usr/bin/python3
"""Writes the math library's reference tables (tests/math/data/*.txt) from SciPy and NumPy.

Every input is rounded to float32 before the reference is computed, so the C++ side reads the
same numbers it is given. Run again after changing a table; the seeds keep the output stable.
"""
import os
import sys

import numpy as np
from scipy.spatial.transform import Rotation

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "math", "data")


def f32(a):
    return np.asarray(a, dtype=np.float32).astype(np.float64)


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def write(name, header, rows):
    with open(os.path.join(OUT, name), "w") as f:
        f.write("# " + header + "\n")
        for r in rows:
            f.write(fmt(r) + "\n")


def euler_table(rng, n=600):
    rows = []
    for _ in range(n):
        yaw, roll = f32(rng.uniform(-179, 179, 2))
        pitch = f32(rng.uniform(-85, 85))
        r = Rotation.from_euler("yxz", [yaw, pitch, roll], degrees=True)
        q = r.as_quat()  # x y z w
        e = r.as_euler("yxz", degrees=True)
        rows.append([yaw, pitch, roll, *q, *e])
    write("euler_yxz.txt", "yaw pitch roll | from_euler('yxz') quat x y z w | as_euler('yxz') yaw pitch roll", rows)


def matrix_table(rng, n=600):
    rows = []
    rots = list(Rotation.random(n - 150, random_state=rng))
    # Half turns and near half turns exercise the non-trace branch.
    for _ in range(150):
        axis = rng.normal(size=3)
        axis /= np.linalg.norm(axis)
        rots.append(Rotation.from_rotvec(axis * np.radians(rng.uniform(170, 180))))
    for r in rots:
        block = f32(r.as_matrix().T)  # the engine's row-vector block
        q = Rotation.from_matrix(block.T).as_quat()
        rows.append([*block.reshape(9), *q])
    write("from_matrix.txt", "row-major 3x3 block (row vectors) | from_matrix(block.T) quat x y z w", rows)


def filtered_mean_table(rng, n=300):
    rows = []
    for _ in range(n):
        count = int(rng.integers(2, 30))
        v = f32(rng.normal(rng.uniform(-50, 50), rng.uniform(0.1, 10), count))
        outliers = rng.random(count) < 0.15
        v[outliers] += f32(rng.uniform(-500, 500, outliers.sum()))
        v = f32(v)
        k = float(rng.choice([0.5, 1.0, 1.5, 2.0, 3.0]))
        mean = v.mean()
        keep = v[np.abs(v - mean) <= v.std(ddof=1) * k]
        expected = keep.mean() if keep.size else mean
        rows.append([k, expected, count, *v])
    write("filtered_mean.txt", "k expected count values...", rows)


def ray_table(rng, n=1500):
    rows = []
    while len(rows) < n:
        lo = f32(rng.uniform(-5, 5, 3))
        hi = f32(lo + rng.uniform(0.2, 6, 3))
        o = f32(rng.uniform(-12, 12, 3))
        if rng.random() < 0.3:  # aim near the box to get hits
            d = f32((lo + hi) / 2 + rng.uniform(-3, 3, 3) - o)
        else:
            d = f32(rng.normal(size=3))
        with np.errstate(divide="ignore", invalid="ignore"):
            t1 = (lo - o) / d
            t2 = (hi - o) / d
        if not np.all(np.isfinite(t1)) or not np.all(np.isfinite(t2)):
            continue
        tmin = np.max(np.minimum(t1, t2))
        tmax = np.min(np.maximum(t1, t2))
        enter = max(tmin, 0.0)
        margin = tmax - enter
        # Away from edges and faces: a clear hit or a clear miss.
        if abs(margin) < 1e-2 * max(1.0, abs(tmax)) or np.min(np.abs(np.concatenate([o - lo, o - hi]))) < 1e-3:
            continue
        rows.append([*lo, *hi, *o, *d, 1.0 if margin > 0 else 0.0])
    write("ray_aabb.txt", "min xyz | max xyz | origin xyz | direction xyz | NumPy slab hit (1/0)", rows)


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20261212)
    euler_table(rng)
    matrix_table(rng)
    filtered_mean_table(rng)
    ray_table(rng)


if __name__ == "__main__":
    main()

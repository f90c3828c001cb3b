#!/usr/bin/python3
# The thumb-path profile of an image, computed from ImageMagick's raw RGB dump.
#   path_profile_oracle.py IMAGE START_OFFSET END_OFFSET
# prints the N + 1 entries: per column (after the skipped ones) the first row whose summed
# absolute difference from pixel (0, 0) exceeds 100, over the height; a column without one
# repeats the previous entry (1.0 at first); the last entry repeats the one before it.
import math
import subprocess
import sys


def main():
    path, start, end = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
    size = subprocess.run(["convert", path, "-format", "%w %h", "info:"], check=True, capture_output=True).stdout
    w, h = (int(v) for v in size.split())
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    px = lambda x, y: rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]
    s, e = math.floor(w * start), math.floor(w * end)
    ref = px(0, 0)
    entries, prev = [], 1.0
    for c in range(w - s - e):
        for row in range(h):
            if sum(abs(a - b) for a, b in zip(px(s + c, row), ref)) > 100:
                prev = row / h
                break
        entries.append(prev)
    entries.append(entries[-1])
    print(" ".join("%.9g" % v for v in entries))


main()

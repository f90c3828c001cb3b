#!/usr/bin/python3
"""Reads the navigation and tactical files with struct alone and prints what the tests compare.

nav FILE: one line per tile entry with data: x y magic version layer polys verts links
  detailMeshes detailVerts detailTris bvNodes offMeshCons offMeshBase walkableHeight radius climb
  ("hole" for a zero-size entry); the first line is the revision.
tactical FILE: the grid line, then one line per point in file order: index x y z value flags
  and the three lists as indices into that order (ids resolved).
"""
import struct
import sys


def nav(data):
    assert data[:5] == b"NAV2\0", "magic"
    (revision,) = struct.unpack(">I", data[5:9])
    print("revision %d" % revision)
    pos = 9
    while pos < len(data):
        (size,) = struct.unpack(">I", data[pos:pos + 4])
        pos += 4
        if size == 0:
            print("hole")
            continue
        tile = data[pos:pos + size]
        pos += size
        h = struct.unpack(">4s4iI9i3f", tile[:72])
        magic = h[0].decode("ascii")
        x, y, layer = h[2], h[3], h[4]
        version = h[1]
        counts = h[6:15]  # polys .. off-mesh connections, then the off-mesh base
        walk = h[15:18]
        print("%d %d %s %d %d %s %.6g %.6g %.6g" % (x, y, magic, version, layer, " ".join(str(c) for c in counts),
                                                    walk[0], walk[1], walk[2]))


def tactical(data):
    assert data[:13] == b"TACTICALDB_V1", "magic"
    min_x, min_z, ext_x, ext_z, rows, cols, cell_x, cell_z = struct.unpack(">4f2i2f", data[13:45])
    print("grid %.6g %.6g %.6g %.6g %d %d %.6g %.6g" % (min_x, min_z, ext_x, ext_z, rows, cols, cell_x, cell_z))
    pos = 45
    counts = struct.unpack(">%dI" % (rows * cols), data[pos:pos + 4 * rows * cols])
    pos += 4 * rows * cols
    points = []
    for _ in range(sum(counts)):
        pid, x, y, z, value, flags = struct.unpack(">I3fiB", data[pos:pos + 21])
        pos += 21
        lists = []
        for _ in range(3):
            (n,) = struct.unpack(">I", data[pos:pos + 4])
            pos += 4
            lists.append(list(struct.unpack(">%dI" % n, data[pos:pos + 4 * n])))
            pos += 4 * n
        points.append((pid, x, y, z, value, flags, lists))
    assert pos == len(data), "trailing bytes"
    index = {p[0]: i for i, p in enumerate(points)}
    for i, (pid, x, y, z, value, flags, lists) in enumerate(points):
        resolved = [",".join(str(index[j]) for j in l) for l in lists]
        print("%d %.6g %.6g %.6g %d %d [%s] [%s] [%s]" % (i, x, y, z, value, flags, resolved[0], resolved[1],
                                                         resolved[2]))


if __name__ == "__main__":
    with open(sys.argv[2], "rb") as f:
        content = f.read()
    {"nav": nav, "tactical": tactical}[sys.argv[1]](content)

#!/usr/bin/env python3
"""Writes the demo level's tactical points (content/data/maps/demo.tacticaldb).

The layout is the tactical database file's: the magic "TACTICALDB_V1", the grid, each cell's
point count, then the points cell by cell; big-endian, no padding. Each room's floor gets a grid
of points 3 units apart along x and 4 along z; the rooms are open, so every point of a room sees
every other point of it (attack lists) and no point is covered from another (empty cover lists).

    python3 tools/demonav/demo_tacticaldb.py [OUT]
"""
import struct
import sys

MIN_X, MIN_Z, WIDTH, DEPTH = -12.0, -10.0, 54.0, 20.0
COLUMNS, ROWS = 9, 4
ROOM_CENTRES_X = (0.0, 30.0)


def points():
    """(id, x, z, room) for every point, ids from 1."""
    out = []
    for room, cx in enumerate(ROOM_CENTRES_X):
        for i in range(7):
            for k in range(5):
                out.append((len(out) + 1, cx - 9.0 + 3.0 * i, -8.0 + 4.0 * k, room))
    return out


def cell_of(x, z):
    column = int((x - MIN_X) / (WIDTH / COLUMNS))
    row = int((z - MIN_Z) / (DEPTH / ROWS))
    return column + COLUMNS * row


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else "content/data/maps/demo.tacticaldb"
    pts = points()
    cells = [[] for _ in range(COLUMNS * ROWS)]
    for p in pts:
        cells[cell_of(p[1], p[2])].append(p)
    data = bytearray(b"TACTICALDB_V1")
    data += struct.pack(">ffff", MIN_X, MIN_Z, WIDTH, DEPTH)
    data += struct.pack(">ii", ROWS, COLUMNS)
    data += struct.pack(">ff", WIDTH / COLUMNS, DEPTH / ROWS)
    for cell in cells:
        data += struct.pack(">I", len(cell))
    for cell in cells:
        for pid, x, z, room in cell:
            data += struct.pack(">Ifffib", pid, x, 0.0, z, 0, 0)
            seen = [q[0] for q in pts if q[3] == room and q[0] != pid]
            data += struct.pack(">I", len(seen)) + b"".join(struct.pack(">I", q) for q in seen)
            data += struct.pack(">I", 0)  # covered from nowhere
            data += struct.pack(">I", 0)  # no links
    with open(out_path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

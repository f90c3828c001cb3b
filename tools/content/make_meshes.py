#!/usr/bin/env python3
"""Writes the textured static meshes of the level (".rvm"): the two rooms with their floors, walls
and half a corridor each (with the solid masonry beside it), the crate and the gate. Every mesh is in vertex format 11 (position,
normal, tangent with its handedness, colour, uv0, uv1; 60 bytes) in engine axes (y up), one part
per material; uv0 repeats the surface's texture by the world size, uv1 spans the room's floor
once for its light map. Large faces are cut into one-metre cells, so lights that work per vertex
still fall off across them.

    python3 tools/content/make_meshes.py OUT_DIR          (OUT_DIR: content/data/art)
"""
import os
import struct
import sys

FORMAT_LIGHTMAP_NORMAL_COLOR_TG = 11
FLAG_ENGINE_AXES = 0x08
FLAG_STORED_BOX = 0x80

ROOM_HALF_X, ROOM_HALF_Z = 12.0, 10.0
WALL_HEIGHT, WALL_THICK = 4.0, 0.5
DOOR_HALF = 2.5            # the doorway in a side wall, centred on z = 0
CORRIDOR = 3.0             # how far each room's half of the corridor reaches past its wall
PARAPET = 0.8              # the low front wall, so the camera sees over it


def Sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def Add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def Scale(a, s):
    return tuple(x * s for x in a)


class MESH:
    def __init__(self):
        self.parts = {}  # material -> (vertices, faces); vertices: (pos, normal, tangent, uv0, uv1)

    def Quad(self, material, origin, edge_u, edge_v, normal, tile, uv1_of=None, cells=(1, 1)):
        """A rectangle origin + s*edge_u + t*edge_v (s, t in 0..1), counter-clockwise seen from the
        normal's side, cut into cells; uv0 is the world length along each edge over tile."""
        vertices, faces = self.parts.setdefault(material, ([], []))
        nu, nv = cells
        len_u = sum(x * x for x in edge_u) ** 0.5
        len_v = sum(x * x for x in edge_v) ** 0.5
        tangent = Scale(edge_u, 1 / len_u) + (1.0,)
        base = len(vertices)
        for j in range(nv + 1):
            for i in range(nu + 1):
                p = Add(origin, Add(Scale(edge_u, i / nu), Scale(edge_v, j / nv)))
                uv0 = (len_u * i / nu / tile, len_v * j / nv / tile)
                uv1 = uv1_of(p) if uv1_of else (0.5, 0.5)
                vertices.append((p, normal, tangent, uv0, uv1))
        for j in range(nv):
            for i in range(nu):
                a = base + j * (nu + 1) + i
                b, c, d = a + 1, a + nu + 2, a + nu + 1
                faces += [(a, d, c), (a, c, b)]

    def Box(self, material, lo, hi, tile, uv1_of=None, skip=()):
        """An axis-aligned box, each face its own quad; faces named in skip are left out."""
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        dx, dy, dz = x1 - x0, y1 - y0, z1 - z0
        cut = lambda a, b: (max(1, int(round(a))), max(1, int(round(b))))
        faces = {
            "top": ((x0, y1, z1), (dx, 0, 0), (0, 0, -dz), (0, 1, 0), cut(dx, dz)),
            "bottom": ((x0, y0, z0), (dx, 0, 0), (0, 0, dz), (0, -1, 0), cut(dx, dz)),
            "+x": ((x1, y1, z1), (0, 0, -dz), (0, -dy, 0), (1, 0, 0), cut(dz, dy)),
            "-x": ((x0, y1, z0), (0, 0, dz), (0, -dy, 0), (-1, 0, 0), cut(dz, dy)),
            "+z": ((x0, y1, z1), (dx, 0, 0), (0, -dy, 0), (0, 0, 1), cut(dx, dy)),
            "-z": ((x1, y1, z0), (-dx, 0, 0), (0, -dy, 0), (0, 0, -1), cut(dx, dy)),
        }
        for name, (origin, eu, ev, n, cells) in faces.items():
            if name not in skip:
                self.Quad(material, origin, eu, ev, n, tile, uv1_of, cells)


def Encode(mesh):
    materials = list(mesh.parts)
    vertices, faces, ranges = [], [], []
    for m in materials:
        v, f = mesh.parts[m]
        base = len(vertices)
        first = len(faces)
        vertices += v
        faces += [tuple(i + base for i in face) for face in f]
        ranges.append((first, len(faces) - 1))
    assert 0 < len(vertices) < 65536 and 0 < len(faces) < 65536 and len(materials) < 128
    lo = [min(v[0][i] for v in vertices) for i in range(3)]
    hi = [max(v[0][i] for v in vertices) for i in range(3)]
    out = bytearray()
    out += struct.pack("<BIbHHb", 1, FORMAT_LIGHTMAP_NORMAL_COLOR_TG, len(materials), len(vertices), len(faces), 0)
    out += bytes(3) + struct.pack("<B", 0) + struct.pack("<I", FLAG_ENGINE_AXES | FLAG_STORED_BOX)
    out += struct.pack("<6f", *lo, *hi) + bytes(172)
    assert len(out) == 215
    for m in materials:
        out += m.encode().ljust(32, b"\0")
    for position, normal, tangent, uv0, uv1 in vertices:
        out += struct.pack("<3f3f4f", *position, *normal, *tangent)
        out += struct.pack("<4B", 255, 255, 255, 255)
        out += struct.pack("<4f", *uv0, *uv1)
    for face in faces:
        out += struct.pack("<3H", *face)
    for first, last in ranges:
        out += struct.pack("<2H", first, last)
    return bytes(out)


def FloorUv1(p):
    """The room's light map covers its floor once, corridor halves clamped to its edge."""
    u = (p[0] + ROOM_HALF_X) / (2 * ROOM_HALF_X)
    v = (ROOM_HALF_Z - p[2]) / (2 * ROOM_HALF_Z)
    return (min(max(u, 0.0), 1.0), min(max(v, 0.0), 1.0))


def Room(door_side):
    """A room centred on its origin, floor top at y = 0, its doorway on door_side (+1 east, -1 west)."""
    m = MESH()
    hx, hz = ROOM_HALF_X, ROOM_HALF_Z
    m.Quad("rooms/floor", (-hx, 0, hz), (2 * hx, 0, 0), (0, 0, -2 * hz), (0, 1, 0), 4.0, FloorUv1,
           (int(2 * hx), int(2 * hz)))
    # The corridor's half on the doorway's side.
    x0 = hx if door_side > 0 else -hx - CORRIDOR
    m.Quad("rooms/floor", (x0, 0, DOOR_HALF), (CORRIDOR, 0, 0), (0, 0, -2 * DOOR_HALF), (0, 1, 0), 4.0, FloorUv1,
           (int(CORRIDOR), int(2 * DOOR_HALF)))
    t = WALL_THICK
    # The back wall, the side walls (one with its doorway) and the low front wall.
    m.Box("rooms/wall", (-hx - t, 0, hz), (hx + t, WALL_HEIGHT, hz + t), 2.0, skip=("bottom", "+z"))
    m.Box("rooms/wall", (-hx - t, 0, -hz - t), (hx + t, PARAPET, -hz), 2.0, skip=("bottom",))
    for side in (-1, 1):
        xa, xb = (hx, hx + t) if side > 0 else (-hx - t, -hx)
        if side == door_side:
            m.Box("rooms/wall", (xa, 0, DOOR_HALF), (xb, WALL_HEIGHT, hz), 2.0, skip=("bottom",))
            m.Box("rooms/wall", (xa, 0, -hz), (xb, WALL_HEIGHT, -DOOR_HALF), 2.0, skip=("bottom",))
            # The corridor's own walls, so the doorway does not open on the void.
            cx0, cx1 = (hx + t, hx + CORRIDOR) if side > 0 else (-hx - CORRIDOR, -hx - t)
            m.Box("rooms/wall", (cx0, 0, DOOR_HALF), (cx1, WALL_HEIGHT, DOOR_HALF + t), 2.0, skip=("bottom",))
            m.Box("rooms/wall", (cx0, 0, -DOOR_HALF - t), (cx1, PARAPET, -DOOR_HALF), 2.0, skip=("bottom",))
            # Beside the corridor, out to the middle between the rooms, the masonry is solid: as
            # high as the walls behind the corridor, as high as the front wall before it (so the
            # camera still sees the corridor). Open, these were pits onto the void, which the pan
            # from room to room looked into. Faces against walls and the other room's half are left out.
            hidden = ("bottom", "-x", "+x")
            m.Box("rooms/wall", (cx0, 0, DOOR_HALF + t), (cx1, WALL_HEIGHT, hz + t), 2.0, skip=hidden + ("-z",))
            m.Box("rooms/wall", (cx0, 0, -hz - t), (cx1, PARAPET, -DOOR_HALF - t), 2.0, skip=hidden + ("+z",))
        else:
            m.Box("rooms/wall", (xa, 0, -hz), (xb, WALL_HEIGHT, hz), 2.0, skip=("bottom",))
    return m


def Crate():
    """A one-metre crate standing on its origin; each face shows the whole plank picture."""
    m = MESH()
    m.Box("props/crate", (-0.5, 0.0, -0.5), (0.5, 1.0, 0.5), 1.0)
    return m


def Gate():
    """The gate between the rooms: an iron plate four metres wide (along z), three high, in a frame."""
    m = MESH()
    m.Box("props/gate", (-0.2, 0.0, -2.0), (0.2, 3.0, 2.0), 2.0)
    m.Box("rooms/wall", (-0.35, 3.0, -2.5), (0.35, 3.4, 2.5), 2.0)
    return m


MODELS = {
    "rooms/room_east.rvm": lambda: Room(+1),
    "rooms/room_west.rvm": lambda: Room(-1),
    "props/crate.rvm": Crate,
    "props/gate.rvm": Gate,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "content/data/art"
    for name, make in MODELS.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(Encode(make()))


if __name__ == "__main__":
    main()

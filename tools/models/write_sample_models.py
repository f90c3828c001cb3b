#!/usr/bin/env python3
"""Writes the sample level's static meshes (".rvm") into content/data/art/models/.

Every mesh is in vertex format 3 (position, normal, colour, uv; 36 bytes), already in engine
axes (y up), as a triangle list with one part drawn with the material "models/plain": an unlit
material that shows the vertex colours, so each face carries its own shade of the object's
colour and the shapes read without lights.

    python3 tools/models/write_sample_models.py [OUT_DIR]
"""
import os
import struct
import sys

FORMAT_COLOR_LIGHTED = 3
FLAG_ENGINE_AXES = 0x08
FLAG_STORED_BOX = 0x80
MATERIAL = b"models/plain"

# Shade of a face by the way it faces: tops brightest, bottoms darkest, sides in between so
# neighbouring sides differ.
SHADES = {(0, 1, 0): 1.0, (0, -1, 0): 0.45, (1, 0, 0): 0.8, (-1, 0, 0): 0.7, (0, 0, 1): 0.6, (0, 0, -1): 0.9}


class MESH:
    def __init__(self):
        self.vertices = []  # (position, normal, (r, g, b))
        self.faces = []

    def quad(self, corners, normal, colour):
        """Two triangles over four corners given counter-clockwise seen from the normal's side."""
        base = len(self.vertices)
        for c in corners:
            self.vertices.append((c, normal, colour))
        self.faces += [(base, base + 1, base + 2), (base, base + 2, base + 3)]

    def triangle(self, corners, colour):
        a, b, c = corners
        u = [b[i] - a[i] for i in range(3)]
        v = [c[i] - a[i] for i in range(3)]
        n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
        length = sum(x * x for x in n) ** 0.5
        n = tuple(x / length for x in n)
        base = len(self.vertices)
        for p in corners:
            self.vertices.append((p, n, colour))
        self.faces.append((base, base + 1, base + 2))

    def box(self, lo, hi, colour, top=None):
        """An axis-aligned box; each face shaded by its direction; top is the top face's colour."""
        x0, y0, z0 = lo
        x1, y1, z1 = hi
        sides = [
            ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
            ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)]),
            ((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
            ((-1, 0, 0), [(x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0)]),
            ((0, 0, 1), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
            ((0, 0, -1), [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0)]),
        ]
        for normal, corners in sides:
            base = top if (top is not None and normal == (0, 1, 0)) else colour
            self.quad(corners, normal, Shade(base, SHADES[normal]))

    def diamond(self, centre, radius, height, colour):
        """Eight triangles around a centre: a double pyramid, wider than tall when height < radius."""
        cx, cy, cz = centre
        ring = [(cx + radius, cy, cz), (cx, cy, cz + radius), (cx - radius, cy, cz), (cx, cy, cz - radius)]
        up, down = (cx, cy + height, cz), (cx, cy - height, cz)
        for i in range(4):
            a, b = ring[i], ring[(i + 1) % 4]
            self.triangle((a, up, b), Shade(colour, 1.0 if i % 2 == 0 else 0.75))
            self.triangle((a, b, down), Shade(colour, 0.55 if i % 2 == 0 else 0.4))


def Shade(colour, factor):
    return tuple(max(0, min(255, int(round(c * factor)))) for c in colour)


def Bounds(mesh):
    lo = [min(v[0][i] for v in mesh.vertices) for i in range(3)]
    hi = [max(v[0][i] for v in mesh.vertices) for i in range(3)]
    return lo, hi


def Encode(mesh):
    """The file bytes: header, one 32-byte material name, vertices, faces, one part."""
    assert 0 < len(mesh.vertices) < 65536 and 0 < len(mesh.faces) < 65536
    lo, hi = Bounds(mesh)
    out = bytearray()
    out += struct.pack("<B", 1)  # version
    out += struct.pack("<I", FORMAT_COLOR_LIGHTED)
    out += struct.pack("<b", 1)  # materials and parts
    out += struct.pack("<H", len(mesh.vertices))
    out += struct.pack("<H", len(mesh.faces))
    out += struct.pack("<b", 0)  # tags
    out += bytes(3)
    out += struct.pack("<B", 0)  # names follow
    out += struct.pack("<I", FLAG_ENGINE_AXES | FLAG_STORED_BOX)
    out += struct.pack("<6f", *lo, *hi)
    out += bytes(172)
    assert len(out) == 215
    out += MATERIAL.ljust(32, b"\0")
    for position, normal, (r, g, b) in mesh.vertices:
        out += struct.pack("<3f", *position)
        out += struct.pack("<3f", *normal)
        out += struct.pack("<4B", b, g, r, 255)  # a 0xAARRGGBB colour, low byte first
        out += struct.pack("<2f", 0.0, 0.0)
    for face in mesh.faces:
        out += struct.pack("<3H", *face)
    out += struct.pack("<2H", 0, len(mesh.faces) - 1)
    return bytes(out)


def Floor():
    """A unit slab (-0.5 to 0.5 on every axis) whose top is a grid of light and dark tiles; the
    level scales it to the floor's size, so 12 by 10 tiles give two-metre tiles on a 24 by 20 floor."""
    m = MESH()
    columns, rows = 12, 10
    for i in range(columns):
        for k in range(rows):
            x0, x1 = -0.5 + i / columns, -0.5 + (i + 1) / columns
            z0, z1 = -0.5 + k / rows, -0.5 + (k + 1) / rows
            colour = (150, 150, 140) if (i + k) % 2 == 0 else (110, 112, 118)
            m.quad([(x0, 0.5, z0), (x0, 0.5, z1), (x1, 0.5, z1), (x1, 0.5, z0)], (0, 1, 0), colour)
    base = len(m.faces)
    walls = MESH()
    walls.box((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5), (90, 80, 70))
    # The slab's sides and bottom: every face of the box but its top (the first two triangles).
    offset = len(m.vertices)
    m.vertices += walls.vertices
    m.faces += [tuple(i + offset for i in f) for f in walls.faces[2:]]
    assert len(m.faces) > base
    return m


def Crate():
    """A one-metre crate standing on its origin, with darker bands round its middle."""
    m = MESH()
    wood, band = (170, 110, 50), (110, 70, 30)
    m.box((-0.5, 0.0, -0.5), (0.5, 1.0, 0.5), wood)
    m.box((-0.52, 0.42, -0.52), (0.52, 0.58, 0.52), band, top=wood)
    return m


def Door():
    """A door four metres wide (along z), three high and half a metre thick, with a lighter frame."""
    m = MESH()
    m.box((-0.25, 0.0, -2.0), (0.25, 3.0, 2.0), (60, 80, 140))
    m.box((-0.3, 2.8, -2.1), (0.3, 3.1, 2.1), (170, 180, 200))
    return m


def PowerUp():
    """A green gem floating above its origin on a small dark base."""
    m = MESH()
    m.box((-0.3, 0.0, -0.3), (0.3, 0.1, 0.3), (40, 60, 40))
    m.diamond((0.0, 0.6, 0.0), 0.3, 0.4, (60, 230, 90))
    return m


def Fighter(colour):
    """A fighter 1.8 m tall standing on its origin: legs, body, arms and head; its front faces +z."""
    m = MESH()
    dark = Shade(colour, 0.5)
    m.box((-0.25, 0.0, -0.15), (-0.05, 0.8, 0.15), dark)
    m.box((0.05, 0.0, -0.15), (0.25, 0.8, 0.15), dark)
    m.box((-0.3, 0.8, -0.18), (0.3, 1.45, 0.18), colour)
    m.box((-0.45, 0.85, -0.12), (-0.3, 1.4, 0.12), colour)
    m.box((0.3, 0.85, -0.12), (0.45, 1.4, 0.12), colour)
    m.box((-0.15, 1.5, -0.15), (0.15, 1.8, 0.15), (230, 200, 170))
    m.box((-0.12, 1.6, 0.15), (0.12, 1.66, 0.17), (20, 20, 30))  # the visor shows where it looks
    return m


def Spirit(colour, radius, height):
    """A spirit hovering over its origin: a glowing double pyramid with a small core below."""
    m = MESH()
    m.diamond((0.0, 0.4 + height, 0.0), radius, height, colour)
    m.diamond((0.0, 0.25, 0.0), radius * 0.3, 0.15, Shade(colour, 0.7))
    return m


MODELS = {
    "floor.rvm": Floor,
    "crate.rvm": Crate,
    "door.rvm": Door,
    "powerup.rvm": PowerUp,
    "fighter_spy.rvm": lambda: Fighter((200, 60, 60)),
    "fighter_scout.rvm": lambda: Fighter((60, 110, 220)),
    "fighter_warden.rvm": lambda: Fighter((230, 200, 50)),
    "fighter_tinker.rvm": lambda: Fighter((235, 235, 235)),
    "wisp.rvm": lambda: Spirit((120, 230, 240), 0.35, 0.45),
    "shade.rvm": lambda: Spirit((150, 70, 200), 0.5, 0.7),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "content", "data", "art", "models")
    os.makedirs(out, exist_ok=True)
    for name, make in MODELS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(Encode(make()))


if __name__ == "__main__":
    main()

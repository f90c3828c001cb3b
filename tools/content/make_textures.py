#!/usr/bin/env python3
"""Paints the sample content's textures: the rooms' surfaces with their normal maps, the
environment map of the metal parts, the effects' sprites, the characters' skins and the front
end's pictures. Everything is procedural (noise, shapes and a font of a Debian package for the
titles), seeded, so a run gives the same bytes every time.

    python3 tools/content/make_textures.py FONT_TTF OUT_DIR        (OUT_DIR: content/data/art)
"""
import math
import os
import sys

import numpy
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(__file__))
import pngfile  # noqa: E402

FONT = None  # the title font's path, from the command line


# --- building blocks -------------------------------------------------------------------------

def ValueNoise(size, cells, seed):
    """Smooth tileable noise in 0..1: a random grid of cells x cells, cosine-interpolated."""
    rng = numpy.random.RandomState(seed)
    grid = rng.rand(cells, cells)
    t = numpy.arange(size) * cells / size
    i0 = numpy.floor(t).astype(int) % cells
    i1 = (i0 + 1) % cells
    f = (1 - numpy.cos((t - numpy.floor(t)) * math.pi)) / 2
    rows = grid[i0][:, i0] * (1 - f)[None, :] + grid[i0][:, i1] * f[None, :]
    rows1 = grid[i1][:, i0] * (1 - f)[None, :] + grid[i1][:, i1] * f[None, :]
    return rows * (1 - f)[:, None] + rows1 * f[:, None]


def Fractal(size, seed, octaves=5, base=4):
    total, weight, amp = numpy.zeros((size, size)), 0.0, 1.0
    for o in range(octaves):
        total += ValueNoise(size, base << o, seed + o) * amp
        weight += amp
        amp *= 0.5
    return total / weight


def NormalMap(height, strength):
    """A tangent-space normal map (x right, y up the picture, z out; 0..255) of a tileable height."""
    dx = (numpy.roll(height, -1, axis=1) - numpy.roll(height, 1, axis=1)) * strength
    dy = (numpy.roll(height, -1, axis=0) - numpy.roll(height, 1, axis=0)) * strength
    n = numpy.stack([-dx, dy, numpy.ones_like(height)], axis=2)
    n /= numpy.linalg.norm(n, axis=2, keepdims=True)
    return (n * 0.5 + 0.5) * 255


def Colourise(shade, dark, light):
    shade = numpy.clip(shade, 0, 1)[:, :, None]
    return numpy.array(dark)[None, None, :] * (1 - shade) + numpy.array(light)[None, None, :] * shade


def Radial(size, power=2.0):
    y, x = numpy.mgrid[0:size, 0:size]
    c = (size - 1) / 2
    r = numpy.sqrt((x - c) ** 2 + (y - c) ** 2) / c
    return numpy.clip(1 - r, 0, 1) ** power


def Save(out, name, pixels):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pngfile.Write(path, pixels)


def Text(image, xy, text, size, fill, anchor="mm", rim=0):
    font = ImageFont.truetype(FONT, size)
    draw = ImageDraw.Draw(image)
    if rim:
        draw.text(xy, text, font=font, fill=(0, 0, 0, 255), anchor=anchor, stroke_width=rim, stroke_fill=(0, 0, 0, 255))
    draw.text(xy, text, font=font, fill=fill, anchor=anchor)


# --- the rooms -------------------------------------------------------------------------------

def Flagstones(out):
    """The floor: worn flagstones 4 by 4 to the picture, with mortar joints sunk between them."""
    size, stones = 512, 4
    grain = Fractal(size, 11)
    y, x = numpy.mgrid[0:size, 0:size]
    cell = size // stones
    # Every second row of stones is shifted by half a stone, as laid.
    row = y // cell
    xs = (x + (row % 2) * cell // 2) % size
    fx, fy = (xs % cell) / cell, (y % cell) / cell
    edge = numpy.minimum(numpy.minimum(fx, 1 - fx), numpy.minimum(fy, 1 - fy))
    joint = numpy.clip(edge * 24, 0, 1)  # 0 in the joint, 1 on the stone
    stone_id = (xs // cell) + stones * row
    tint = numpy.random.RandomState(3).rand(stones * stones)[stone_id % (stones * stones)]
    shade = 0.55 + 0.25 * grain + 0.15 * tint
    colour = Colourise(shade * (0.35 + 0.65 * joint), (40, 38, 36), (176, 168, 150))
    Save(out, "textures/floor_stone.png", colour)
    Save(out, "textures/floor_stone_n.png", NormalMap(joint * 0.6 + grain * 0.4, 6.0))


def Bricks(out):
    """The walls: dark red bricks in running bond with pale mortar."""
    size = 512
    grain = Fractal(size, 21)
    y, x = numpy.mgrid[0:size, 0:size]
    bh, bw = 32, 96
    row = y // bh
    xs = (x + (row % 2) * bw // 2) % size
    fx, fy = (xs % bw) / bw, (y % bh) / bh
    edge = numpy.minimum(numpy.minimum(fx * bw, (1 - fx) * bw), numpy.minimum(fy * bh, (1 - fy) * bh))
    brick = numpy.clip((edge - 1.5) / 2.0, 0, 1)
    brick_id = (xs // bw) + 16 * row
    tint = numpy.random.RandomState(5).rand(4096)[brick_id % 4096]
    body = Colourise(0.35 + 0.35 * grain + 0.3 * tint, (70, 28, 22), (168, 84, 58))
    mortar = Colourise(grain, (120, 116, 104), (170, 164, 150))
    colour = body * brick[:, :, None] + mortar * (1 - brick[:, :, None])
    Save(out, "textures/wall_brick.png", colour)
    Save(out, "textures/wall_brick_n.png", NormalMap(brick * 0.7 + grain * 0.3, 5.0))


def Planks(out):
    """The crates: planks of stained wood across the picture, with a darker frame round it."""
    size = 256
    y, x = numpy.mgrid[0:size, 0:size]
    rings = numpy.sin((y / size * 40 + Fractal(size, 31, 4, 2) * 6) * math.pi) * 0.5 + 0.5
    plank = (y % 64) / 64
    gap = numpy.clip(numpy.minimum(plank, 1 - plank) * 64 / 2, 0, 1)
    frame = numpy.clip(numpy.minimum(numpy.minimum(x, size - 1 - x), numpy.minimum(y, size - 1 - y)) / 3 - 6, 0, 1)
    shade = (0.45 + 0.35 * rings + 0.2 * Fractal(size, 33)) * (0.4 + 0.6 * gap)
    wood = Colourise(shade, (60, 34, 16), (196, 132, 70))
    band = Colourise(Fractal(size, 35), (40, 28, 18), (90, 62, 38))
    colour = wood * frame[:, :, None] + band * (1 - frame[:, :, None])
    Save(out, "textures/crate_wood.png", colour)
    Save(out, "textures/crate_wood_n.png", NormalMap(gap * 0.6 + (1 - frame) * 0.5 + rings * 0.1, 5.0))


def Metal(out):
    """The gate's plate: brushed iron with rivets; its reflection mask keeps the rivets dull."""
    size = 256
    y, x = numpy.mgrid[0:size, 0:size]
    brushed = Fractal(size, 41, 3, 8)[:, :1].repeat(size, axis=1) * 0.5 + Fractal(size, 42) * 0.5
    rivet = numpy.zeros((size, size))
    for cy in (16, size - 16):
        for cx in range(16, size, 56):
            rivet = numpy.maximum(rivet, numpy.clip(1 - numpy.hypot(x - cx, y - cy) / 7, 0, 1))
    colour = Colourise(0.35 + 0.4 * brushed + 0.25 * rivet, (44, 50, 60), (150, 160, 172))
    Save(out, "textures/gate_metal.png", colour)
    Save(out, "textures/gate_metal_n.png", NormalMap(rivet * 1.0 + brushed * 0.1, 8.0))
    mask = (0.75 - 0.6 * rivet) * 255
    Save(out, "textures/gate_metal_mask.png", numpy.stack([mask] * 3, axis=2))


def Environment(out):
    """A reflection map: a night harbour sky above, warm lamps along the horizon, dark water below."""
    w, h = 256, 256
    y, x = numpy.mgrid[0:h, 0:w]
    v = y / (h - 1)
    sky = Colourise(1 - v * 1.6, (20, 30, 60), (90, 120, 170))
    water = Colourise((v - 0.55) * 2, (30, 40, 50), (8, 12, 18))
    colour = numpy.where((v < 0.55)[:, :, None], sky, water)
    for lx in range(20, w, 44):
        glow = numpy.clip(1 - numpy.hypot(x - lx, (y - 0.55 * h) * 2) / 18, 0, 1) ** 2
        colour += glow[:, :, None] * numpy.array([255, 190, 100])
    Save(out, "textures/env_harbour.png", numpy.clip(colour, 0, 255))


def FloorLight(out):
    """The rooms' floor light map (multiplied in twice, so 128 leaves the surface as it is): the
    corners and the foot of the walls in shade, a faint warm spill under each room's lamp post (the
    lamp lights its own pool as it draws: baked in as well, the pool would burn out to white)."""
    size = 256
    y, x = numpy.mgrid[0:size, 0:size]
    wx = x / (size - 1) * 24 - 12          # the floor's x, from the west wall to the east wall
    wz = 10 - y / (size - 1) * 20          # its z, from the back wall to the front
    to_wall = numpy.minimum(numpy.minimum(wx + 12, 12 - wx), 10 - wz)
    occlusion = 0.55 + 0.45 * numpy.clip(to_wall / 2.5, 0, 1) ** 0.7
    pool = numpy.exp(-((wx + 6) ** 2 + (wz - 5) ** 2) / 18.0)
    light = 0.42 * occlusion + 0.06 * pool
    colour = numpy.stack([light * (1 + 0.25 * pool), light * (1 + 0.1 * pool), light * (1 - 0.1 * pool)], axis=2)
    Save(out, "textures/floor_light.png", numpy.clip(colour, 0, 1) * 255)


# --- the characters --------------------------------------------------------------------------

# The fighters' colours, in the order of the player slots they play (the game configuration's
# characters): white, red, blue and yellow, as the HUD marks the slots.
FIGHTERS = {"tinker": (225, 225, 225), "spy": (200, 60, 60), "scout": (60, 110, 220), "warden": (230, 200, 50)}


def Skins(out):
    """A fighter's suit: its colour with stitched panels and a belt line; the spirits' glowing veil."""
    size = 128
    grain = Fractal(size, 51, 4, 4)
    y, x = numpy.mgrid[0:size, 0:size]
    seams = ((x % 32 < 2) | (y % 32 < 2)).astype(float)
    for name, colour in FIGHTERS.items():
        dark = tuple(c * 0.35 for c in colour)
        suit = Colourise(0.6 + 0.4 * grain - 0.3 * seams, dark, colour)
        Save(out, "textures/fighter_%s.png" % name, suit)
    Save(out, "textures/fighter_n.png", NormalMap(grain * 0.5 - seams * 0.5, 3.0))
    for name, (a, b) in {"wisp": ((20, 90, 110), (170, 250, 255)), "shade": ((40, 10, 70), (200, 120, 255))}.items():
        swirl = Fractal(size, 61 if name == "wisp" else 62, 4, 2)
        veil = Colourise(swirl * 0.8 + 0.2 * numpy.sin(y / size * math.pi * 6) ** 2, a, b)
        alpha = 150 + 105 * swirl
        Save(out, "textures/spirit_%s.png" % name, numpy.concatenate([veil, alpha[:, :, None]], axis=2))


# --- the effects -----------------------------------------------------------------------------

def Sprites(out):
    """White shapes in the alpha channel; the effects tint them."""
    white = lambda a: numpy.concatenate([numpy.full(a.shape + (3,), 255.0), a[:, :, None] * 255], axis=2)
    Save(out, "fx/glow.png", white(Radial(64, 2.2)))
    spark = Radial(64, 6.0)
    y, x = numpy.mgrid[0:64, 0:64]
    star = numpy.clip(1 - numpy.minimum(abs(x - 31.5), abs(y - 31.5)) / 2.5, 0, 1) * Radial(64, 1.0)
    Save(out, "fx/spark.png", white(numpy.clip(spark + star, 0, 1)))
    smoke = Radial(64, 1.2) * (0.5 + 0.5 * Fractal(64, 71, 3, 4))
    Save(out, "fx/smoke.png", white(smoke))
    r = numpy.hypot(x - 31.5, y - 31.5) / 31.5
    ring = numpy.clip(1 - abs(r - 0.8) / 0.12, 0, 1) ** 1.5
    Save(out, "fx/ring.png", white(ring))
    # The trail: bright along its middle, fading to both edges and towards its tail (v).
    v, u = numpy.mgrid[0:64, 0:32]
    trail = numpy.clip(1 - abs(u - 15.5) / 15.5, 0, 1) ** 1.5 * (1 - v / 63)
    Save(out, "fx/trail.png", white(trail))
    # The beam: a hot core in a wide soft sheath, along u; tiles along the beam.
    v, u = numpy.mgrid[0:32, 0:128]
    core = numpy.clip(1 - abs(v - 15.5) / 4, 0, 1)
    sheath = numpy.clip(1 - abs(v - 15.5) / 15.5, 0, 1) ** 2 * (0.6 + 0.4 * ValueNoise(128, 8, 81)[:32, :])
    beam = numpy.stack([120 + 135 * core, 200 + 55 * core, 255 + 0 * core], axis=2)
    Save(out, "fx/beam.png", numpy.concatenate([beam, numpy.clip(core + sheath, 0, 1)[:, :, None] * 255], axis=2))
    # The spot light's projector: a round pool of light, even in the middle and fading softly to
    # black well inside the square, so the projector's frustum never shows its edges.
    y, x = numpy.mgrid[0:128, 0:128]
    r = numpy.hypot(x - 63.5, y - 63.5) / 63.5
    edge = numpy.clip((0.95 - r) / 0.45, 0, 1)
    pool = (edge * edge * (3 - 2 * edge)) * (1 - 0.15 * r * r)
    Save(out, "fx/spot.png", numpy.stack([pool * 255] * 3, axis=2))
    # The scorch a hit leaves: a dark blot with ragged edges.
    blot = numpy.clip(Radial(128, 0.8) * 1.6 - 0.4 * Fractal(128, 91, 4, 4), 0, 1)
    Save(out, "fx/scorch.png", numpy.concatenate([numpy.full((128, 128, 3), 16.0), blot[:, :, None] * 230], axis=2))


# --- the front end ---------------------------------------------------------------------------

def HarbourNight(w, h, seed):
    """A night harbour: sky with stars and a moon, a far shore with lamps, water, reeds in front."""
    y, x = numpy.mgrid[0:h, 0:w]
    v = y / h
    colour = Colourise(1 - v * 1.5, (16, 20, 44), (64, 86, 140))
    rng = numpy.random.RandomState(seed)
    for sx, sy, b in zip(rng.randint(0, w, 160), rng.randint(0, int(h * 0.55), 160), rng.rand(160)):
        colour[sy, sx] = colour[sy, sx] * 0.3 + 255 * (0.4 + 0.6 * b) * 0.7
    moon = numpy.clip(1 - numpy.hypot(x - w * 0.78, y - h * 0.2) / (h * 0.07), 0, 1)
    halo = numpy.clip(1 - numpy.hypot(x - w * 0.78, y - h * 0.2) / (h * 0.3), 0, 1) ** 3
    colour += (numpy.clip(moon * 8, 0, 1) * 200)[:, :, None] * numpy.array([1.0, 0.98, 0.85]) + (halo * 50)[:, :, None]
    shore = h * (0.6 + 0.03 * ValueNoise(w, 16, seed + 1)[0][x] )
    colour = numpy.where((y > shore)[:, :, None], Colourise((y - shore) / h * 3, (14, 16, 26), (4, 6, 10)), colour)
    for lx in range(int(w * 0.05), w, int(w * 0.09)):
        ly = h * 0.6 - 6
        glow = numpy.clip(1 - numpy.hypot(x - lx, y - ly) / 14, 0, 1) ** 2
        refl = numpy.clip(1 - abs(x - lx) / 4, 0, 1) * numpy.clip(1 - (y - ly) / (h * 0.35), 0, 1) * (y > ly) * \
            (0.5 + 0.5 * numpy.sin(y * 0.9))
        colour += (glow * 255 + refl * 90)[:, :, None] * numpy.array([1.0, 0.75, 0.4])
    # Reeds: dark stalks with heads, swaying as they go along.
    img = Image.fromarray(numpy.clip(colour, 0, 255).astype(numpy.uint8), "RGB")
    draw = ImageDraw.Draw(img)
    for i in range(90):
        bx = rng.randint(0, w)
        top = h * (0.62 + 0.25 * rng.rand())
        lean = (rng.rand() - 0.5) * 40
        draw.line([(bx, h), (bx + lean, top)], fill=(8, 12, 10), width=max(1, w // 400))
        draw.ellipse([bx + lean - 3, top - 14, bx + lean + 3, top + 4], fill=(18, 16, 10))
    return numpy.asarray(img, dtype=numpy.float64)


def Panel(w, h, radius, fill, border, alpha):
    img = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    draw = ImageDraw.Draw(img)
    draw.rounded_rectangle([1, 1, w - 2, h - 2], radius=radius, fill=fill + (alpha,), outline=border + (255,), width=3)
    a = numpy.asarray(img, dtype=numpy.float64)
    # A soft light along the top edge.
    shine = numpy.clip(1 - numpy.arange(h) / (h * 0.5), 0, 1)[:, None] * 40
    a[:, :, :3] = numpy.clip(a[:, :, :3] + shine[:, :, None], 0, 255)
    return a


def FrontEnd(out):
    title = HarbourNight(1024, 512, 101)
    img = Image.fromarray(numpy.clip(title, 0, 255).astype(numpy.uint8), "RGB").convert("RGBA")
    Text(img, (512, 130), "BRINDLECOURT", 96, (240, 214, 150, 255), rim=4)
    Text(img, (512, 210), "Harbour of Reeds", 44, (200, 220, 240, 255), rim=3)
    Save(out, "menus/title.png", numpy.asarray(img))
    Save(out, "menus/background.png", HarbourNight(1024, 512, 102) * 0.55)
    Save(out, "menus/button.png", Panel(256, 64, 14, (30, 46, 80), (120, 150, 200), 230))
    Save(out, "menus/button_over.png", Panel(256, 64, 14, (190, 120, 30), (255, 220, 140), 245))
    Save(out, "menus/panel.png", Panel(256, 256, 24, (10, 16, 30), (90, 110, 150), 200))
    # The level's picture for the level choice: the first room seen from above.
    floor = Image.open(os.path.join(out, "textures/floor_stone.png")).convert("RGB").resize((256, 128))
    thumb = numpy.asarray(floor, dtype=numpy.float64) * 0.8
    thumb[:10] = thumb[-10:] = thumb[:, :10] = thumb[:, -10:] = numpy.array([120, 50, 40])
    img = Image.fromarray(thumb.astype(numpy.uint8), "RGB")
    draw = ImageDraw.Draw(img)
    for i, colour in enumerate(FIGHTERS.values()):
        draw.ellipse([70 + 36 * i, 92, 86 + 36 * i, 108], fill=colour, outline=(0, 0, 0))
    for cx, cy in ((80, 44), (150, 36), (190, 60)):
        draw.polygon([(cx, cy - 12), (cx + 9, cy), (cx, cy + 12), (cx - 9, cy)], fill=(140, 230, 240), outline=(20, 60, 70))
    Save(out, "menus/level_demo.png", numpy.asarray(img))
    # The loading screen and its bar; its word is a label, in the player's language.
    load = HarbourNight(1024, 512, 103) * 0.7
    img = Image.fromarray(numpy.clip(load, 0, 255).astype(numpy.uint8), "RGB").convert("RGBA")
    Save(out, "menus/loading.png", numpy.asarray(img))
    bar = Panel(256, 32, 10, (16, 20, 30), (150, 160, 180), 220)
    Save(out, "menus/bar_back.png", bar)
    fill = numpy.zeros((32, 256, 4))
    fill[:, :, 0], fill[:, :, 1], fill[:, :, 2] = 250, 180 + 60 * numpy.linspace(0, 1, 32)[:, None], 60
    fill[:, :, 3] = 255
    Save(out, "menus/bar_fill.png", fill)
    # The menus' pointer: an arrow with its tip in the top left corner, light with a dark rim so it
    # shows on the night sky and on the orange of a lit button alike.
    img = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
    arrow = [(2, 2), (2, 50), (14, 38), (24, 60), (32, 56), (22, 35), (40, 35)]
    ImageDraw.Draw(img).polygon(arrow, fill=(250, 246, 232, 255), outline=(10, 12, 20, 255), width=3)
    Save(out, "menus/pointer.png", numpy.asarray(img))
    # The portraits of the HUD: each fighter's colour in a round frame.
    for name, colour in FIGHTERS.items():
        y, x = numpy.mgrid[0:64, 0:64]
        r = numpy.hypot(x - 31.5, y - 31.5)
        face = Colourise(1 - y / 64, tuple(c * 0.4 for c in colour), colour)
        ring = ((r > 26) & (r < 31)).astype(float)[:, :, None]
        pic = face * (1 - ring) + 240 * ring
        alpha = (r < 31).astype(float) * 255
        Save(out, "hud/portrait_%s.png" % name, numpy.concatenate([pic, alpha[:, :, None]], axis=2))
    # The splash: the engine's mark and the bar its text runs on.
    y, x = numpy.mgrid[0:64, 0:64]
    r = numpy.hypot(x - 31.5, y - 31.5)
    mark = numpy.zeros((64, 64, 4))
    mark[:, :, :3] = Colourise(numpy.clip((x + y) / 126, 0, 1), (240, 160, 40), (250, 230, 140))
    mark[:, :, 3] = (numpy.clip(30 - r, 0, 1) - numpy.clip(18 - r, 0, 1) * 0.8) * 255
    Save(out, "init/logo.png", mark)
    img = Image.new("RGBA", (256, 64), (0, 0, 0, 0))
    ImageDraw.Draw(img).rounded_rectangle([0, 8, 255, 55], radius=20, fill=(20, 26, 44, 220))
    Save(out, "init/text_back.png", numpy.asarray(img))
    img = Image.new("RGBA", (256, 64), (0, 0, 0, 0))
    Text(img, (128, 32), "VOSSIK", 36, (250, 220, 150, 255))
    Save(out, "init/text_front.png", numpy.asarray(img))


def main():
    global FONT
    if len(sys.argv) != 3:
        sys.exit("usage: make_textures.py FONT_TTF OUT_DIR")
    FONT, out = sys.argv[1], sys.argv[2]
    for make in (Flagstones, Bricks, Planks, Metal, Environment, FloorLight, Skins, Sprites, FrontEnd):
        make(out)


if __name__ == "__main__":
    main()

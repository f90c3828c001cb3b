#!/usr/bin/env python3
"""Measures of the demo's frames and sound for app_demo_gl_process_tests, one "key value..." line
each, so the test states its thresholds and reads plain numbers.

    demo_measures.py frames FLOOR_TEXTURE_PNG PNG...
        each frame's measures follow a line "frame PNG":
        size:               width and height
        gold, green, clear: shares of the frame in the title's gold, the HUD's life-bar green and
                            the clear colour
        void:               pixels of the clear colour in patches, where nothing was drawn
        colours:            distinct colours
        cells:              median luminance of 4 x 4 cells over the middle band of the frame
        unlit:              mean luminance of the floor's texture as the file holds it
        orange:             share of the frame in the bolts' orange glow (particles)
        shadow:             for each fighter seen, the floor's mean luminance in the sector down
                            and to the left of its feet (where the moon's shadow falls on the
                            screen) over that in the mirrored sector down and to the right
        glow:               the floor's luminance 3 to 8 pixels out of the beams in the play area
                            over that 24 to 34 pixels out, stretch by stretch (Glow); nothing
                            when no beam shows
        wood:               share of the frame in crate wood, below the far wall
        names:              the HUD's four names (top left, top right, bottom left, bottom right):
                            each one's contrast ratio (relative luminances, as for text on the web:
                            the white of its letters, plus 0.05, over the light that lies beside
                            them, plus 0.05: the 90th percentile of the other pixels of the text's
                            line), then each one's height in pixels (rows of white letters); 0
                            where no name shows
    demo_measures.py events DIR
        the frames scripts/demo.sh kept in DIR (NAME: the file's name without ".png"), those of
        milestones measured by their event; one line per measure:
        names NAME C1 C2 C3 C4 H1 H2 H3 H4: as for frames, for every frame
        white NAME SHARE:    share of the frame in wide areas of pure white (what stays of the
                             pure white pixels after an opening of two pixels, which takes thin
                             beams and grout lines away) away from beams, for every frame
        green NAME SHARE:    share of the frame in the HUD's life-bar green (play shows it), for
                             every frame
        bars NAME A B C D:   green share of the HUD's four life bars (top left, top right, bottom
                             left, bottom right; -1 where no bar shows) and then the number of bars
                             of that look in the play area (a fighter's revive bar)
        trail NAME N:        the pixels the trap's trail has tinted blue since the frame of the
                             milestone itself (the one kept at +0), each compared with itself
                             there, in the densest square of 6 % of the width, as a share of it
        burst NAME N:        the same of the capture's violet and near white (its ring and sparks),
                             over the whole height
        crate NAME W B:      the same of crate wood (its pieces flown apart), in a square of 10 %,
                             then of near-black patches (pieces drawn black) in a square near it
        menu NAME G N:       shares of the frame in the title's gold and the HUD's life-bar green
        panel NAME P G R T:  share of the frame's middle in the score panel's slate, share of
                             the frame in the title's gold, the share of the panel's rank bar
                             that its gold fill covers, and the white text pixels in the rows of
                             the pointer at rest beside it (BesideThePointer)
        gate NAME G:         share of the frame in the largest patch of the night sky's deep blue
                             that the gate's iron reflects
    demo_measures.py suits PNG_A PNG_B [PNG_A PNG_B ...]
        suits:              for each pair, shares of the frame in the fighters' suit colours in A, in
                            B, and in one but not the other
    demo_measures.py wav WAV
        seconds, peaks:     length, distinct spectral peaks (10 Hz bins) of half-second windows
        repeat:             highest correlation of a half-second window with the one 0.3 to 1.2 s later
"""
import sys
import wave

import math

import numpy
from PIL import Image
from scipy import ndimage


def Rgb(path):
    return numpy.asarray(Image.open(path).convert("RGB"), dtype=numpy.float64)


def Luminance(a):
    return 0.299 * a[:, :, 0] + 0.587 * a[:, :, 1] + 0.114 * a[:, :, 2]


def Share(a, colour, tolerance):
    return float((numpy.abs(a - numpy.array(colour)).max(axis=2) <= tolerance).mean())


def Frame(path, floor):
    a = Rgb(path)
    h, w, _ = a.shape
    print("size %d %d" % (w, h))
    print("gold %.5f" % Share(a, (240, 214, 150), 18))
    print("green %.5f" % Share(a, (40, 190, 70), 10))
    print("clear %.5f" % Share(a, (14, 16, 26), 6))
    # The void where nothing was drawn: the clear colour itself in patches (an opening of one pixel
    # takes away the odd pixel of that colour at a dark text's edge).
    void = ndimage.binary_opening(numpy.abs(a - numpy.array((14, 16, 26))).max(axis=2) <= 2)
    print("void %d" % int(void.sum()))
    packed = (a[:, :, 0].astype(numpy.int64) << 16) | (a[:, :, 1].astype(numpy.int64) << 8) | a[:, :, 2].astype(numpy.int64)
    print("colours %d" % len(numpy.unique(packed)))
    band = Luminance(a)[int(h * 0.2):int(h * 0.85)]
    cells = []
    for r in range(4):
        for c in range(4):
            cell = band[r * band.shape[0] // 4:(r + 1) * band.shape[0] // 4, c * w // 4:(c + 1) * w // 4]
            cells.append(float(numpy.median(cell)))
    print("cells " + " ".join("%.1f" % v for v in cells))
    print("unlit %.1f" % float(Luminance(Rgb(floor)).mean()))
    orange = (a[:, :, 0] > 225) & (a[:, :, 1] > 130) & (a[:, :, 1] < 235) & (a[:, :, 2] < 170) & \
        (a[:, :, 0] - a[:, :, 2] > 90)
    print("orange %.6f" % float(orange.mean()))
    print("shadow " + " ".join("%.3f" % r for r in Shadows(a)))
    glow = Glow(a)
    if glow is not None:
        print("glow %.4f" % glow)
    wood = Wood(a)
    wood[:int(h * 0.12)] = False
    print("wood %.5f" % float(wood.mean()))
    print("names " + NamesLine(a))


def RelativeLuminance(a):
    c = a / 255.0
    c = numpy.where(c <= 0.03928, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    return 0.2126 * c[:, :, 0] + 0.7152 * c[:, :, 1] + 0.0722 * c[:, :, 2]


def GuiPlace(w, h, gx, gy):
    """The pixel of a point of the interface (its units: the height of the 16:9 view it draws in,
    x stretched by 4/3), and that height."""
    n = h // 9 if w * 9 > h * 16 else w // 16
    view_w, view_h = 16 * n, 9 * n
    x = (w - view_w) / 2.0 + view_w / 2.0 + gx * view_h * 4.0 / 3.0
    y = (h - view_h) / 2.0 + view_h / 2.0 + gy * view_h
    return int(x + 0.5), int(y + 0.5), view_h


def Names(a):
    """(contrast, height) of the HUD's four names. Its groups stand at (+-0.4, +-0.4), each name at
    its group's middle; the letters are white (neutral, every channel 225 or more), which the warm
    lamp-lit floor is not."""
    h, w, _ = a.shape
    out = []
    for gx, gy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        cx, cy, unit = GuiPlace(w, h, gx, gy)
        hw, hh = int(0.08 * unit * 4.0 / 3.0), int(0.022 * unit)
        box = a[max(cy - hh, 0):cy + hh + 1, max(cx - hw, 0):cx + hw + 1]
        low = box.min(axis=2)
        white = (low >= 225) & (box.max(axis=2) - low <= 20)
        rows = numpy.nonzero(white.sum(axis=1) >= 2)[0]
        cols = numpy.nonzero(white.any(axis=0))[0]
        if len(rows) == 0:
            out.append((0.0, 0))
            continue
        r0, r1, c0, c1 = rows.min(), rows.max(), cols.min(), cols.max()
        line = (slice(max(r0 - 1, 0), r1 + 2), slice(max(c0 - 3, 0), c1 + 4))
        letters = white[line]
        # The letters' soft edges (one pixel) are neither letter nor what lies beside it. A fallen
        # fighter's revive bar is drawn over the HUD: near the view's corner its green fill may
        # cross a name, and what lies beside the letters there is the bar, not the floor.
        beside = ~ndimage.binary_dilation(letters, iterations=1) & ~BarGreen(box[line])
        lum = RelativeLuminance(box[line])
        if not beside.any():
            out.append((0.0, 0))
            continue
        text = float(numpy.median(lum[letters]))
        back = float(numpy.percentile(lum[beside], 90))
        out.append(((text + 0.05) / (back + 0.05), int(r1 - r0 + 1)))
    return out


def NamesLine(a):
    names = Names(a)
    return " ".join("%.2f" % c for c, _ in names) + " " + " ".join("%d" % n for _, n in names)


def FighterMask(a):
    """The coloured fighters as the lights leave them: saturated blue, red or olive."""
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    high = numpy.maximum(numpy.maximum(r, g), b)
    low = numpy.minimum(numpy.minimum(r, g), b)
    saturation = (high - low) / numpy.maximum(high, 1)
    blue = (b > r + 20) & (b > g + 12) & (saturation > 0.45)
    red = (r > g + 25) & (r > b + 20) & (saturation > 0.55)
    olive = (numpy.minimum(r, g) > b + 25) & (numpy.abs(r - g) < 40) & (b < 0.45 * numpy.minimum(r, g))
    return (blue | red | olive) & (high > 25) & (high < 235)


def Sector(lum, skip, x, y, degrees, h):
    """Mean luminance of the strips from a quarter to a whole fighter's height out of (x, y) in
    the given screen directions, each 0.3 heights wide, without the pixels to skip."""
    height, width = lum.shape
    values = []
    for d in degrees:
        dx, dy = math.cos(math.radians(d)), math.sin(math.radians(d))
        for t in numpy.arange(0.25 * h, 1.0 * h, 0.5):
            for s in numpy.arange(-0.15 * h, 0.15 * h + 0.01, 0.5):
                u, v = int(round(x + dx * t + dy * s)), int(round(y + dy * t - dx * s))
                if 0 <= u < width and 0 <= v < height and not skip[v, u]:
                    values.append(lum[v, u])
    return float(numpy.mean(values)) if len(values) > 20 else None


def Shadows(a):
    # The HUD's icons at the top are coloured too; fighters stand below it.
    lum = Luminance(a)
    fighters = FighterMask(a)
    fighters[:int(a.shape[0] * 0.2)] = False
    skip = ndimage.binary_dilation(fighters, iterations=2) | (lum > 235)
    labels, count = ndimage.label(ndimage.binary_closing(fighters, iterations=2))
    ratios = []
    for i in range(1, count + 1):
        ys, xs = numpy.nonzero(labels == i)
        h = ys.max() - ys.min() + 1
        if len(ys) < 15 or h < 8:
            continue
        feet = ys >= ys.max() - 2
        x, y = float(xs[feet].mean()), float(ys.max())
        shadow = Sector(lum, skip, x, y, (120, 135, 150), h)
        mirror = Sector(lum, skip, x, y, (60, 45, 30), h)
        if shadow and mirror and mirror > 5:
            ratios.append(shadow / mirror)
    return ratios


def Glow(a):
    """How much brighter the floor is 3 to 8 pixels out of a beam than 24 to 34 pixels out, along
    the same stretch of beam: the nearest beam pixel of each ring pixel picks its stretch (a
    16-pixel cell), each stretch gives the median of its near ring over that of its far ring, and
    the frame the median of its stretches. Only the floor counts (grey, neither a fighter, a crate
    nor a lamp's hot spot and the 10 pixels around it), so a fighter across the near ring or a hot
    spot in the far one does not decide a stretch. Nothing when no beam shows or fewer than three
    stretches have floor in both rings."""
    lum = Luminance(a)
    h, w, _ = a.shape
    bright = a.min(axis=2) > 235
    bright[:int(h * 0.2)] = False
    bright[int(h * 0.85):] = False
    # Where the bloom burns the floor around a beam white, that white belongs to the beam (it
    # spreads along it, still filling little of its extent). A lamp's hot spot is a compact patch.
    beams = Curves(bright, sparse=True)
    if beams.sum() < 60:
        return None
    spots = ndimage.binary_opening(bright & ~beams, iterations=2)
    floor = Greyish(a) & ~bright & ~ndimage.binary_dilation(spots, iterations=10)
    floor &= ~ndimage.binary_dilation(FighterMask(a) | Wood(a), iterations=2)
    floor[:int(h * 0.2)] = False
    floor[int(h * 0.85):] = False
    distance, (iy, ix) = ndimage.distance_transform_edt(~beams, return_indices=True)
    stretch = (iy // 16) * w + ix // 16
    near = (distance >= 3) & (distance < 8) & floor
    far = (distance >= 24) & (distance < 34) & floor
    ratios = []
    for k in numpy.unique(stretch[near]):
        n, f = lum[near & (stretch == k)], lum[far & (stretch == k)]
        if len(n) >= 8 and len(f) >= 16:
            ratios.append(float(numpy.median(n)) / max(float(numpy.median(f)), 1.0))
    return float(numpy.median(ratios)) if len(ratios) >= 3 else None


def Greyish(a):
    # The stone floor, lit or in shadow: little colour for its light.
    high, low = a.max(axis=2), a.min(axis=2)
    return (high - low <= 0.3 * high + 6) & (high >= 30)


def Beams(a):
    """The beams' near-white pixels. A beam is a near-white curve that runs far (a tenth of the
    width and more; grout lines are short), thin or, where its glow burns it white, still filling
    little of its extent."""
    bright = a.min(axis=2) > 235
    thin = bright & ~ndimage.binary_opening(bright, iterations=2)
    return Curves(thin, sparse=False) | Curves(bright, sparse=True)


def Curves(mask, sparse):
    """The components of the mask that run a tenth of its width and more, and if `sparse`, fill
    little of their extent (a curve, not a patch)."""
    w = mask.shape[1]
    out = numpy.zeros_like(mask)
    for n, box, ys, xs in Components(mask, int(w * 0.03)):
        extent = max(xs.max() - xs.min(), ys.max() - ys.min()) + 1
        if extent >= 0.1 * w and (not sparse or n <= 0.35 * extent * extent):
            out[ys, xs] = True
    return out


def ThickWhite(a):
    """Pure white in areas wider than a beam's core or a grout line, away from beams (Beams) and
    what they hit: their glow and the sparks where a beam holds a spirit burn white by design, so
    everything within 6 % of the width of a beam is left out. A white disc over the floor fills its
    extent and stays."""
    w = a.shape[1]
    thick = ndimage.binary_opening(a.min(axis=2) >= 254, iterations=2)
    near = ndimage.binary_dilation(Beams(a), iterations=max(int(w * 0.1), 1))
    return float((thick & ~near).mean())


def Components(mask, least):
    """(pixel count, slice, ys, xs) of each 8-connected component of at least `least` pixels."""
    labels, count = ndimage.label(mask, structure=numpy.ones((3, 3)))
    out = []
    for i, box in enumerate(ndimage.find_objects(labels)):
        ys, xs = numpy.nonzero(labels[box] == i + 1)
        if len(ys) >= least:
            out.append((len(ys), box, ys + box[0].start, xs + box[1].start))
    return out


def BarGreen(a):
    # The fill of the HUD's life bars and of the revive bars over fallen fighters.
    return numpy.abs(a - numpy.array((40, 190, 69))).max(axis=2) <= 14


def Bars(a):
    h, w, _ = a.shape
    green = BarGreen(a)
    grey = numpy.abs(a - numpy.array((95, 95, 95))).max(axis=2) <= 6
    hud = [-1.0] * 4
    revive = 0
    for n, box, ys, xs in Components(green | grey, 20):
        bw, bh = xs.max() - xs.min() + 1, ys.max() - ys.min() + 1
        if bw < 0.05 * w or bh < 0.01 * h or bh > 0.05 * h:
            continue
        share = float(green[ys, xs].mean())
        cy, cx = ys.mean() / h, xs.mean() / w
        if cy < 0.25 or cy > 0.85:
            hud[(2 if cy > 0.5 else 0) + (1 if cx > 0.5 else 0)] = share
        else:
            revive += 1
    return hud, revive


def TrailTint(before, after):
    """Pixels the trap's trail has tinted since `before`, the same pixel compared. The trail is its
    blue (40, 170, 255) blended at under half strength: over a lamp-lit floor it is a pale tint,
    little bluer than the floor, but at each pixel it turns the floor from red to green and blue and
    from green to blue, and keeps most of its light, never raising red. The cyan spirits (blue no
    higher than green), a blue suit (dark, or in a beam's glow red raised), the violet of bursts
    and snares (red above green), the gate's dim sky and what the camera's move brings in (warm
    over warm) do not turn so; what was bluish within three pixels before only moved."""
    d = after - before
    r, g, b = d[:, :, 0], d[:, :, 1], d[:, :, 2]
    turned = (b - r >= 40) & (b - g >= 15) & (g - r >= 15) & (r <= 0)
    kept = Luminance(after) >= 0.7 * Luminance(before)
    return turned & kept & Bluish(after) & ~ndimage.binary_dilation(Bluish(before), iterations=3)


def Bluish(a):
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    return (b >= 120) & (b - r >= 10) & (b - g >= 8) & (g - r >= 15)


def TrailShare(before, after, side=0.06):
    """TrailTint's pixels in their densest square of `side` times the width, as a share of it (the
    whole height: a throw at the far wall trails there)."""
    new = TrailTint(before, after)
    sums = ndimage.uniform_filter(new.astype(numpy.float64), size=max(int(new.shape[1] * side), 4))
    return float(sums.max())


def Newness(mask, before, after, side, top=0.12):
    """Pixels of the mask that are new since `before` (none of its pixels within three there, so
    what only moved a little does not count), as a share of the densest square of `side` times the
    width below the `top` share of the height (the far wall's bricks pass for crate wood). A HUD
    name and its bar hide what lies under them (a burst by the wall at the view's top edge): the
    share is of the square's pixels in view, in squares at least half in view."""
    new = mask(after) & ~ndimage.binary_dilation(mask(before), iterations=3)
    h, w = new.shape
    # The HUD's pixels stay as they were; the floor around a name changes under a burst.
    hidden = HudCover(h, w) & (numpy.abs(after - before).max(axis=2) <= 2)
    size = max(int(w * side), 4)
    sums = ndimage.uniform_filter((new & ~hidden).astype(numpy.float64), size=size)
    shown = ndimage.uniform_filter((~hidden).astype(numpy.float64), size=size)
    share = numpy.where(shown >= 0.5, sums / numpy.maximum(shown, 1e-9), 0.0)
    share[:int(h * top)] = 0
    return float(share.max())


def HudCover(h, w):
    """Where the HUD's groups draw their names and life bars: from a little above each name to a
    little below its bar (0.06 below the name), 0.26 wide, in the interface's units."""
    cover = numpy.zeros((h, w), dtype=bool)
    for gx, gy in ((-0.4, -0.4), (0.4, -0.4), (-0.4, 0.4), (0.4, 0.4)):
        cx, cy, unit = GuiPlace(w, h, gx, gy)
        hw = int(0.13 * unit * 4.0 / 3.0 + 0.5)
        cover[max(cy - int(0.03 * unit), 0):cy + int(0.08 * unit) + 1, max(cx - hw, 0):cx + hw + 1] = True
    return cover


def CratePieces(before, after):
    """New crate wood in its densest square (as Newness), and new near black in the densest square
    within a square's side of that one: the pieces' own colour, not a crate's dark side that the
    camera brought into view elsewhere. Black is not looked for over the HUD's bottom row, where
    the other crate's side turned from the lights stands."""
    h, w, _ = after.shape
    side = max(int(w * 0.1), 4)
    top = int(h * 0.12)
    sums = {}
    for name, mask in (("wood", Wood), ("black", Black)):
        new = mask(after) & ~ndimage.binary_dilation(mask(before), iterations=3)
        if name == "black":
            new[int(h * 0.85):] = False
        sums[name] = ndimage.uniform_filter(new.astype(numpy.float64), size=side)
        sums[name][:top] = 0
    y, x = numpy.unravel_index(numpy.argmax(sums["wood"]), sums["wood"].shape)
    near = sums["black"][max(y - side, 0):y + side + 1, max(x - side, 0):x + side + 1]
    return float(sums["wood"].max()), float(near.max())


def Violet(a):
    # The capture's ring and sparks, added over the floor: violet (red and blue high, green below
    # both) or, where they stack and glow, near white.
    r, g, b = (a[:, :, k].astype(numpy.int32) for k in range(3))
    return ((r >= 190) & (b >= 190) & (g <= numpy.minimum(r, b) - 25)) | (numpy.minimum(numpy.minimum(r, g), b) >= 235)


def Wood(a):
    # Opened, so the warm floor's thin grout lines under a lamp fall away.
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    wood = (r >= 45) & (r <= 210) & (r - b >= 0.3 * r) & (r - g >= 0.15 * r) & (g - b >= 0.15 * r)
    return ndimage.binary_opening(wood, iterations=1)


def Black(a):
    # Near black in every channel, in patches at least 7 pixels across (a piece, not a grout line
    # or a fighter's outline) that do not reach the frame's edge (the dark beyond the walls, which
    # moves with the camera). The shadows on the floor keep its light map's light.
    dark = ndimage.binary_opening(a.max(axis=2) <= 32, iterations=3)
    labels, count = ndimage.label(dark)
    edge = numpy.unique(numpy.concatenate([labels[0], labels[-1], labels[:, 0], labels[:, -1]]))
    return dark & ~numpy.isin(labels, edge[edge > 0])


def Panel(a):
    h, w, _ = a.shape
    middle = a[int(h * 0.3):int(h * 0.7), int(w * 0.35):int(w * 0.65)]
    slate = (middle.max(axis=2) <= 90) & (middle[:, :, 2] >= middle[:, :, 0])
    return float(slate.mean()), Share(a, (240, 214, 150), 18), RankFill(a), BesideThePointer(a)


def RankFill(a):
    """The share of the score panel's rank bar (0.44 wide at (0, 0.1) in the interface's units)
    that its gold fill covers, along the bar's middle row."""
    h, w, _ = a.shape
    left, y, unit = GuiPlace(w, h, -0.22, 0.1)
    right = GuiPlace(w, h, 0.22, 0.1)[0]
    row = a[y, left:right + 1]
    gold = (row[:, 0] > 200) & (row[:, 1] > 140) & (row[:, 2] < 120)
    return float(gold.mean())


def BesideThePointer(a):
    """White text pixels in the rows of the pointer at rest (its tip at the display's middle,
    where the X server leaves it; the picture 0.053 down), across the panel beside the pointer's
    own columns: a line of text there runs under the pointer."""
    h, w, _ = a.shape
    x, top, unit = GuiPlace(w, h, 0.0, 0.0)
    bottom = GuiPlace(w, h, 0.0, 0.053)[1]
    left, right = GuiPlace(w, h, -0.3, 0.0)[0], GuiPlace(w, h, 0.3, 0.0)[0]
    band = a[top:bottom + 1, left:right + 1]
    low = band.min(axis=2)
    white = (low >= 200) & (band.max(axis=2) - low <= 30)
    white[:, x - left - 2:GuiPlace(w, h, 0.04, 0.0)[0] - left + 3] = False
    return int(white.sum())


def Gate(a):
    # The gate's iron reflects the harbour's night sky (the reflection map, sphere-mapped): a wide
    # patch of deep blue that no other surface of the rooms shows (a fighter's blue suit is small).
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    sky = (b >= 70) & (b - r >= 35) & (b - g >= 20) & (r <= 0.65 * b)
    parts = Components(sky, 1)
    return max((n for n, box, ys, xs in parts), default=0) / float(sky.size)


def Events(folder):
    import glob
    import os
    frames = {os.path.basename(p)[:-4]: p for p in glob.glob(os.path.join(folder, "*.png"))}
    for name in sorted(frames):
        a = Rgb(frames[name])
        print("white %s %.5f" % (name, ThickWhite(a)))
        print("names %s %s" % (name, NamesLine(a)))
        print("green %s %.5f" % (name, Share(a, (40, 190, 70), 10)))
        milestone, _, occurrence = name.rpartition("_")
        line, _, after = milestone.partition("+")
        before = frames.get(line + "_" + occurrence)
        if line.startswith("fighter_"):
            hud, revive = Bars(a)
            print("bars %s %s %d" % (name, " ".join("%.3f" % v for v in hud), revive))
        elif line == "trap_thrown" and after and before:
            print("trail %s %.4f" % (name, TrailShare(Rgb(before), a)))
        elif line == "capture_burst" and after and before:
            print("burst %s %.4f" % (name, Newness(Violet, Rgb(before), a, 0.06, 0)))
        elif line == "crate_burst" and after and before:
            print("crate %s %.4f %.4f" % (name, *CratePieces(Rgb(before), a)))
        elif line == "main_menu":
            print("menu %s %.5f %.5f" % (name, Share(a, (240, 214, 150), 18), Share(a, (40, 190, 70), 10)))
        elif line == "score":
            print("panel %s %.4f %.5f %.3f %d" % (name, *Panel(a)))
        elif line == "room_2_locked":
            print("gate %s %.5f" % (name, Gate(a)))


def SuitMask(a):
    r, g, b = a[:, :, 0], a[:, :, 1], a[:, :, 2]
    yellow = (r > 110) & (g > 90) & (b < 70) & (r - b > 60) & (g - b > 45)
    red = (r > 110) & (g < 70) & (b < 70) & (r - g > 60)
    blue = (b > 110) & (r < 80) & (g < 120) & (b - r > 60)
    return yellow | red | blue


def Suits(path_a, path_b):
    a, b = SuitMask(Rgb(path_a)), SuitMask(Rgb(path_b))
    print("suits %.6f %.6f %.6f" % (float(a.mean()), float(b.mean()), float((a ^ b).mean())))


def Wav(path):
    w = wave.open(path)
    rate, channels, width, n = w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()
    raw = w.readframes(n)
    if width == 2:
        samples = numpy.frombuffer(raw, dtype="<i2").astype(numpy.float64) / 32768
    elif width == 4:
        samples = numpy.frombuffer(raw, dtype="<f4").astype(numpy.float64)
    else:
        sys.exit("unexpected sample width %d" % width)
    mono = samples.reshape(-1, channels).mean(axis=1)
    print("seconds %.2f" % (len(mono) / rate))
    window = rate // 2
    peaks = set()
    for start in range(0, len(mono) - window, window):
        spectrum = numpy.abs(numpy.fft.rfft(mono[start:start + window] * numpy.hanning(window)))
        if spectrum.max() <= 0:
            continue
        freqs = numpy.fft.rfftfreq(window, 1.0 / rate)
        floor = spectrum.max() * 0.1
        for k in range(2, len(spectrum) - 2):
            if spectrum[k] > floor and spectrum[k] == spectrum[k - 2:k + 3].max():
                peaks.add(int(round(freqs[k] / 10)))
    print("peaks %d" % len(peaks))
    best = 0.0
    span = min(len(mono), 30 * rate)
    for lag in numpy.arange(0.3, 1.2, 0.01):
        shift = int(lag * rate)
        for start in range(0, span - shift - window, window):
            x, y = mono[start:start + window], mono[start + shift:start + shift + window]
            norm = numpy.sqrt((x * x).sum() * (y * y).sum())
            if norm > 1e-9:
                best = max(best, float((x * y).sum() / norm))
    print("repeat %.4f" % best)


def main():
    # One start of the interpreter and numpy for every frame: on a loaded machine each start costs
    # seconds.
    if len(sys.argv) >= 3 and sys.argv[1] == "frames":
        for path in sys.argv[3:]:
            print("frame " + path)
            Frame(path, sys.argv[2])
    elif len(sys.argv) >= 4 and len(sys.argv) % 2 == 0 and sys.argv[1] == "suits":
        for i in range(2, len(sys.argv), 2):
            Suits(sys.argv[i], sys.argv[i + 1])
    elif len(sys.argv) == 3 and sys.argv[1] == "events":
        Events(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "wav":
        Wav(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Renders a TrueType font of a Debian font package into the engine's bitmap-font form: one
texture page (PNG, white glyphs with a dark rim in the alpha channel) and the text ".fnt" file the
font template reads (lineHeight, base, page size, then one "char" line per glyph with its box in
the page, its offsets from the pen and its advance, all in pixels).

The rim (a two-pixel dark border, blurred by one pixel) keeps light text legible over light
pictures; the text colour of a label tints only the glyph itself, since the rim is black.

    python3 tools/content/make_font.py TTF SIZE OUT.png OUT.fnt
"""
import sys

import numpy
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, __import__("os").path.dirname(__file__))
import pngfile  # noqa: E402

PAGE_WIDTH = 512
RIM = 2  # pixels of dark border round every glyph
GAP = 1  # pixels between glyphs in the page, so filtering does not bleed

# Printable ASCII and the Latin-1 letters and signs (the game's languages need the accents).
CODES = list(range(32, 127)) + list(range(161, 256))


def Dilate(alpha, radius):
    out = alpha.copy()
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            if dx * dx + dy * dy > radius * radius + radius:
                continue
            out = numpy.maximum(out, numpy.roll(numpy.roll(alpha, dy, axis=0), dx, axis=1))
    return out


def Blur(a):
    p = numpy.pad(a, 1, mode="edge")
    return (p[:-2, :-2] + 2 * p[:-2, 1:-1] + p[:-2, 2:] + 2 * p[1:-1, :-2] + 4 * p[1:-1, 1:-1] + 2 * p[1:-1, 2:] +
            p[2:, :-2] + 2 * p[2:, 1:-1] + p[2:, 2:]) / 16.0


def RenderGlyph(font, code, ascent, line):
    """The glyph's RGBA cell with its rim, and its offsets (x, y from the line's top) and advance."""
    ch = chr(code)
    x0, y0, x1, y1 = font.getbbox(ch, anchor="la")
    advance = font.getlength(ch)
    if x1 <= x0 or y1 <= y0:
        # A space: a clear box as wide as its advance, since a glyph of width 0 counts as missing.
        return numpy.zeros((1, max(1, int(round(advance))), 4)), 0, 0, advance
    w, h = x1 - x0 + 2 * RIM, y1 - y0 + 2 * RIM
    image = Image.new("L", (w, h), 0)
    ImageDraw.Draw(image).text((RIM - x0, RIM - y0), ch, font=font, fill=255, anchor="la")
    fill = numpy.asarray(image, dtype=numpy.float64) / 255.0
    rim = Blur(Dilate(fill, RIM))
    alpha = numpy.maximum(fill, rim * 0.85)
    cell = numpy.zeros((h, w, 4))
    grey = numpy.where(alpha > 0, fill / numpy.maximum(alpha, 1e-6), 0.0)
    cell[:, :, 0] = cell[:, :, 1] = cell[:, :, 2] = numpy.clip(grey, 0, 1) * 255
    cell[:, :, 3] = alpha * 255
    return cell, x0 - RIM, y0 - RIM, advance


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make_font.py TTF SIZE OUT.png OUT.fnt")
    ttf, size, out_png, out_fnt = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    font = ImageFont.truetype(ttf, size)
    ascent, descent = font.getmetrics()
    line = ascent + descent
    glyphs = [(code,) + RenderGlyph(font, code, ascent, line) for code in CODES]

    # Shelves left to right, top to bottom, in code order.
    placed, x, y, shelf = [], GAP, GAP, 0
    for code, cell, xoff, yoff, advance in glyphs:
        h, w = cell.shape[:2]
        if x + w + GAP > PAGE_WIDTH:
            x, y, shelf = GAP, y + shelf + GAP, 0
        placed.append((code, cell, x, y, xoff, yoff, advance))
        x += w + GAP
        shelf = max(shelf, h)
    height = 1
    while height < y + shelf + GAP:
        height *= 2
    page = numpy.zeros((height, PAGE_WIDTH, 4))
    for code, cell, px, py, *_ in placed:
        h, w = cell.shape[:2]
        page[py:py + h, px:px + w] = cell
    pngfile.Write(out_png, page)

    lines = ['info face="%s" size=%d bold=1 italic=0 charset="" unicode=1 stretchH=100 smooth=1 aa=1 '
             'padding=%d,%d,%d,%d spacing=%d,%d' % (font.getname()[0], size, RIM, RIM, RIM, RIM, GAP, GAP),
             "common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1 packed=0" % (line, ascent, PAGE_WIDTH, height),
             'page id=0 file="%s"' % out_png.rsplit("/", 1)[-1],
             "chars count=%d" % len(placed)]
    for code, cell, px, py, xoff, yoff, advance in placed:
        h, w = cell.shape[:2]
        lines.append("char id=%d x=%d y=%d width=%d height=%d xoffset=%d yoffset=%d xadvance=%d page=0 chnl=15" %
                     (code, px, py, w, h, xoff, yoff, int(round(advance))))
    with open(out_fnt, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the font fixtures of the text tests into the folder given: ".fnt" text files (good and
corrupt) and UTF-16LE glyph lists."""
import os
import sys


def fnt(header="info", padding="2,2,2,2", line_height="32", scale_w="256", scale_h="256", count=None,
        chars=(), eol="\n"):
    lines = [f'{header} face="Test" size=32 bold=0 italic=0 padding={padding} spacing=1,1',
             f'common lineHeight={line_height} base=26 scaleW={scale_w} scaleH={scale_h} pages=1 packed=0',
             'page id=0 file="test_0.png"',
             f'chars count={len(chars) if count is None else count}']
    for c in chars:
        lines.append('char id={} x={} y={} width={} height={} xoffset={} yoffset={} xadvance={} page={}'
                     .format(*c))
    lines.append('kerning first=65 second=66 amount=-1')
    return (eol.join(lines) + eol).encode("ascii")


# id, x, y, width, height, xoffset, yoffset, xadvance, page
GLYPHS = [
    (65, 0, 0, 16, 16, 0, 0, 16, 0),        # overwritten below
    (591, 32, 32, 16, 32, 2, 4, 20, 1),
    (1000, 128, 64, 8, 16, -2, 8, 12, 0),
    (65, 64, 0, 32, 32, 0, 0, 32, 0),
    (95, 0, 224, 16, 4, 0, 28, 16, 0),
]


def glyph_list(lines, bom=True):
    text = "\n".join(lines) + "\n"
    return (b"\xff\xfe" if bom else b"") + text.encode("utf-16-le")


def cut_mid_number(data):
    """The text up to the middle of the number 128 of the last glyph."""
    return data[:data.index(b"x=128") + 4]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {
        "good.fnt": fnt(chars=GLYPHS, eol="\r\n"),
        "common.fnt": fnt(header="common"),
        "lineheight0.fnt": fnt(line_height="0", chars=GLYPHS[:2]),
        "scalew0.fnt": fnt(scale_w="0", chars=GLYPHS[:2]),
        "count5.fnt": fnt(count=5, chars=GLYPHS[1:3]),
        "cut.fnt": cut_mid_number(fnt(chars=GLYPHS[1:3])),
        "nokeys.fnt": b"info face=x padding=1,1,1,1\n",
        "clean.txt": glyph_list(["\u4e00,2,7,1,0.25", "A,0,33,0.9,0.1"]),
        "glyphs.txt": glyph_list(["A,0,33,0.9,0.1", "B,1,34,0.5,0", "", "A,0,1,1,1", "C,0,35,0.5",
                                  "\u4e00,2,7,1,0.25", "_,0,63,0.8,0"]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

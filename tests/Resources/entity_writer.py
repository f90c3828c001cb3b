#!/usr/bin/env python3
# Writes one set of FIXTURE objects (every type code 0-14, an array, a nested object in XML)
# as byte XML, UTF-16 XML (FF FE) and binary entity files into the folder given.
import os
import struct
import sys

out = sys.argv[1]
TITLE = "caf\u00e9 \u4e2d"

# name, type code, XML text, binary elements (highest index first)
VALUES = [
    ("Number", 0, "7", [struct.pack("<i", 7)]),
    ("Switch", 1, "ON", [struct.pack("<i", 1)]),
    ("Flag", 2, "1", [b"\x01"]),
    ("Speed", 3, "-0.25", [struct.pack("<f", -0.25)]),
    ("Title", 4, TITLE, [struct.pack("<I", len(TITLE)) + TITLE.encode("utf-16-le")]),
    ("WideBuf", 5, "wide", [struct.pack("<h", 4) + "wide".encode("utf-16-le")]),
    ("Label", 6, "a label", [struct.pack("<I", 7) + b"a label"]),
    ("Buf", 7, "buffer", [struct.pack("<h", 6) + b"buffer"]),
    ("Size", 8, "1 2", [struct.pack("<2f", 1, 2)]),
    ("Pos", 9, "1 2 3", [struct.pack("<3f", 1, 2, 3)]),
    ("Plane", 10, "0 1 0 4", [struct.pack("<4f", 0, 1, 0, 4)]),
    ("Ang", 11, "45 10 0", [struct.pack("<3f", 45, 10, 0)]),
    ("Color", 12, "255 128 1", [bytes([255, 128, 1])]),
    ("Skin", 13, "stone 2", [struct.pack("<i", 2) + struct.pack("<I", 5) + b"stone"]),
    ("OnHit", 14, "go()", [b"\x01" + struct.pack("<i", 0) + struct.pack("<I", 4) + b"go()"]),
]
SLOTS = [4, 5, 6]  # indexes 0, 1, 2


def s(b):
    return struct.pack("<I", len(b)) + b


def xml(title):
    props = "".join('<p n="%s">%s</p>' % (n, title if n == "Title" else t) for n, _, t, _ in VALUES)
    props += "".join('<p n="Slots" i="%d">%d</p>' % (i, v) for i, v in enumerate(SLOTS))
    props += '<p n="Child"><object type="FIXTURE" name="nested"><properties><p n="Number">3</p></properties></object></p>'
    return ('<?xml version="1.0"?>\n<Vossik>\n<object type="FIXTURE" name="all" version="0"><properties>%s</properties></object>\n'
            '<object type="FIXTURE" name="nested"><properties><p n="Number">3</p></properties></object>\n</Vossik>\n' % props)


open(os.path.join(out, "set.qxr"), "wb").write(xml("title").encode("latin-1"))
open(os.path.join(out, "setu.qxr"), "wb").write(b"\xff\xfe" + xml(TITLE).encode("utf-16-le"))

descs = [(n, c) for n, c, _, _ in VALUES] + [("Slots", 0)]
b = struct.pack("<HHH", 2, 1, 5) + s(b"FIXTURE") + struct.pack("<HH", 0, len(descs))
b += b"".join(s(n.encode()) + bytes([c]) for n, c in descs)
b += struct.pack("<H", 2)
b += struct.pack("<H", 5) + s(b"all")
for n, _, _, elements in VALUES:
    if n == "Title":
        elements = [struct.pack("<I", 5) + "title".encode("utf-16-le")]
    b += b"\x01" + struct.pack("<H", len(elements)) + b"".join(elements)
b += b"\x01" + struct.pack("<H", 3) + b"".join(struct.pack("<i", v) for v in reversed(SLOTS))
b += struct.pack("<H", 5) + s(b"nested")
b += b"\x01" + struct.pack("<H", 1) + struct.pack("<i", 3) + b"0" * (len(descs) - 1)
b += b"_bin\x00"
open(os.path.join(out, "set.qbr"), "wb").write(b)

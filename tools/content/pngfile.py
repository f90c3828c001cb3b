"""A PNG writer of our own: the same pixels always give the same bytes, whatever imaging library
is installed (no time stamps, no text chunks, one IDAT at zlib level 9, filter 0 on every row)."""
import struct
import zlib

import numpy


def _Chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def Encode(pixels):
    """pixels: an H x W x C array of 0..255 (C = 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA)."""
    a = numpy.asarray(pixels)
    if a.ndim == 2:
        a = a[:, :, None]
    a = numpy.clip(numpy.rint(a), 0, 255).astype(numpy.uint8)
    height, width, channels = a.shape
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    rows = numpy.concatenate([numpy.zeros((height, 1), numpy.uint8), a.reshape(height, width * channels)], axis=1)
    out = b"\x89PNG\r\n\x1a\n"
    out += _Chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    out += _Chunk(b"IDAT", zlib.compress(rows.tobytes(), 9))
    out += _Chunk(b"IEND", b"")
    return out


def Write(path, pixels):
    with open(path, "wb") as f:
        f.write(Encode(pixels))

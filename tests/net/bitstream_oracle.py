#!/usr/bin/python3
"""Packs write sequences MSB-first over struct, one hex line per sequence.

Input: one sequence per line, operations separated by ';': "b 0|1", "u8 V", "u16 V", "i16 V",
"u32 V", "i32 V", "f HEXBITS", "sid SERIAL INDEX TYPE", "v3 HX HY HZ", "bits N HEXBYTES".
"""
import struct
import sys


def bits_of(data, n):
    out = []
    full, rest = divmod(n, 8)
    for i in range(full):
        out.extend((data[i] >> (7 - k)) & 1 for k in range(8))
    if rest:
        b = data[full]
        out.extend((b >> (rest - 1 - k)) & 1 for k in range(rest))
    return out


def pack(seq):
    bits = []
    for op in seq.split(';'):
        f = op.split()
        kind = f[0]
        if kind == 'b':
            bits.append(int(f[1]))
        elif kind == 'u8':
            bits += bits_of(struct.pack('<B', int(f[1])), 8)
        elif kind == 'u16':
            bits += bits_of(struct.pack('<H', int(f[1])), 16)
        elif kind == 'i16':
            bits += bits_of(struct.pack('<h', int(f[1])), 16)
        elif kind == 'u32':
            bits += bits_of(struct.pack('<I', int(f[1])), 32)
        elif kind == 'i32':
            bits += bits_of(struct.pack('<i', int(f[1])), 32)
        elif kind == 'f':
            value = struct.unpack('<f', struct.pack('<I', int(f[1], 16)))[0]
            bits += bits_of(struct.pack('<f', value), 32)
        elif kind == 'sid':
            bits += bits_of(struct.pack('<ihh', int(f[1]), int(f[2]), int(f[3])), 64)
        elif kind == 'v3':
            bits += bits_of(struct.pack('<III', *(int(x, 16) for x in f[1:4])), 96)
        elif kind == 'bits':
            n = int(f[1])
            bits += bits_of(bytes.fromhex(f[2]), n)
        else:
            raise SystemExit('unknown op ' + kind)
    while len(bits) % 8:
        bits.append(0)
    out = bytearray()
    for i in range(0, len(bits), 8):
        v = 0
        for b in bits[i:i + 8]:
            v = (v << 1) | b
        out.append(v)
    return out.hex()


for line in sys.stdin:
    line = line.strip()
    print(pack(line) if line else '')

#!/usr/bin/env python3
"""Writes a small 4-channel MOD from the file layout: one looping sine sample (32-sample
cycle) and a note of the given Amiga period on channel 0, row 0 of one pattern.
Usage: module_writer.py OUT.mod PERIOD"""
import math
import struct
import sys

out, period = sys.argv[1], int(sys.argv[2])
sample = bytes((round(100 * math.sin(2 * math.pi * i / 32)) & 0xFF) for i in range(64))
head = b'fixture song'.ljust(20, b'\0')
head += b'sine'.ljust(22, b'\0') + struct.pack('>HBBHH', len(sample) // 2, 0, 64, 0, len(sample) // 2)
head += (b'\0' * 22 + struct.pack('>HBBHH', 0, 0, 0, 0, 1)) * 30
head += bytes([1, 127]) + bytes(128) + b'M.K.'
pattern = bytearray(64 * 4 * 4)
pattern[0:4] = bytes([(period >> 8) & 0x0F, period & 0xFF, 0x10, 0])  # instrument 1, no effect
open(out, 'wb').write(head + bytes(pattern) + sample)

#!/usr/bin/env python3
# The 600-byte profile record as a struct layout: prints the hex of a freshly built and reset
# record stamped with the screen given on the command line (width height fullscreen).
import struct
import sys

width, height, full = (int(v) for v in sys.argv[1:4])
level = struct.pack('<20sfff', bytes(20), 0.0, 0.0, 10000.0)
record = struct.pack('<hhB128sxhfff', width, height, full, bytes(128), 0, 0.7, 0.7, 0.7)
record += level * 12
record += struct.pack('<Iib46sBii4s', 0, 1, 0, bytes(46), 0, 0, 0, bytes(4))
assert len(record) == 600, len(record)
assert struct.calcsize('<hhB128sxhfff') == 148
print(record.hex())

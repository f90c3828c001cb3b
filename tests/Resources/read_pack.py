#!/usr/bin/env python3
"""Checks a pack against the folder it was built from: every source file is stored under its
normal name, plain or decoding to it with Python's lzma and with `xz --format=lzma -dc`.
Usage: read_pack.py PAK SRCDIR EXPECTED_COMPRESSED_COUNT"""
import lzma
import os
import struct
import subprocess
import sys

pak, src, want_compressed = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(pak, "rb").read()
assert data[:18] == b"vossik_pack_v30000", "signature"
count, list_size = struct.unpack_from("<II", data, 18)
pos, stored = 26, {}
for _ in range(count):
    offset, size, flag, n = struct.unpack_from("<IIII", data, pos)
    name = data[pos + 16 : pos + 16 + n].decode()
    pos += 16 + n
    stored[name] = (data[offset : offset + size], flag)
assert pos == 26 + list_size, "list size"

sources = {}
for base, _, files in os.walk(src):
    for f in files:
        path = os.path.join(base, f)
        sources[os.path.relpath(path, src).replace(os.sep, "/").lower()] = open(path, "rb").read()
assert sorted(stored) == sorted(sources), (sorted(stored), sorted(sources))
compressed = 0
for name, (blob, flag) in stored.items():
    if flag:
        compressed += 1
        assert struct.unpack_from("<Q", blob, 5)[0] == len(sources[name]), name
        assert lzma.decompress(blob, format=lzma.FORMAT_ALONE) == sources[name], name
        xz = subprocess.run(["xz", "--format=lzma", "-dc"], input=blob, capture_output=True, check=True).stdout
        assert xz == sources[name], name
    else:
        assert blob == sources[name], name
assert compressed == want_compressed, compressed

#!/usr/bin/python3
"""Writes the compiled-program cache and permutation-list fixtures into the folder given.

Cache layout (little-endian): identity, sub-identity, program count; per program the name
length (with its zero byte), the name, the permutation count; per permutation the light,
pixel, vertex and MRT words, the binding count, four words per binding (constant id, first
register, register count, custom index), the code size and the code.
"""
import os
import struct
import sys


def permutation(light, pixel, vertex, mrt, bindings, code):
    out = struct.pack('<5I', light, pixel, vertex, mrt, len(bindings))
    for b in bindings:
        out += struct.pack('<4I', *b)
    return out + struct.pack('<I', len(code)) + code


def program(name, permutations):
    raw = name.encode() + b'\0'
    return struct.pack('<I', len(raw)) + raw + struct.pack('<I', len(permutations)) + b''.join(permutations)


def cache(programs, tag=3, sub=0):
    return struct.pack('<3I', tag, sub, len(programs)) + b''.join(programs)


VS = [permutation(0x2, 0, 0x9, 0, [(7, 0, 4, 0), (42, 4, 1, 0)], b'vertex code A'),
      permutation(0x2, 0, 0xB, 0, [(7, 0, 4, 0), (42, 4, 1, 0)], b'vertex code A'),
      permutation(0x4, 0, 0x9, 0, [(7, 0, 4, 0)], b'vertex code B')]
PS = [permutation(0, 0x2, 0, 0, [(27, 0, 1, 0)], b'pixel code')]


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    write(folder, 'good.bsh', cache([program('simple/vs', VS), program('simple/ps', PS)]))
    write(folder, 'other_renderer.bsh', cache([program('simple/vs', VS)], tag=2))
    write(folder, 'unknown_program.bsh',
          cache([program('simple/vs', VS[:1]), program('foo/vs', VS[1:2]), program('simple/ps', PS)]))
    many = [(i % 130, i, 1, 0) for i in range(200)]
    write(folder, 'many_bindings.bsh',
          cache([program('simple/vs', [permutation(0x2, 0, 0x9, 0, many, b'wide code'), VS[2]]),
                 program('simple/ps', PS)]))
    # A second record whose name length is out of bounds.
    head = struct.pack('<3I', 3, 0, 2) + program('simple/vs', VS[:1])
    write(folder, 'name_too_long.bsh', head + struct.pack('<I', 513) + b'x' * 513)
    write(folder, 'empty_name.bsh', head + struct.pack('<I', 0))
    # The last code claims more bytes than the file holds.
    write(folder, 'code_past_end.bsh',
          cache([program('simple/ps', [PS[0][:-len(b'pixel code') - 4] + struct.pack('<I', 4096) + b'short'])]))
    # GL code whose announced text length wraps past the end of the 32-bit range.
    wraps = b'VKGLp\0\0\0' + struct.pack('<I', 0xFFFFFFFF) + b'abc\0'
    write(folder, 'gl_code_wraps.bsh', cache([program('simple/ps', [permutation(0, 2, 0, 0, [], wraps)])]))


if __name__ == '__main__':
    main(sys.argv[1])

#!/usr/bin/env python3
"""Writes the path-file fixtures into the folder given: data/paths/*.txt and *.txt.bin, and the
path repositories under data/art/. Binary words are big-endian (struct '>'), repository point
coordinates little-endian ('<')."""
import os
import struct
import sys

out = sys.argv[1]


def put(name, data):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data.encode('latin-1') if isinstance(data, str) else data)


def point_line(value=0.0, radius=1.0, flag=1, seg=0.0, pos=(0, 0, 0), up=(0, 1, 0), tan=(0, 0, 1), command=None):
    tokens = ['V', value, 'R', radius, 'F', flag, 'S', seg, 'P', *pos, 'U', *up, 'T', *tan]
    line = ' '.join(str(t) for t in tokens)
    if command is not None:
        line += ' Command= ' + command
    return line


def text_path(points):
    return 'Points %d\n' % len(points) + ''.join(p + '\n' for p in points)


# Text path files.
# Numbers as labels: they must not be read as values.
put('data/paths/short.txt', 'Points 2\n99 5 98 6 97 7 96 8 95 1 2 3\nV\n')
put('data/paths/commands.txt', text_path([
    point_line(pos=(0, 0, 0), command='lua "a#:b#"c"'),
    point_line(pos=(8, 0, 0), command='"lua" ignored'),
    point_line(pos=(32, 0, 0), command='nosuch "x=1"'),
    point_line(pos=(40, 0, 0)),
    point_line(pos=(48, 0, 0), command='lua ""'),
]))
put('data/paths/backup.txt', text_path([point_line(pos=(1, 0, 0)), point_line(pos=(2, 0, 0))]))
put('data/paths/fewlines.txt', 'Points 5\n' + point_line(pos=(1, 0, 0)) + '\n' + point_line(pos=(2, 0, 0)) + '\n')
put('data/paths/straight.txt', text_path([
    point_line(value=0, radius=1, pos=(0, 0, 0), command='lua "run(0)"'),
    point_line(value=1, radius=3, pos=(8, 0, 0), command='lua "run(1)"'),
    point_line(value=2, radius=5, pos=(32, 0, 0), command='lua "run(2)"'),
]))
put('data/paths/longline.txt', 'Points 2\n' + point_line(pos=(1, 2, 3)) + ' Command= lua "' + 'x' * 3000 + '"\n'
    + point_line(pos=(4, 5, 6)) + '\n')

# Binary path files.
def bin_point(value, radius, flag, seg, pos, up, tan, stype, compiled, payload, extra=b''):
    b = struct.pack('>ffif', value, radius, flag, seg)
    b += struct.pack('>3f', *pos) + struct.pack('>3f', *up) + struct.pack('>3f', *tan)
    b += struct.pack('>iiI', stype, compiled, len(payload))
    b += payload + extra
    return b


put('data/paths/preferred.txt', text_path([point_line(pos=(9, 9, 9)), point_line(pos=(9, 9, 8))]))
put('data/paths/preferred.txt.bin', struct.pack('>I', 2)
    + bin_point(0.5, 2, 3, 0, (1, 2, 3), (0, 1, 0), (0, 0, 1), 1, 0, b'', b'')
    + bin_point(1.5, 4, 5, 0, (4, 5, 6), (1, 0, 0), (0, 1, 0), 1, 0, b'', b''))
put('data/paths/payloads.txt.bin', struct.pack('>I', 4)
    + bin_point(0, 1, 1, 0, (0, 0, 0), (0, 1, 0), (0, 0, 1), 2, 0, b'')
    + bin_point(0, 1, 1, 0, (1, 0, 0), (0, 1, 0), (0, 0, 1), 2, 0, b'\0xy', b'\0')
    + bin_point(0, 1, 1, 0, (2, 0, 0), (0, 1, 0), (0, 0, 1), 2, 1, b'\x1bLua')
    + bin_point(0, 1, 1, 0, (3, 0, 0), (0, 1, 0), (0, 0, 1), 2, 0, b'go()', b'\0'))
# Corrupt binaries, each beside a text file that must be read instead.
fallback = text_path([point_line(pos=(7, 7, 7)), point_line(pos=(8, 8, 8))])
for name in ('count', 'payload', 'halfrecord'):
    put('data/paths/corrupt_%s.txt' % name, fallback)
put('data/paths/corrupt_count.txt.bin', struct.pack('>I', 0xFFFFFFFF) + bin_point(0, 1, 1, 0, (0, 0, 0), (0, 1, 0), (0, 0, 1), 1, 0, b''))
put('data/paths/corrupt_payload.txt.bin', struct.pack('>I', 1)
    + bin_point(0, 1, 1, 0, (0, 0, 0), (0, 1, 0), (0, 0, 1), 1, 1, b'')[:-4] + struct.pack('>I', 1000) + b'abc')
put('data/paths/corrupt_halfrecord.txt.bin', struct.pack('>I', 2)
    + bin_point(0, 1, 1, 0, (0, 0, 0), (0, 1, 0), (0, 0, 1), 1, 0, b'')
    + bin_point(0, 1, 1, 0, (1, 0, 0), (0, 1, 0), (0, 0, 1), 1, 0, b'')[:30])
put('data/paths/corrupt_alone.txt.bin', struct.pack('>I', 3) + b'\0' * 10)

# Text repositories.
put('data/art/repo.txt', 'frameDelta:4\nframes:12\nparamLength:false\ncomment\nTotal:2\n'
    'alpha extra words\n2\n1 2 3\n [4,5,6]\n'
    'beta\n3\n0 0 0\n1 0 0\n3 0 0\n')
for word in ('true', 'yes', 'False'):
    put('data/art/param_%s.txt' % word, 'paramLength:%s\nTotal:1\nparam_%s\n3\n0 0 0\n1 0 0\n3 0 0\n' % (word, word))
put('data/art/nototal.txt', 'frameDelta:2\nframes:3\n')
put('data/art/nocount.txt', 'Total:1\nlonely\n')
put('data/art/noname.txt', 'Total:3\nfirst\n1\n0 0 0\n')
put('data/art/blankname.txt', 'Total:2\nsame\n1\n1 1 1\n\n1\n2 2 2\n')
put('data/art/badcount.txt', 'Total:1\nbadcount\nmany\n')
put('data/art/missingline.txt', 'Total:1\nshortpath\n3\n1 2 3\nnot a point\n')
put('data/art/totalabove.txt', 'Total:5\ngot\n1\n1 1 1\n')

# Binary repositories.
def repo_bin(frame_delta, param, paths, count=None):
    b = struct.pack('>iiiI', frame_delta, 0, param, len(paths) if count is None else count)
    for name, points in paths:
        b += struct.pack('>I', len(name)) + name.encode() + struct.pack('>I', len(points))
        for p in points:
            b += struct.pack('<3f', *p)
    return b


put('data/art/brepo.bin', repo_bin(3, 1, [('bin_a', [(1, 2, 3), (4, 5, 6)]), ('bin_b', [(0, 0, 0), (0, 0, 2)])]))
put('data/art/brepo_namepast.bin', repo_bin(1, 0, [])[:12] + struct.pack('>I', 1) + struct.pack('>I', 500) + b'abc')
put('data/art/brepo_manypaths.bin', repo_bin(1, 0, [('one', [(1, 1, 1)])], count=0x7FFFFFFF))
put('data/art/brepo_namepast', 'Total:1\nfromtext\n1\n1 2 3\n')

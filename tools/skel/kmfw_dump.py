#!/usr/bin/env python3
"""Reads the big-endian mesh variant (KMFw) and prints what it holds, one record a line.

    kmfw_dump.py FILE [--header]

--header: the file starts with the magic "KMFw", version and flags (the writer's flag 0x10);
list set B follows set A. Built from the variant's layout tables alone; exits 1 with a message
when the file does not follow them.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('truncated at %d (need %d)' % (self.pos, n))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def i32(self):
        return struct.unpack('>i', self.take(4))[0]

    def f32(self):
        return struct.unpack('>f', self.take(4))[0]

    def u16(self):
        return struct.unpack('>H', self.take(2))[0]

    def u8(self):
        return self.take(1)[0]

    def index(self, wide):
        return self.u16() if wide else self.u8()


def g(v):
    return '%.9g' % v


def read_lists(r, name, count, corner_fields, widths, out):
    offsets = [r.i32() for _ in range(count + 1)]
    out.append('%s offsets %s' % (name, ' '.join(str(o) for o in offsets)))
    start = r.pos
    for s in range(count):
        if r.pos - start != offsets[s] or offsets[s] % 32:
            raise ValueError('%s list %d at %d, offset says %d' % (name, s, r.pos - start, offsets[s]))
        command = r.u8()
        corners = r.u16()
        items = []
        for _ in range(corners):
            items.append(','.join(str(r.index(w)) for w in widths))
        length = r.pos - start - offsets[s]
        padded = (length + 31) // 32 * 32
        pad = r.take(padded - length)
        if any(pad):
            raise ValueError('non-zero padding')
        out.append('%s list %d command 0x%02x corners %d length %d padded %d: %s'
                   % (name, s, command, corners, length, padded, ' '.join(items)))
    if r.pos - start != offsets[count]:
        raise ValueError('%s total %d, offset says %d' % (name, r.pos - start, offsets[count]))


def dump(data, header):
    r = Reader(data)
    out = []
    if header:
        magic = r.take(4)
        if magic != b'KMFw':
            raise ValueError('bad magic %r' % magic)
        out.append('header magic KMFw version %d flags %d' % (r.i32(), r.i32()))
    count = r.i32()
    n, m, u = r.i32(), r.i32(), r.i32()
    out.append('submeshes %d vertices %d sets %d unique %d' % (count, n, m, u))
    for i in range(n):
        out.append('position %d %s' % (i, ' '.join(g(r.f32()) for _ in range(3))))
    for i in range(n):
        out.append('normal %d %s' % (i, ' '.join(g(r.f32()) for _ in range(3))))
    for i in range(u):
        out.append('texcoord %d %s' % (i, ' '.join(g(r.f32()) for _ in range(2))))
    size = r.i32()
    start = r.pos
    for i in range(n):
        k = r.i32()
        pairs = []
        for _ in range(k):
            bone = r.i32()
            pairs.append('%d:%s' % (bone, g(r.f32())))
        out.append(('influences %d %d %s' % (i, k, ' '.join(pairs))).rstrip())
    if r.pos - start != size:
        raise ValueError('influence block %d bytes, size says %d' % (r.pos - start, size))
    out.append('influence bytes %d' % size)
    wide_v = n >= 255
    wide_t = u >= 255
    out.append('index bytes vertex %d texcoord %d' % (2 if wide_v else 1, 2 if wide_t else 1))
    read_lists(r, 'A', count, None, [wide_v, wide_v] + [wide_t] * m, out)
    if header:
        read_lists(r, 'B', count, None, [wide_v], out)
    if r.pos != len(data):
        raise ValueError('%d bytes after the last list' % (len(data) - r.pos))
    return out


if __name__ == '__main__':
    args = [a for a in sys.argv[1:] if a != '--header']
    if len(args) != 1:
        sys.exit(__doc__)
    try:
        with open(args[0], 'rb') as f:
            lines = dump(f.read(), '--header' in sys.argv)
    except (OSError, ValueError) as e:
        print('%s: %s' % (args[0], e), file=sys.stderr)
        sys.exit(1)
    print('\n'.join(lines))

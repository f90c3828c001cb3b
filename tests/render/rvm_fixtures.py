#!/usr/bin/python3
"""Writes static mesh (.rvm) fixtures into the folder given, from the file's byte tables.

Header (215 bytes, little-endian): version u8, vertexFormat u32, shaderCount i8, vertexCount u16,
faceCount u16, tagCount i8, three unused bytes, fullMaterialInfo u8, flags u32, storedBox 6 f32
(min x y z, max x y z), 172 reserved bytes. Then: shader names (32-byte fields, or u16 length and
bytes under flag 0x100); vertices (engine layout, every 32-bit word big-endian under flag 0x01;
packed layouts under 0x40); faces (u16 x 3 per face, or faceCount u16 of one strip under 0x10);
parts (first u16, last u16); tags (32-byte name, twelve f32 in the order z y x m22 .. m00);
under 0x20 the breakable block: pieceCount u32, cornerFaceCount u32, pieces (centre, extents,
4x4 matrix, f32), corner faces (u16 x 3), extraVertexCount u32 (always little-endian), extra
vertices (format 16), corners (piece i8, source u16).

Besides the .rvm files it writes: NAME.vtx, the vertices the file describes in the file's own
format after the Y/Z exchange (little-endian f32 words); unit16.bin, the 65,536 packed codes
decoded to f32 triples; boundaries.txt, one line per truncation fixture base: name, then the
offset at which each block ends.
"""
import os
import struct
import sys

import numpy as np

LAYOUTS = {
    1: [('pos', 3), ('col', 1), ('uv0', 2)],
    2: [('pos', 3), ('nrm', 3), ('uv0', 2)],
    3: [('pos', 3), ('nrm', 3), ('col', 1), ('uv0', 2)],
    5: [('pos', 3), ('col', 1), ('uv0', 2), ('uv1', 2)],
    6: [('pos', 3), ('nrm', 3), ('col', 1), ('uv0', 2), ('uv1', 2)],
    8: [('pos', 3), ('nrm', 3), ('tan', 4), ('uv0', 2)],
    9: [('pos', 3), ('nrm', 3), ('tan', 4), ('col', 1), ('uv0', 2)],
    11: [('pos', 3), ('nrm', 3), ('tan', 4), ('col', 1), ('uv0', 2), ('uv1', 2)],
    14: [('pos', 3), ('nrm', 3), ('tan3', 3), ('uv0', 2)],
    16: [('pos', 3), ('blend', 8), ('nrm', 3), ('tan', 4), ('col', 1), ('uv0', 2)],
}
# Channels exchanged (y with z) when flag 0x08 is clear.
SWAPPED = {2: ['pos', 'nrm'], 3: ['pos', 'nrm'], 6: ['pos', 'nrm'], 8: ['pos', 'nrm'], 9: ['pos', 'nrm'],
           11: ['pos', 'nrm'], 5: ['pos']}

F_BIG, F_AXES, F_STRIP, F_DESTRUCT, F_PACKED, F_BOX, F_PREFIX, F_OTHER = (
    0x001, 0x008, 0x010, 0x020, 0x040, 0x080, 0x100, 0x200)


def unit(v):
    v = np.array(v, dtype=np.float64)
    return list(v / np.linalg.norm(v))


def make_vertex(fmt, i):
    """A vertex with distinct values in every channel."""
    v = {'pos': [1.0 + i, 2.5 - 0.5 * i, -3.0 + 0.25 * i], 'nrm': unit([0.2 + i, 1.0, 0.3 * i - 0.5]),
         'tan': unit([1.0, 0.1 * i, 0.2]) + [-1.0], 'tan3': unit([1.0, 0.1 * i, 0.2]),
         'col': [0xFF102030 + i * 0x010101], 'uv0': [0.125 * i, 1.0 - 0.25 * i],
         'uv1': [0.5 + 0.0625 * i, 0.75 * i], 'blend': [0.0] * 8}
    return v


def word_bytes(kind, values, order):
    if kind == 'col':
        return struct.pack(order + 'I', values[0])
    return struct.pack(order + '%df' % len(values), *values)


def vertex_bytes(fmt, v, order='<'):
    return b''.join(word_bytes(k, v[k][:n], order) for k, n in LAYOUTS[fmt])


def swapped(fmt, v):
    out = {k: list(val) for k, val in v.items()}
    for k in SWAPPED.get(fmt, []):
        out[k][1], out[k][2] = v[k][2], v[k][1]
    return out


# ---- packed unit vectors ----

def unpack16(code):
    """The decoder as written from the file's description, in float32 arithmetic."""
    a, b = (code >> 7) & 0x3F, code & 0x7F
    if a + b >= 127:
        a, b = 127 - a, 127 - b
    c = 126 - a - b
    s = np.float32(1.0) / np.sqrt(np.float32(a * a + b * b + c * c))
    x, y, z = np.float32(a) * s, np.float32(b) * s, np.float32(c) * s
    if code & 0x8000:
        x = -x
    if code & 0x4000:
        y = -y
    if code & 0x2000:
        z = -z
    return [float(x), float(y), float(z)]


def normalised32(v):
    v = np.array(v, dtype=np.float32)
    inv = np.float32(1.0) / np.sqrt(np.float32(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]))
    return [float(c * inv) for c in v]


PACKED_CODES = [0x0000, 0x2000, 0x0001, 0x1FFF, 0x8123, 0x4F0A, 0xE555, 0x3210]


def packed_vertex(fmt, i):
    """(packed bytes, decoded vertex) of vertex i of a compressed file."""
    v = make_vertex(fmt, i)
    ncode, tcode = PACKED_CODES[i % 8], PACKED_CODES[(i + 3) % 8]
    v['nrm'] = unpack16(ncode)
    tangent = normalised32(unpack16(tcode))
    v['tan'] = tangent + [1.0]
    v['tan3'] = tangent
    out = b''
    for k, n in LAYOUTS[fmt]:
        if k == 'nrm':
            out += struct.pack('<H', ncode)
        elif k in ('tan', 'tan3'):
            out += struct.pack('<H', tcode)
        else:
            out += word_bytes(k, v[k][:n], '<')
    return out, v


# ---- the file ----

def header(fmt, shader_byte, vcount, fcount, tag_count, full, flags, box=(0,) * 6, version=7):
    return struct.pack('<BIBHHb3sBI6f172s', version, fmt, shader_byte & 0xFF, vcount, fcount, tag_count,
                       b'\x01\x02\x03', full, flags, *box, bytes(range(172)))


def names_block(names, flags):
    out = b''
    for n in names:
        raw = n.encode()
        if flags & F_PREFIX:
            out += struct.pack('<h', len(raw)) + raw
        else:
            out += raw + b'\0' * (32 - len(raw))
    return out


def tag_block(tags):
    out = b''
    for name, matrix_rows, position in tags:
        values = [c for row in matrix_rows for c in row] + list(position)  # m00 .. m22, x y z
        out += name.encode().ljust(32, b'\0') + struct.pack('<12f', *reversed(values))
    return out


def rvm(fmt=2, vertices=None, faces=None, names=('mat0',), parts=None, tags=(), flags=F_AXES, box=(0,) * 6,
        full=0, shader_byte=None, vcount=None, fcount=None, vertex_block=None, destruct=None, version=7):
    """(file bytes, offsets where each block ends, vertices as they must load in the file's format)."""
    order = '>' if flags & F_BIG else '<'
    vertices = vertices if vertices is not None else [make_vertex(fmt, i) for i in range(4)]
    faces = faces if faces is not None else [(0, 1, 2), (2, 1, 3)]
    strip = bool(flags & F_STRIP)
    nfaces = len(faces)
    parts = parts if parts is not None else [(0, nfaces - 1)] * len(names)
    shader_byte = len(names) if shader_byte is None else shader_byte
    vcount = len(vertices) if vcount is None else vcount
    fcount = nfaces if fcount is None else fcount
    bounds = []
    data = header(fmt, shader_byte, vcount, fcount, len(tags), full, flags, box, version)
    bounds.append(len(data))
    if not full:
        data += names_block(names, flags)
    bounds.append(len(data))
    if vertex_block is None:
        vertex_block = b''.join(vertex_bytes(fmt, v, order) for v in vertices)
    data += vertex_block
    bounds.append(len(data))
    if strip:
        data += struct.pack(order + '%dH' % len(faces), *faces)
    else:
        data += b''.join(struct.pack(order + '3H', *f) for f in faces)
    bounds.append(len(data))
    data += b''.join(struct.pack('<2H', *p) for p in parts)
    bounds.append(len(data))
    data += tag_block(tags)
    bounds.append(len(data))
    if destruct is not None:
        for block in destruct_blocks(destruct, order):
            data += block
            bounds.append(len(data))
    expect = b''
    if fmt in LAYOUTS:
        axes = (lambda v: v) if flags & F_AXES else (lambda v: swapped(fmt, v))
        expect = b''.join(vertex_bytes(fmt, axes(v)) for v in vertices)
    return data, bounds[:-1], expect


def destruct_blocks(d, order):
    pieces = d['pieces']
    yield struct.pack(order + '2I', len(pieces), len(d['faces']))
    out = b''
    for centre, extents, matrix in pieces:
        out += struct.pack(order + '22f', *centre, *extents, *[c for row in matrix for c in row])
    yield out
    yield b''.join(struct.pack(order + '3H', *f) for f in d['faces'])
    yield struct.pack('<I', len(d['extra'])) + b''.join(vertex_bytes(16, v, order) for v in d['extra'])
    yield b''.join(struct.pack('<b', p) + struct.pack(order + 'H', k) for p, k in d['corners'])


def piece_matrix(k):
    angle = 0.3 + 0.4 * k
    c, s = np.cos(angle), np.sin(angle)
    return [[c, 0, -s, 0], [0, 2.0, 0, 0], [s, 0, c, 0], [1.0 + k, -2.0, 0.5 * k, 1.0]]


def destructible(corners=None, faces=None, pieces=2):
    extra = []
    for i in range(2):
        v = make_vertex(16, 10 + i)
        v['blend'] = [0.5] * 8
        extra.append(v)
    return {'pieces': [([0.1 * k, 0.2, 0.3], [1.0, 2.0, 0.5 + k], piece_matrix(k)) for k in range(pieces)],
            'faces': faces if faces is not None else [(0, 1, 2), (3, 4, 5)],
            'extra': extra,
            'corners': corners if corners is not None else [(0, 0), (0, 1), (0, 2), (~1, 0), (1, 3), (~1, 1)]}


IDENTITY_ROWS = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]


def fixtures():
    """name -> (bytes, boundaries, expected vertices)."""
    out = {}
    quad_tags = [('Top', IDENTITY_ROWS, (1, 2, 3)), ('Scaled', [[2, 0, 0], [0, 0, 2], [0, -2, 0]], (0, 5, 0))]
    out['quad_le'] = rvm(2, names=('quadA', 'quadB'), parts=[(0, 0), (1, 1)], tags=quad_tags)
    out['quad_be'] = rvm(2, names=('quadA', 'quadB'), parts=[(0, 0), (1, 1)], tags=quad_tags, flags=F_AXES | F_BIG)
    for fmt in (1, 2, 3, 5, 6, 8, 9, 11):
        out['swap%d' % fmt] = rvm(fmt, flags=0)
        out['axes%d' % fmt] = rvm(fmt, flags=F_AXES)
    for fmt in (2, 3, 6, 8, 9, 11, 14):
        packed = [packed_vertex(fmt, i) for i in range(8)]
        faces = [(0, 1, 2), (2, 1, 3), (4, 5, 6), (6, 5, 7)]
        out['packed%d' % fmt] = rvm(fmt, vertices=[v for _, v in packed], faces=faces, flags=F_AXES | F_PACKED,
                                    vertex_block=b''.join(b for b, _ in packed))
        out['plain%d' % fmt] = rvm(fmt, vertices=[v for _, v in packed], faces=faces, flags=F_AXES)
    strip = [0, 1, 2, 3, 2, 1, 0, 3, 1, 2]
    out['strip10'] = rvm(2, faces=strip, flags=F_AXES | F_STRIP, parts=[(0, 3)])
    five = [(0, 1, 2), (2, 1, 3), (0, 2, 3), (1, 0, 3), (3, 2, 0)]
    out['parts'] = rvm(2, faces=five, names=('p0', 'p1', 'p2', 'p3', 'p4'),
                       parts=[(0, 5), (0, 6), (1, 5), (3, 1), (2, 3)])
    out['names32'] = rvm(2, names=('alpha', 'b' * 31))
    out['names_prefixed'] = rvm(2, names=('alpha', 'x' * 300), flags=F_AXES | F_PREFIX)
    out['names_missing'] = rvm(1, names=('nolight',))
    out['full_material'] = rvm(2, names=('m0', 'm1'), full=1, parts=[(0, 0), (1, 1)],
                               tags=[('AfterParts', IDENTITY_ROWS, (4, 5, 6))])
    out['tags'] = rvm(2, tags=[('Top', [[1, 0, 0], [0, 1, 0], [0, 0, 1]], (1, 2, 3)),
                               ('Long', [[2, 0, 0], [0, 0, 2], [0, -2, 0]], (0, 0, 0))])
    out['box_stored'] = rvm(2, flags=F_AXES | F_BOX, box=(-7, -8, -9, 7, 8, 9))
    out['box_vertices'] = rvm(2, flags=F_AXES, box=(-7, -8, -9, 7, 8, 9))
    out['destruct'] = rvm(2, flags=F_AXES | F_DESTRUCT, destruct=destructible())
    out['destruct_be'] = rvm(2, flags=F_AXES | F_DESTRUCT | F_BIG, destruct=destructible())
    # The face list numbers the corners out of order: corner i lands on the vertex it names.
    out['destruct_permuted'] = rvm(2, flags=F_AXES | F_DESTRUCT, destruct=destructible(faces=[(2, 0, 1), (5, 3, 4)]))
    # More parts than draw priorities: 26 materials, one face each.
    many = ['part%02d' % i for i in range(26)]
    out['many_parts'] = rvm(2, faces=[(0, 1, 2)] * 26, names=many, parts=[(i, i) for i in range(26)])
    # A quad in the file's axes (z up) for the pixel check: in the plane y = 0 until exchanged.
    gl = []
    for x, y in [(-1.5, -1.0), (-1.5, 1.2), (1.0, -1.0), (1.0, 1.2)]:
        v = make_vertex(3, 0)
        v['pos'] = [x, 0.0, y]
        gl.append(v)
    out['glquad'] = rvm(3, vertices=gl, names=('glquad',), flags=0)
    # Two separate unit quads at y = 0 (x from 0 and from 3) for generated pieces.
    quads = []
    for x0 in (0.0, 3.0):
        for x, z in [(0, 0), (1, 0), (0, 1), (1, 1)]:
            v = make_vertex(2, 0)
            v['pos'] = [x0 + x, 0.0, float(z)]
            v['nrm'] = [0.0, 1.0, 0.0]
            quads.append(v)
    out['breakable'] = rvm(2, vertices=quads, faces=[(0, 1, 2), (2, 1, 3), (4, 5, 6), (6, 5, 7)])
    # Refusals of the counts and the platform.
    out['empty'] = (b'', [], b'')
    out['header_zero'] = (header(2, 0, 0, 0, 0, 0, F_OTHER), [], b'')
    out['other_platform'] = rvm(2, flags=F_AXES | F_OTHER)
    # Corrupt files: each one fault.
    out['bad_face_index'] = rvm(2, faces=[(0, 1, 4), (0, 1, 2)])
    out['bad_strip_index'] = rvm(2, faces=[0, 1, 2, 9], flags=F_AXES | F_STRIP)
    out['bad_shader_count'] = rvm(2, shader_byte=0x80, names=(), parts=[])
    out['bad_name_negative'] = bad_prefixed(-1)
    out['bad_name_long'] = bad_prefixed(512)
    out['bad_packed_format'] = rvm(1, flags=F_AXES | F_PACKED)
    out['bad_piece_count'] = rvm(2, flags=F_AXES | F_DESTRUCT, destruct=destructible(pieces=49))
    out['bad_corner_piece'] = rvm(2, flags=F_AXES | F_DESTRUCT,
                                  destruct=destructible(corners=[(0, 0), (2, 1), (0, 2), (0, 0), (1, 3), (1, 1)]))
    out['bad_corner_extra_piece'] = rvm(2, flags=F_AXES | F_DESTRUCT,
                                        destruct=destructible(corners=[(0, 0), (~2, 0), (0, 2), (0, 0), (1, 3), (1, 1)]))
    out['bad_corner_source'] = rvm(2, flags=F_AXES | F_DESTRUCT,
                                   destruct=destructible(corners=[(0, 0), (0, 4), (0, 2), (0, 0), (1, 3), (1, 1)]))
    out['bad_corner_extra'] = rvm(2, flags=F_AXES | F_DESTRUCT,
                                  destruct=destructible(corners=[(0, 0), (~0, 2), (0, 2), (0, 0), (1, 3), (1, 1)]))
    out['bad_corner_face'] = rvm(2, flags=F_AXES | F_DESTRUCT, destruct=destructible(faces=[(0, 1, 2), (3, 6, 5)]))
    # 40 faces, 120 indices: checked 32 at a time, then a tail of 24. One index past the four
    # vertices (4, or 0xFFFF with its top bit set) at each place; both byte orders.
    many = [(0, 1, 2), (2, 1, 3)] * 20
    out['many_faces'] = rvm(2, faces=many)
    for at in (0, 13, 40, 50, 71, 95, 96, 119):
        flat = [i for f in many for i in f]
        flat[at] = 0xFFFF if at % 2 else 4
        faces = [tuple(flat[k:k + 3]) for k in range(0, len(flat), 3)]
        out['bad_face_index_at_%d' % at] = rvm(2, faces=faces)
        out['bad_face_index_at_%d_be' % at] = rvm(2, faces=faces, flags=F_AXES | F_BIG)
    return out


def bad_prefixed(length):
    data, bounds, _ = rvm(2, flags=F_AXES | F_PREFIX, names=('abc',))
    cut = bounds[0]
    return data[:cut] + struct.pack('<h', length) + data[cut + 2:], [], b''


def main(folder):
    os.makedirs(folder, exist_ok=True)
    lines = []
    for name, (data, bounds, expect) in fixtures().items():
        with open(os.path.join(folder, name + '.rvm'), 'wb') as f:
            f.write(data)
        if expect:
            with open(os.path.join(folder, name + '.vtx'), 'wb') as f:
                f.write(expect)
        if name in ('destruct', 'destruct_be', 'quad_le', 'strip10'):
            lines.append(' '.join([name] + [str(b) for b in bounds]))
    with open(os.path.join(folder, 'boundaries.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    table = np.array([unpack16(c) for c in range(65536)], dtype='<f4')
    table.tofile(os.path.join(folder, 'unit16.bin'))
    # Each piece's matrix, then its inverse, 16 f32 each.
    mats = [np.array(m, dtype=np.float64) for _, _, m in destructible()['pieces']]
    np.array([[m, np.linalg.inv(m)] for m in mats], dtype='<f4').tofile(os.path.join(folder, 'pieces.bin'))


def world(q, s, p):
    """Row-vector world matrix: scale, then the rotation of quaternion q (x, y, z, w), then p."""
    x, y, z, w = q
    rot = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)],
                    [2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)],
                    [2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]])
    m = np.eye(4)
    m[:3, :3] = np.diag(s) @ rot
    m[3, :3] = p
    return m


if __name__ == '__main__':
    if sys.argv[1] == 'world':
        v = [float(a) for a in sys.argv[2:12]]
        print(' '.join('%.9g' % c for c in world(v[0:4], v[4:7], v[7:10]).flatten()))
    else:
        main(sys.argv[1])

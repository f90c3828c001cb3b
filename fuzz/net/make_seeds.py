#!/usr/bin/python3
"""Writes the seed packets of fuzz/corpus/net_packet and fuzz/corpus/bitstream.

Every message type cut after each of its fields, ids of other handle types, clock counts 1, 21
and 255, actor type indexes -1, 46 and 2^31 - 1, and broken length prefixes.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus')


def sid(serial, index, kind=11):
    return struct.pack('<ihh', serial, index, kind)


def prefix(n):
    if n <= 63:
        return bytes([n])
    if n <= 0x3FFF:
        return bytes([(n >> 8) | 0x80, n & 0xFF])
    return bytes([(n >> 16) | 0xC0, (n >> 8) & 0xFF, n & 0xFF])


def packet(*messages, time=1.5):
    body = b''.join(prefix(len(m)) + m for m in messages)
    return b'\x00' + struct.pack('<f', time) + body


def cuts(fields):
    """The message cut after every field, then whole."""
    out = []
    for i in range(1, len(fields) + 1):
        out.append(b''.join(fields[:i]))
    return out


def notify_bits(*values):
    # presence bits and floats, MSB first
    bits = []
    for v in values:
        if v is None:
            bits.append(0)
        else:
            bits.append(1)
            for b in struct.pack('<f', v):
                bits += [(b >> (7 - k)) & 1 for k in range(8)]
    while len(bits) % 8:
        bits.append(0)
    return bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


seeds = {}
name = b'\x06hello\x00'
for t in (11, -1, 46, 0x7FFFFFFF, 0, 12):
    for i, m in enumerate(cuts([b'\x02', sid(5, 5), struct.pack('<i', t), name])):
        seeds['create_t%d_cut%d' % (t & 0xFFFF, i)] = packet(m)
seeds['create_duplicate'] = packet(b'\x02' + sid(0, 0) + struct.pack('<i', 11) + name,
                                   b'\x02' + sid(0, 0) + struct.pack('<i', 11) + name)
seeds['create_short_name'] = packet(b'\x02' + sid(7, 7) + struct.pack('<i', 11) + b'\x01')
seeds['create_long_name_length'] = packet(b'\x02' + sid(8, 8) + struct.pack('<i', 11) + b'\xff' + b'n' * 10)
for kind in (11, 1, 0, -1):
    for i, m in enumerate(cuts([b'\x03', sid(1, 1, kind)])):
        seeds['destroy_k%d_cut%d' % (kind & 0xFF, i)] = packet(m)
    seeds['ownership_k%d' % (kind & 0xFF)] = packet(b'\x0f' + sid(0, 0, kind))
    seeds['notify_k%d' % (kind & 0xFF)] = packet(b'\x04' + sid(1, 1, kind) + notify_bits(1.0, 2.0, 3.0))
for i, m in enumerate(cuts([b'\x04', sid(1, 1), notify_bits(None, 4.0, None)])):
    seeds['notify_cut%d' % i] = packet(m)
seeds['notify_cut_value'] = packet(b'\x04' + sid(1, 1) + notify_bits(4.0)[:2])
for i, m in enumerate(cuts([b'\x05', sid(0, 0), b'\x1f', b'\x09'])):
    seeds['internal_cut%d' % i] = packet(m)
for t in (7, 8, 9):
    for slot in (0, 3, 4, 255):
        seeds['profile_%d_slot%d' % (t, slot)] = packet(bytes([t, slot, 1, 2, 3]))
    seeds['profile_%d_empty' % t] = packet(bytes([t]))


def bit_pack(fields):
    """Fields of (bit count, value) MSB first; a value of several bytes goes low byte first."""
    bits = []
    for n, v in fields:
        if isinstance(v, bytes):
            for b in v:
                bits += [(b >> (7 - k)) & 1 for k in range(8)]
        else:
            bits += [(v >> (n - 1 - k)) & 1 for k in range(n)]
    while len(bits) % 8:
        bits.append(0)
    return bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


# The fixture spawner (net id 2 2) and its template (3 3): spawn messages cut after every field,
# a template id nobody has, an id of no replicated actor, and the three script messages.
quat = [(4, 0x1), (16, 0), (16, 0), (16, 0xFFFF)]  # sign bits, then |y|, |z|, |w| x 65535
spawn_fields = [b'\x05' + sid(2, 2) + b'\x10', sid(3, 3), struct.pack('<fff', 1.0, 2.0, -3.0)]
for i, m in enumerate(cuts(spawn_fields)):
    seeds['spawner_spawn_cut%d' % i] = packet(m)
seeds['spawner_spawn_cut_rotation'] = packet(b''.join(spawn_fields) + bit_pack(quat[:2]))
seeds['spawner_spawn_whole'] = packet(b''.join(spawn_fields) + bit_pack(quat + [(0, struct.pack('<f', 2.0))]))
seeds['spawner_spawn_unknown_template'] = packet(b'\x05' + sid(2, 2) + b'\x10' + sid(9, 9) + bytes(12) +
                                                 bit_pack(quat + [(0, struct.pack('<f', 1.0))]))
seeds['spawner_spawn_not_actor'] = packet(b'\x05' + sid(2, 2) + b'\x10' + sid(0, 0, 1) + bytes(12) +
                                          bit_pack(quat + [(0, struct.pack('<f', 1.0))]))
for kind in (17, 18, 19, 20):
    seeds['spawner_script_%d' % kind] = packet(b'\x05' + sid(2, 2) + bytes([kind]))
seeds['spawner_spawn_to_template'] = packet(b'\x05' + sid(3, 3) + b'\x10' + sid(3, 3))
# The fixture room (net id 4 4): lock, unlock, the next horde index whole and cut, an unknown kind.
for kind, payload in ((51, b''), (52, b''), (53, b'\x03'), (53, b''), (53, b'\xff\xff'), (99, b'\x01')):
    seeds['room_%d_%d' % (kind, len(payload))] = packet(b'\x05' + sid(4, 4) + bytes([kind]) + payload)
# The fixture spirit (net id 5 5): its position variable (presence bit, x z y as int16) cut after
# every byte, and near and far values.
spirit_update = b'\x04' + sid(5, 5) + bit_pack([(1, 1), (48, struct.pack('<hhh', 100, -200, 30))])
for n in range(len(spirit_update) - 7, len(spirit_update) + 1):
    seeds['spirit_position_cut%d' % n] = packet(spirit_update[:n])
seeds['spirit_position_far'] = packet(b'\x04' + sid(5, 5) + bit_pack([(1, 1), (48, struct.pack('<hhh', 32767, -32768, 0))]))
seeds['spirit_position_twice'] = packet(spirit_update, spirit_update, time=2.5)
seeds['room_lock_then_unlock'] = packet(b'\x05' + sid(4, 4) + b'\x33', b'\x05' + sid(4, 4) + b'\x34')
seeds['keep_alive'] = packet(b'\x0a')
for t in (11, 12):
    for n in (0, 1, 2, 19, 20, 21, 255):
        for i, m in enumerate(cuts([bytes([t]), bytes([n]), struct.pack('<f', 0.5), struct.pack('<f', 0.25)])):
            seeds['clock_%d_n%d_cut%d' % (t, n, i)] = packet(m)
seeds['list_empty'] = packet(b'\x0d')
seeds['list_known'] = packet(b'\x0d' + sid(0, 0) + sid(1, 1))
seeds['list_unknown'] = packet(b'\x0d' + sid(9, 9) + sid(0, 0, 1))
seeds['list_partial_id'] = packet(b'\x0d' + sid(0, 0)[:5])
seeds['missing_known'] = packet(b'\x0e' + sid(0, 0) + sid(1, 1))
seeds['missing_partial'] = packet(b'\x0e' + sid(0, 0)[:3])
seeds['game_type'] = packet(b'\x1c\x01\x02')
seeds['unhandled_types'] = packet(b'\x00', b'\x01', b'\x06', b'\x10', b'\x1b')
seeds['empty_message'] = packet(b'')
seeds['short_packet'] = b'\x00\x01'
seeds['header_only'] = b'\x00' + struct.pack('<f', 1.0)
seeds['prefix_01'] = b'\x00' + struct.pack('<f', 1.0) + b'\x40\x0a'
seeds['prefix_past_end'] = b'\x00' + struct.pack('<f', 1.0) + b'\x3f\x0a'
seeds['prefix_two_cut'] = b'\x00' + struct.pack('<f', 1.0) + b'\x80'
seeds['prefix_three_huge'] = b'\x00' + struct.pack('<f', 1.0) + b'\xff\xff\xff\x0a'
seeds['two_byte_prefix'] = b'\x01' + struct.pack('<f', 1.0) + prefix(70) + b'\x05' + sid(0, 0) + b'\x1f' + b'x' * 60
seeds['mixed'] = packet(b'\x0a', b'\x04' + sid(0, 0) + notify_bits(1.0, None, 2.0), b'\x0b\x00',
                        b'\x0d' + sid(1, 1), b'\x03' + sid(1, 1))

os.makedirs(os.path.join(OUT, 'net_packet'), exist_ok=True)
for key, value in seeds.items():
    with open(os.path.join(OUT, 'net_packet', key), 'wb') as f:
        f.write(value)

bit_seeds = {
    'empty_reads': b'\x00\x00',
    'byte_reads': b'\x00\x05' + bytes(range(1, 6)) + bytes(range(9)) * 3,
    'odd_bits': b'\x03\x08' + b'\xa5' * 8 + bytes([0x80, 0x81, 0x02, 0x83, 0x06, 0x07, 0x08, 0x48, 0xc8]),
    'quaternion': b'\x00\x07' + b'\x0f\xff\xff\xff\xff\xff\xf0' + bytes([8, 8, 0x88]),
    'past_end': b'\x07\x02' + b'\xff\xff' + bytes([6, 7, 6, 0x86, 0x87, 4, 5]),
}
os.makedirs(os.path.join(OUT, 'bitstream'), exist_ok=True)
for key, value in bit_seeds.items():
    with open(os.path.join(OUT, 'bitstream', key), 'wb') as f:
        f.write(value)
print(len(seeds), len(bit_seeds))

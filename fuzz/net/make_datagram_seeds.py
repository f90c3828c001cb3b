#!/usr/bin/python3
"""Writes the seed inputs of fuzz/corpus/net_datagram.

Each input: a play byte, then [target][length u16][datagram] records (see NetDatagramFuzz.cpp).
Seeds: every message kind 2-15 and 28-93 in a DATA datagram to each side, fragmented packets
(in order, reversed, disagreeing), every control kind, and broken headers and packets.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'net_datagram')
MARK = 0x5E55105E
SEARCH, OFFER, JOIN, WELCOME, REFUSE, READY, START, BYE, DATA, ACK = range(1, 11)


def header(kind, session=MARK, seq=0, index=0, count=1, flags=0, magic=0x4B56, version=1):
    return struct.pack('<HBBIIHHB', magic, version, kind, session, seq, index, count, flags)


def prefix(n):
    if n <= 63:
        return bytes([n])
    if n <= 0x3FFF:
        return bytes([(n >> 8) | 0x80, n & 0xFF])
    return bytes([(n >> 16) | 0xC0, (n >> 8) & 0xFF, n & 0xFF])


def packet(*messages, kind=2, time=1.0):
    return bytes([kind]) + struct.pack('<f', time) + b''.join(prefix(len(m)) + m for m in messages)


def record(target, datagram):
    return bytes([target]) + struct.pack('<H', len(datagram)) + datagram


def data(payload, seq, reliable=False, index=0, count=1, session=MARK):
    return header(DATA, session, seq, index, count, 1 if reliable else 0) + payload


def write(name, play, *records):
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name), 'wb') as f:
        f.write(bytes([play]) + b''.join(records))


FIELDS = bytes([0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00])

# Every kind, with a short and a full payload, to the client from the host and to the host.
for kind in list(range(2, 16)) + list(range(28, 94)):
    msg = bytes([kind]) + FIELDS
    write('kind_%02d' % kind, kind & 1,
          record(1, data(packet(msg), 1000 + kind)),
          record(0, data(packet(bytes([kind]) + FIELDS[:3]), 2000 + kind)),
          record(1, data(packet(bytes([kind])), 3000 + kind)))

# The lobby kinds with their exact payloads.
lobby = bytes([77]) + b''.join(struct.pack('<i', c) for c in (1, 2, 3, 4)) + b'\xf0'
write('lobby_list', 0, record(1, data(packet(lobby), 50)))
write('lobby_use', 0, record(0, data(packet(bytes([78]) + struct.pack('<ii', 2, 1)), 51)))
write('lobby_release', 0, record(0, data(packet(bytes([79]) + struct.pack('<ii', 3, 1)), 52)))
write('trap_score', 1, record(0, data(packet(bytes([90]) + struct.pack('<f', 12.5)), 53)))

# A reliable packet in three fragments, in order and reversed; fragments that disagree.
big = packet(bytes([200]) + bytes(range(256)) * 12)
frags = [big[i:i + 1200] for i in range(0, len(big), 1200)]
n = len(frags)
write('fragments_in_order', 1, *[record(1, data(f, 40 + 0, True, i, n)) for i, f in enumerate(frags)])
write('fragments_reversed', 0,
      *[record(1, data(f, 41, True, i, n)) for i, f in reversed(list(enumerate(frags)))])
write('fragments_unreliable', 0, *[record(0, data(f, 4000, False, i, n)) for i, f in enumerate(frags)])
write('fragments_disagree', 0, record(1, data(frags[0], 42, True, 0, n)),
      record(1, data(frags[1], 42, True, 1, n + 1)))
write('fragment_beyond', 0, record(1, data(frags[0], 43, True, n, n)))
write('reliable_ahead', 1, record(1, data(packet(bytes([29])), 9)), record(1, data(packet(bytes([29])), 8)))

# Control kinds, from the peer and from a stranger.
name = struct.pack('<B', 2) + 'Zo'.encode('utf-16-le')
write('search', 0, record(0, header(SEARCH, 0)), record(2, header(SEARCH, 0)))
write('offer', 0, record(1, header(OFFER, 77) + struct.pack('<iBB', 5, 1, 5) + name))
write('join', 0, record(2, header(JOIN) + b'\x00' + name), record(0, header(JOIN) + b'\x09' + name))
roster = bytes([1, 5]) + b'\x01\x00\x00' + name + b'\x01\x01\x00' + name + b'\x00\x00' + b'\x01' + \
    bytes([2]) + struct.pack('<IH', 0x7F000001, 2500)
write('welcome', 0, record(1, header(WELCOME, MARK, 9) + roster), record(3, header(WELCOME, MARK, 9) + roster))
write('refuse', 0, record(1, header(REFUSE) + bytes([10])))
write('ready', 0, record(0, header(READY, MARK, 1) + b'\x01'), record(0, header(READY, MARK, 99) + b'\x01'))
write('start', 0, record(1, header(START)), record(0, header(START)))
write('bye_host', 1, record(1, header(BYE)))
write('bye_client', 1, record(0, header(BYE)), record(2, header(BYE)))
write('ack', 0, record(0, header(ACK, MARK, 2) + struct.pack('<HIH', 1, 3, 0)),
      record(0, header(ACK, MARK, 1) + struct.pack('<H', 5)))

# Broken headers and packets.
write('short', 0, record(1, header(DATA)[:9]))
write('bad_magic', 0, record(1, header(DATA, magic=0x1234) + packet(bytes([29]))))
write('bad_version', 0, record(1, header(DATA, version=7) + packet(bytes([29]))))
write('bad_kind', 0, record(1, header(11)), record(1, header(0)))
write('wrong_session', 0, record(1, data(packet(bytes([29])), 60, session=1234)))
write('count_zero', 0, record(1, data(b'\x00' * 20, 61, True, 0, 0)))
write('count_huge', 0, record(1, data(b'\x00' * 20, 62, True, 0, 220)))
write('packet_short', 0, record(1, data(b'\x02\x00', 63)))
write('packet_nan', 0, record(1, data(packet(bytes([29]), time=float('nan')), 64)))
write('prefix_past_end', 0, record(1, data(packet() + b'\x90\x00\x1d', 65)))
write('next_level_cut', 0, record(1, data(packet(bytes([72, 0x34, 0x12])), 66)))

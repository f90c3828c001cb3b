#!/usr/bin/python3
"""Writes the seed inputs of fuzz/corpus/net_datagram.

Each input: a lobby byte, then [target][length u16][datagram] records (see NetDatagramFuzz.cpp):
target bits 0-1 the receiving side (0 host, 1 and 2 clients), bits 2-3 the side whose address the
datagram claims (3 a stranger), bit 4 a frame after it, bit 5 sealed with the keys of the side after
the claimed one. A counter field of SEAL makes the harness seal the datagram (counter and tag) with
the claimed side's keys for the receiver, as that member would.
Seeds: every message kind 2-15 and 28-93 in a DATA datagram to each side, fragmented packets
(in order, reversed, disagreeing), every control kind, broken headers and packets, and the hostile
ones: no tag, a member's tag in the host's name, far numbers, forged acknowledgements, clock
floods, notifies for others' actors.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'corpus', 'net_datagram')
MARK = 0x5E55105E
SEAL = 0x5EC2E75EC2E75EC2
PUBLIC = bytes(range(32))  # a public key no peer holds
SEARCH, OFFER, JOIN, WELCOME, REFUSE, READY, START, BYE, DATA, ACK, COOKIE = range(1, 12)
SEARCH_SIZE = 256
TAG = bytes(16)
COOKIE_BYTES = bytes(20)  # a cookie no host made


def header(kind, session=MARK, seq=0, index=0, count=1, flags=0, magic=0x4B56, version=4, counter=SEAL):
    return struct.pack('<HBBIQIHHB', magic, version, kind, session, counter, seq, index, count, flags)


def to(side, claimed=None, frame=False, other_keys=False):
    """A target byte: to the side, claiming the address of `claimed` (by default the host's when
    a client receives, the first client's when the host does; 3 a stranger)."""
    if claimed is None:
        claimed = 1 if side == 0 else 0
    return side | (claimed << 2) | (0x10 if frame else 0) | (0x20 if other_keys else 0)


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
        f.write(bytes([0 if play else 1]) + b''.join(records))


FIELDS = bytes([0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00])

# Every kind, with a short and a full payload, to the client from the host and to the host.
for kind in list(range(2, 16)) + list(range(28, 94)):
    msg = bytes([kind]) + FIELDS
    write('kind_%02d' % kind, kind & 1,
          record(to(1), data(packet(msg), 1000 + kind)),
          record(to(0), data(packet(bytes([kind]) + FIELDS[:3]), 2000 + kind)),
          record(to(1), data(packet(bytes([kind])), 3000 + kind)))

# The lobby kinds with their exact payloads.
lobby = bytes([77]) + b''.join(struct.pack('<i', c) for c in (1, 2, 3, 4)) + b'\xf0'
write('lobby_list', 0, record(to(1), data(packet(lobby), 50)))
write('lobby_use', 0, record(to(0), data(packet(bytes([78]) + struct.pack('<ii', 2, 1)), 51)))
write('lobby_release', 0, record(to(0), data(packet(bytes([79]) + struct.pack('<ii', 3, 1)), 52)))
write('trap_score', 1, record(to(0), data(packet(bytes([90]) + struct.pack('<f', 12.5)), 53)))

# A reliable packet in three fragments, in order and reversed; fragments that disagree.
big = packet(bytes([200]) + bytes(range(256)) * 12)
frags = [big[i:i + 1200] for i in range(0, len(big), 1200)]
n = len(frags)
write('fragments_in_order', 1, *[record(to(1), data(f, 40 + 0, True, i, n)) for i, f in enumerate(frags)])
write('fragments_reversed', 0,
      *[record(to(1), data(f, 41, True, i, n)) for i, f in reversed(list(enumerate(frags)))])
write('fragments_unreliable', 0, *[record(to(0), data(f, 4000, False, i, n)) for i, f in enumerate(frags)])
write('fragments_disagree', 0, record(to(1), data(frags[0], 42, True, 0, n)),
      record(to(1), data(frags[1], 42, True, 1, n + 1)))
write('fragment_beyond', 0, record(to(1), data(frags[0], 43, True, n, n)))
write('reliable_ahead', 1, record(to(1), data(packet(bytes([29])), 9)), record(to(1), data(packet(bytes([29])), 8)))

# Control kinds, from the peer and from a stranger.
name = struct.pack('<B', 2) + 'Zo'.encode('utf-16-le')
search = header(SEARCH, 0, counter=0)
write('search', 0, record(to(0), search + bytes(SEARCH_SIZE - len(search))),
      record(to(0, 3), search + bytes(SEARCH_SIZE - len(search))), record(to(0, 3), search))
write('offer', 0, record(to(1), header(OFFER, 77, counter=0) + struct.pack('<iBB', 5, 1, 5) + name + PUBLIC +
                                COOKIE_BYTES))
write('join', 0, record(to(0, 3), header(JOIN, counter=0) + b'\x00' + name + PUBLIC + COOKIE_BYTES + TAG),
      record(to(0), header(JOIN) + b'\x00' + name + PUBLIC + COOKIE_BYTES),
      record(to(0), header(JOIN, counter=0) + b'\x09' + name + PUBLIC + COOKIE_BYTES + TAG))
write('cookie', 0, record(to(1), header(COOKIE, counter=0) + COOKIE_BYTES),
      record(to(1, 3), header(COOKIE, counter=0) + COOKIE_BYTES[:5]))
roster = bytes([1, 0, 5]) + struct.pack('<f', 2.0) + b'\x01\x00\x00' + name + b'\x01\x01\x00' + name + \
    b'\x00\x00' + b'\x01' + bytes([2]) + struct.pack('<IH', 0x7F000001, 2500) + PUBLIC
write('welcome', 0, record(to(1), header(WELCOME, MARK, 9) + roster), record(to(1, 3), header(WELCOME, MARK, 9) + roster))
write('refuse', 0, record(to(1), header(REFUSE) + bytes([10])))
write('ready', 0, record(to(0), header(READY, MARK, 1) + b'\x01'), record(to(0), header(READY, MARK, 99) + b'\x01'))
write('start', 0, record(to(1), header(START)), record(to(0), header(START)))
write('bye_host', 1, record(to(1), header(BYE)))
write('bye_client', 1, record(to(0), header(BYE)), record(to(0, 3), header(BYE)))
write('ack', 0, record(to(0), header(ACK, MARK, 2) + struct.pack('<HIH', 1, 3, 0)),
      record(to(0), header(ACK, MARK, 1) + struct.pack('<H', 5)))

# Broken headers and packets.
write('short', 0, record(to(1), header(DATA)[:9]))
write('bad_magic', 0, record(to(1), header(DATA, magic=0x1234) + packet(bytes([29]))))
write('bad_version', 0, record(to(1), header(DATA, version=7) + packet(bytes([29]))))
write('bad_kind', 0, record(to(1), header(12)), record(to(1), header(0)))
write('wrong_session', 0, record(to(1), data(packet(bytes([29])), 60, session=1234)))
write('count_zero', 0, record(to(1), data(b'\x00' * 20, 61, True, 0, 0)))
write('count_huge', 0, record(to(1), data(b'\x00' * 20, 62, True, 0, 220)))
write('packet_short', 0, record(to(1), data(b'\x02\x00', 63)))
write('packet_nan', 0, record(to(1), data(packet(bytes([29]), time=float('nan')), 64)))
write('prefix_past_end', 0, record(to(1), data(packet() + b'\x90\x00\x1d', 65)))
write('next_level_cut', 0, record(to(1), data(packet(bytes([72, 0x34, 0x12])), 66)))


# Hostile ones: no tag, a tag one bit off, numbers far from the expected ones, acknowledgements
# of what was never sent, a flood of clock messages, notifies and internal messages for actors the
# sender does not own, a flood of creations, a spoofed BYE, silence.
def netid(serial, index):
    return struct.pack('<iHH', serial, index, 11)


write('no_tag', 1, record(to(1), header(DATA, counter=0, seq=70) + packet(bytes([200]))))
write('forged_tag', 1, record(to(1), header(DATA, counter=1 << 40, seq=71) + packet(bytes([200])) + bytes(16)))
write('far_unreliable', 1, record(to(1), data(packet(bytes([200])), 1000000000)),
      record(to(1, 0, True), data(packet(bytes([200])), 2)))
write('far_reliable', 1, record(to(1), data(packet(bytes([200])), 0x80000000, True)),
      record(to(1), data(packet(bytes([200])), 5000, True)))
write('ack_never_sent', 1, record(to(0), header(ACK, MARK, 100000) + struct.pack('<H', 0)),
      record(to(0), header(ACK, MARK, 1) + struct.pack('<HIH', 1, 900000, 0)))
clock = [record(to(0, 1, i % 8 == 7), data(packet(*[bytes([12, 1]) + struct.pack('<f', 0.5)] * 20), 80 + i, True))
         for i in range(40)]
write('clock_flood', 1, *clock)
write('clock_bad_values', 1, record(to(1), data(packet(bytes([11, 20]) + struct.pack('<ff', 1.0, float('nan'))), 90, True)),
      record(to(1), data(packet(bytes([11, 20]) + struct.pack('<ff', 1.0, 3.0e9)), 91, True)),
      record(to(1), data(packet(bytes([11, 4]) + struct.pack('<ff', float('inf'), 0.0)), 92, True)))
write('notify_not_owned', 1, record(to(0), data(packet(bytes([4]) + netid(0, 0) + b'\xff\xff\xff\xff\xff'), 100)),
      record(to(2, 1), data(packet(bytes([4]) + netid(1, 1) + b'\xff\xff\xff\xff\xff'), 101)))
write('notify_future', 1, record(to(1), data(packet(bytes([4]) + netid(0, 0) + b'\xff' * 13, time=1.0e5), 102)))
write('internal_not_owned', 1, record(to(0), data(packet(bytes([5]) + netid(0, 0) + b'\x2e\x15'), 103, True)))
creates = [bytes([2]) + netid(i + 1, i) + struct.pack('<i', 11) + b'\x04spm\x00' for i in range(60)]
write('create_flood', 1, *[record(to(0, 1, i % 10 == 9), data(packet(*creates[i:i + 1]), 110 + i, True))
                           for i in range(60)])
write('bye_spoofed', 1, record(to(1), header(BYE, counter=1 << 40) + bytes(16)), record(to(2, 0, False, True), header(BYE)))
write('achievements_from_client', 1, record(to(0), data(packet(*[bytes([92]), bytes([93])] * 30), 120, True)))
write('silence', 1, *[record(to(1, 3, True), b'') for _ in range(6)])

#!/usr/bin/env python3
"""Writes pack-file fixtures from the documented layout into OUTDIR.

OUTDIR/game/    packs and loose files (the game folder of the tests)
OUTDIR/src/     the source bytes of every stored entry, under its name
OUTDIR/manifest.txt   pack, name, kind, size and sha256 of each readable entry
"""
import hashlib
import lzma
import os
import random
import struct
import sys

PAGE = 32768
SIGNATURE = b"vossik_pack_v30000"

out = sys.argv[1]
game = os.path.join(out, "game")
rng = random.Random(20261212)
manifest = []


def text(n, seed):
    r = random.Random(seed)
    words = [b"spirit", b"trap", b"beam", b"harbour", b"reed", b"door", b"\r\n", b"\n", b"level", b"0123456789"]
    buf = bytearray()
    while len(buf) < n:
        buf += r.choice(words) + b" "
    return bytes(buf[:n])


def lzma_raw(data, lc, lp, pb, dict_size):
    filters = [{"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dict_size}]
    stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
    props = (pb * 5 + lp) * 9 + lc
    return struct.pack("<BIQ", props, dict_size, len(data)) + stream


def lzma_alone(data):
    s = lzma.compress(data, format=lzma.FORMAT_ALONE)
    return s[:5] + struct.pack("<Q", len(data)) + s[13:]


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def write_pack(name, entries, tail=0, sparse_size=None, raw_list=None, count=None):
    """entries: (name, stored bytes, flag, gap before, source or None, kind)."""
    listing = bytearray()
    offsets = []
    pos = 26 + sum(16 + len(e[0]) for e in entries)
    for e in entries:
        pos += e[3]
        offsets.append(pos)
        pos += len(e[1])
    for e, off in zip(entries, offsets):
        listing += struct.pack("<IIII", off, len(e[1]), e[2], len(e[0])) + e[0].encode()
    if raw_list is not None:
        listing = raw_list
    body = bytearray(SIGNATURE + struct.pack("<II", len(entries) if count is None else count, len(listing)) + listing)
    for e, off in zip(entries, offsets):
        body += rng.randbytes(off - len(body))
        body += e[1]
        if e[4] is not None:
            write(os.path.join(out, "src", name, e[0]), e[4])
            manifest.append("%s\t%s\t%s\t%d\t%s" % (name, e[0], e[5], len(e[4]), hashlib.sha256(e[4]).hexdigest()))
    body += rng.randbytes(tail)
    path = os.path.join(game, name)
    write(path, bytes(body))
    if sparse_size is not None:
        with open(path, "r+b") as f:
            f.truncate(sparse_size)


def entry(name, source, kind, gap=0, stored=None, flag=None):
    if stored is None:
        stored = source
    if flag is None:
        flag = 0 if kind in ("plain", "stream") else 1
    return (name, stored, flag, gap, source, kind)


def broken(name, stored, flag=1, gap=0):
    return (name, stored, flag, gap, None, "corrupt")


# The main pack: every kind of entry, offsets not page-aligned, a size not a multiple of 32 KB.
sound = text(3000, 1)
raw1 = text(50000, 2)
raw2 = bytes(rng.randrange(4) * 17 for _ in range(40000))
alone = text(30000, 3)
lines = b"first\r\nsecond\rthird\n\nlast"
cross = rng.randbytes(1000)
exact = rng.randbytes(4194304)
over = rng.randbytes(4194305)
nine = rng.randbytes(9 * 1024 * 1024 + 12345)
trunc = lzma_alone(text(20000, 4))
a_entries = [
    entry("data/templates/sound.qxr", sound, "plain", gap=7),
    entry("data/lz/raw1.bin", raw1, "lzma", gap=3, stored=lzma_raw(raw1, 3, 0, 2, 1 << 16)),
    entry("data/lz/raw2.bin", raw2, "lzma", gap=11, stored=lzma_raw(raw2, 0, 2, 0, 1 << 20)),
    entry("data/lz/alone.bin", alone, "lzma", gap=5, stored=lzma_alone(alone)),
    entry("data/text/lines.txt", lines, "plain"),
    entry("data/empty.bin", b"", "plain", gap=1),
    broken("data/lz/trunc.bin", trunc[: len(trunc) // 2]),
    broken("data/lz/badprops.bin", bytes([225]) + trunc[1:]),
    broken("data/lz/short.bin", trunc[:8]),
    broken("data/lz/highsize.bin", trunc[:5] + struct.pack("<Q", (1 << 32) + 10) + trunc[13:]),
]
# The page-crossing entry starts 300 bytes before a page boundary.
pos = 26 + sum(16 + len(e[0]) for e in a_entries) + 16 + len("data/cross.bin")
pos += sum(e[3] + len(e[1]) for e in a_entries)
pos += 16 + len("data/big/exact.bin") + 16 + len("data/big/over.bin") + 16 + len("data/big/nine.bin")
gap = (PAGE - pos % PAGE) - 300
if gap < 0:
    gap += PAGE
a_entries += [
    entry("data/cross.bin", cross, "plain", gap=gap),
    entry("data/big/exact.bin", exact, "plain", gap=PAGE - 1000 + 4),
    entry("data/big/over.bin", over, "stream", gap=123),
    entry("data/big/nine.bin", nine, "stream", gap=4567),
]
write_pack("a.pak", a_entries, tail=777)

# A later pack that shadows one name.
write_pack("b.pak", [entry("data/templates/sound.qxr", text(2000, 9), "plain"), entry("data/b_only.txt", b"b", "plain")])

# A compressed entry too large for the cache (stored as a sparse run).
huge = [("data/huge.bin", b"", 1, 0, None, "corrupt")]
listing = struct.pack("<IIII", 4096, 16 * 1024 * 1024, 1, len("data/huge.bin")) + b"data/huge.bin"
write_pack("huge.pak", huge, raw_list=listing, sparse_size=4096 + 16 * 1024 * 1024)

# Damaged packs.
write("%s/short.pak" % game, SIGNATURE[:10])
write("%s/badsig.pak" % game, b"vossik_pack_v29999" + struct.pack("<II", 0, 0))
name512 = b"n" * 512
write("%s/longname.pak" % game, SIGNATURE + struct.pack("<II", 1, 16 + 512) + struct.pack("<IIII", 0, 0, 0, 512) + name512)
write("%s/listpast.pak" % game, SIGNATURE + struct.pack("<II", 1, 4000) + struct.pack("<IIII", 0, 1, 0, 1) + b"x")
# One entry inside, one reaching past the end, one whose stored name goes on after a zero byte.
past_names = [b"data/in.txt", b"data/past.txt", b"data/zero.txt\0junk"]
past_list = 16 * 3 + sum(len(n) for n in past_names)
past_data = 26 + past_list
write("%s/entrypast.pak" % game, SIGNATURE + struct.pack("<II", 3, past_list)
      + struct.pack("<IIII", past_data, 2, 0, len(past_names[0])) + past_names[0]
      + struct.pack("<IIII", past_data, 100, 0, len(past_names[1])) + past_names[1]
      + struct.pack("<IIII", past_data + 1, 1, 0, len(past_names[2])) + past_names[2] + b"ok")
write("%s/toomany.pak" % game, SIGNATURE + struct.pack("<II", 3, 17) + struct.pack("<IIII", 0, 1, 0, 1) + b"x")
biglist = os.path.join(game, "biglist.pak")
write(biglist, SIGNATURE + struct.pack("<II", 1, 16 * 1024 * 1024))
with open(biglist, "r+b") as f:
    f.truncate(26 + 16 * 1024 * 1024)

# Loose files of the game folder.
write("%s/x.bin.qzm" % game, lzma_alone(b"loose compressed bytes"), mtime=1400000000)
write("%s/data/templates/loose.qxr.qzm" % game, lzma_alone(b"<loose/>"))
write("%s/data/templates/plain.qxr" % game, b"<plain/>")
write("%s/data/templates/sound.qxr" % game, b"<on disk/>")
write("%s/zero.bin.qzm" % game, trunc[:5] + struct.pack("<Q", 0) + trunc[13:])
write("%s/zero.bin" % game, b"plain zero")
for name in ("trunc", "badprops", "short", "highsize"):
    write("%s/data/lz/%s.bin" % (game, name), b"plain fallback")
write("%s/data/huge.bin" % game, b"plain huge")
# A loose compressed form beside a corrupt stored entry: only a missing entry looks for it.
write("%s/data/lz/trunc.bin.qzm" % game, lzma_alone(b"loose form"))

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")

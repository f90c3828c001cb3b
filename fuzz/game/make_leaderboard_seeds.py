#!/usr/bin/env python3
# Writes the leaderboards target's seeds (fuzz/corpus/leaderboards/) in its input form: the image's
# length, the entry to insert, then chunks of slot, repeat count, length and bytes.
import os
import struct
import sys

RECORD = 208
RECORDS = 1500
COUNTS = RECORD * RECORDS
FILE = COUNTS + 60
LONGEST = FILE + 255


def record(score, name, time):
    units = name.encode("utf-16-le")[:200]
    return struct.pack("<i", score) + units + bytes(200 - len(units)) + struct.pack("<f", time)


def chunk(slot, data, repeat=1):
    assert len(data) <= 255
    return struct.pack("<HBB", slot, repeat, len(data)) + data


def seed(length, chunks, board=2, score=500, name=b"Ada"):
    head = struct.pack("<I", length)[:3] + bytes([board]) + struct.pack("<i", score) + bytes([len(name)]) + name
    return head + b"".join(chunks)


def main(out):
    used = [chunk(0, record(500, "Ada", 61.5)), chunk(1, record(400, "Bo", 3.0)),
            chunk(15, record(9, "x" * 100, 7200.0)), chunk(1499, record(-1, "last", float("nan")))]
    counts = chunk(RECORDS, struct.pack("<15i", 2, 1, *([0] * 12), 100))
    seeds = {
        "empty": b"",
        "one_record": seed(RECORD, used[:1]),
        "short": seed(RECORD - 1, used[:1]),
        "no_counts": seed(FILE - 1, used + [counts]),
        "full": seed(FILE, used + [counts]),
        "long": seed(LONGEST, used + [chunk(RECORDS, struct.pack("<15i", 2, 1, *([0] * 12), 100) + bytes(range(195)))]),
        # Every place of every board used, and counts past 100 and below 0.
        "every_place": seed(FILE, [chunk(s, record(1000 - s // 15, "fill", 1.0), 255) for s in range(0, RECORDS, 255)] +
                            [chunk(RECORDS, struct.pack("<15i", *([101, -1, 100] * 5)))], board=14, score=2000),
    }
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus", "leaderboards"))

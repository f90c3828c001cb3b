#!/usr/bin/env python3
# Writes the spawner seeds of actor_attributes: records of (row byte, int32 index, length, text).
# Row bytes 64 and up pick the spawner rows (64 actor rows come first): 0-2 Group, 3-8 Schedule
# (Spawner, limits, StartTime, Repetitions, TimeBetween), 9-27 Pattern, 28-40 Area (28 SpawnAreaPos).
import os
import struct
import sys

ACTOR_ROWS = 64
GROUP_SPAWNER, GROUP_ONSCREEN, GROUP_GLOBAL = 0, 1, 2
SCHED_SPAWNER, START, REPS, BETWEEN = 3, 6, 7, 8
PAT_TYPE, PAT_DELTA, PAT_DIM, PAT_FROMCENTER, PAT_ERROR, PAT_AVOID, PAT_TOUCH = range(9, 16)
PAT_WAIT = 16 + 5
AREA_POS, AREA_WAIT = 28, 29 + 5


def record(row, index, text):
    data = text.encode()
    return bytes([ACTOR_ROWS + row]) + struct.pack("<i", index) + bytes([len(data)]) + data


SEEDS = {
    "spawner-group": [
        (GROUP_SPAWNER, 0, "Pattern"), (GROUP_SPAWNER, 1, "area"), (GROUP_SPAWNER, 2, "Group"),
        (SCHED_SPAWNER, 0, "Pattern"), (SCHED_SPAWNER, 1, "Group"), (SCHED_SPAWNER, 2, "Schedule"),
        (GROUP_SPAWNER, 3, "Schedule"), (GROUP_ONSCREEN, 0, "2"), (GROUP_GLOBAL, 0, "5"),
        (START, 0, "0"), (REPS, 0, "2147483647"), (BETWEEN, 0, "0"), (REPS, 1, "-4"),
        (START, 1, "nan"), (REPS, 30, "3"), (BETWEEN, -2, "1"), (GROUP_SPAWNER, 24, "Area"),
        (START, 23, "inf"), (GROUP_SPAWNER, 23, "Pattern"),
    ],
    "spawner-pattern": [
        (PAT_TYPE, 0, "XZRING"), (PAT_DIM, 0, "nan inf -inf 1e38"), (PAT_FROMCENTER, 0, "1"),
        (PAT_ERROR, 0, "-1e30 1e30"), (PAT_DELTA, 0, "inf"), (PAT_AVOID, 0, "1"), (PAT_TOUCH, 0, "nan"),
        (PAT_TYPE, 0, "CUBE"), (PAT_DIM, 0, "1e38 -1e38 3e38 0"), (PAT_WAIT, 0, "1e-30 1e-30"),
        (PAT_TYPE, 0, "7"), (PAT_AVOID, 0, "0"), (PAT_TOUCH, 0, "4"),
    ],
    "spawner-area": [
        (AREA_POS, 999, "1 1"), (AREA_POS, 1000, "2 2"), (AREA_POS, -1, "3 3"), (AREA_POS, 0, "0 0"),
        (AREA_POS, 1, "1 0"), (AREA_POS, 2, "2 0"), (AREA_WAIT, 0, "0 0"), (AREA_POS, 3, "nan 1"),
        (AREA_POS, 2, "0 1e38"), (AREA_POS, 5, "inf -inf"),
    ],
}

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus", "actor_attributes")
for name, records in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(b"".join(record(*r) for r in records))

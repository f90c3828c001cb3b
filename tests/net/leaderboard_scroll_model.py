#!/usr/bin/env python3
# The leaderboard viewer's two scroll moves, written from their description with Python's
# integers. Input lines: "down|up COUNT ROWS STEP TOP CURSOR"; output lines: "TOP CURSOR".
import sys


def down(count, rows, step, top, cursor):
    if count == 0:
        return top, cursor
    cursor += step
    if top + cursor >= count:
        if top < max(count - rows, 1):
            r = (top + cursor + 1) % count
            f = r - 1 if top + rows >= count and r != 0 else count - 1
            return rows * (f // rows), f % rows
        return 0, 0
    if cursor >= rows:
        return top + cursor - rows + 1, rows - 1
    return top, cursor


def up(count, rows, step, top, cursor):
    if count == 0:
        return top, cursor
    cursor -= step
    if top + cursor < 0:
        if top == 0:
            e = count - ((-(top + cursor) - 1) % count) - 1 if rows >= count else count - 1
            return rows * (e // rows), e % rows
        return 0, 0
    if cursor < 0:
        return top + cursor, 0
    return top, cursor


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    move = down if parts[0] == "down" else up
    top, cursor = move(*map(int, parts[1:]))
    print(top, cursor)

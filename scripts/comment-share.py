#!/usr/bin/env python3
"""Measures how much of the C++ bodies (.cpp) is comment, per folder and in total.

    scripts/comment-share.py [--depth N] [--sort] [PATH...]   (default: src, depth 2)

Two shares of the non-blank lines, per folder N levels below src/ (or below each PATH):
  whole  - lines that hold only a comment (the measure of the tree's review);
  bearing - lines that hold a comment, alone or after code.
A line inside a block comment counts as a comment line; text inside string, character and raw
string literals (shader sources) is not a comment. --sort lists the folders lowest share first.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

RAW_OPEN = re.compile(r'R"([^(\s]{0,16})\(')


def classify(text):
    """Yields (has_code, has_comment) for each non-blank line of a source."""
    in_block = False
    raw_end = None  # the closing delimiter of an open raw string
    for line in text.splitlines():
        if not line.strip():
            continue
        code = comment = False
        i, n = 0, len(line)
        while i < n:
            if raw_end is not None:
                j = line.find(raw_end, i)
                code = True
                if j < 0:
                    i = n
                else:
                    i = j + len(raw_end)
                    raw_end = None
                continue
            if in_block:
                comment = True
                j = line.find("*/", i)
                if j < 0:
                    i = n
                else:
                    i = j + 2
                    in_block = False
                continue
            c = line[i]
            if c.isspace():
                i += 1
            elif line.startswith("//", i):
                comment = True
                i = n
            elif line.startswith("/*", i):
                comment = True
                in_block = True
                i += 2
            elif c == "R" and RAW_OPEN.match(line, i) and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == "_")):
                m = RAW_OPEN.match(line, i)
                raw_end = ")" + m.group(1) + '"'
                code = True
                i = m.end()
            elif c in "\"'":
                # A plain literal ends on this line; a digit separator (1'000) is no literal.
                if c == "'" and i > 0 and line[i - 1].isalnum() and i + 1 < n and line[i + 1].isalnum() and \
                        line[i - 1].isdigit():
                    i += 1
                    continue
                code = True
                j = i + 1
                while j < n and line[j] != c:
                    j += 2 if line[j] == "\\" else 1
                i = j + 1
            else:
                code = True
                i += 1
        yield code, comment


def folder_of(path, base, depth):
    rel = os.path.relpath(os.path.dirname(path), base)
    parts = [] if rel == "." else rel.split(os.sep)
    return "/".join(parts[:depth]) or "."


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="*", default=["src"])
    parser.add_argument("--depth", type=int, default=2)
    parser.add_argument("--sort", action="store_true")
    args = parser.parse_args()
    rows = defaultdict(lambda: [0, 0, 0])  # folder -> [non-blank, whole, bearing]
    total = [0, 0, 0]
    for base in args.paths:
        for folder, _, names in os.walk(base):
            for name in names:
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                key = os.path.join(base, folder_of(path, base, args.depth)).rstrip("/.")
                for code, comment in classify(text):
                    for row in (rows[key], total):
                        row[0] += 1
                        row[1] += comment and not code
                        row[2] += comment
    if not total[0]:
        print("no .cpp files under " + " ".join(args.paths), file=sys.stderr)
        return 1

    def share(part, whole):
        return 100.0 * part / whole if whole else 0.0

    order = sorted(rows, key=lambda k: share(rows[k][1], rows[k][0])) if args.sort else sorted(rows)
    print(f"{'folder':40} {'lines':>8} {'whole %':>8} {'bearing %':>10}")
    for key in order:
        lines, whole, bearing = rows[key]
        print(f"{key:40} {lines:8} {share(whole, lines):8.1f} {share(bearing, lines):10.1f}")
    print(f"{'total':40} {total[0]:8} {share(total[1], total[0]):8.1f} {share(total[2], total[0]):10.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Lists the functions longer than a limit (default 80 lines) in C++ sources.

A function is a definition whose body opens with '{' alone at the start of a line (the
layout clang-format gives here) and closes with the next '}' at the start of a line; the
count is the lines strictly between the two braces. Usage:
    scripts/long-functions.py [--limit N] [PATH...]   (default: src)
"""
import os
import re
import sys


def functions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        if line != "{" or i == 0:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].startswith("}"):
            j += 1
        k = i - 1
        while k > 0 and lines[k - 1].strip() and not lines[k - 1].rstrip().endswith((";", "}", "{")) \
                and not lines[k - 1].lstrip().startswith(("//", "#")):
            k -= 1
        name = re.sub(r"\s+", " ", " ".join(lines[k:i]).strip())
        yield i + 1, j - i - 1, name


def main(argv):
    limit = 80
    if len(argv) > 1 and argv[0] == "--limit":
        limit = int(argv[1])
        argv = argv[2:]
    roots = argv or ["src"]
    found = []
    for root in roots:
        walk = [(root, [], [os.path.basename(root)])] if os.path.isfile(root) else os.walk(root)
        for folder, _, names in walk:
            for n in names:
                if not n.endswith((".cpp", ".h", ".c")):
                    continue
                path = folder if os.path.isfile(folder) else os.path.join(folder, n)
                for line, count, name in functions(path):
                    if count > limit:
                        found.append((count, path, line, name))
    for count, path, line, name in sorted(found, reverse=True):
        print(f"{count:5d}  {path}:{line}  {name[:100]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

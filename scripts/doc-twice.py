#!/usr/bin/env python3
"""Lists member functions described twice: by a comment above their declaration in a header and
by another above their definition in the .cpp beside it (same base name).

    scripts/doc-twice.py [--list] [--depth N] [PATH...]   (default: src, depth 1)

The header holds the contract; the .cpp may say how, why and on which thread, so a pair is not
always wrong: this reports, it does not gate. --list prints each pair's two places.
"""
import argparse
import os
import re
import sys
from collections import Counter

DEFINITION = re.compile(r'^(?:[\w:<>,\*&\s]+?\s+[\*&]?)?(\w+)::(~?\w+)\s*\(')


def comment_above(lines, i):
    """True when the lines just above line i (past template lines) are // comments."""
    j = i - 1
    while j >= 0 and lines[j].lstrip().startswith('template'):
        j -= 1
    return j >= 0 and lines[j].lstrip().startswith('//')


def header_comments(lines):
    """(class, name) of each declaration with a comment above it, by the class it sits in."""
    found = set()
    klass = None
    for i, line in enumerate(lines):
        m = re.match(r'\s*(?:class|struct)\s+(?:\w+\s+)?(\w+)\b[^;]*$', line)
        if m:
            klass = m.group(1)
            continue
        if klass is None or line.lstrip().startswith('//'):
            continue
        for name in re.findall(r'(?:^|[\s\*&])(~?\w+)\s*\(', line):
            if comment_above(lines, i):
                found.add((klass, name))
    return found


def scan(cpp):
    header = cpp[:-4] + '.h'
    if not os.path.exists(header):
        return []
    declared = header_comments(open(header, encoding='utf-8', errors='replace').read().splitlines())
    lines = open(cpp, encoding='utf-8', errors='replace').read().splitlines()
    pairs = []
    for i, line in enumerate(lines):
        m = DEFINITION.match(line)
        if not m or line.rstrip().endswith(';'):
            continue
        klass, name = m.groups()
        if (klass, name) in declared and comment_above(lines, i):
            pairs.append((header, cpp, i + 1, f'{klass}::{name}'))
    return pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--depth', type=int, default=1)
    parser.add_argument('paths', nargs='*', default=['src'])
    args = parser.parse_args()
    per_folder = Counter()
    total = 0
    for root in args.paths:
        for folder, _, files in os.walk(root):
            for f in sorted(files):
                if not f.endswith('.cpp'):
                    continue
                path = os.path.join(folder, f)
                parts = os.path.relpath(path, root).split(os.sep)[:-1][:args.depth]
                for header, cpp, line, name in scan(path):
                    per_folder[os.path.join(root, *parts)] += 1
                    total += 1
                    if args.list:
                        print(f'{cpp}:{line}: {name} (also {header})')
    for folder, n in sorted(per_folder.items()):
        print(f'{n:6d} {folder}')
    print(f'{total:6d} in all')
    return 0


if __name__ == '__main__':
    sys.exit(main())

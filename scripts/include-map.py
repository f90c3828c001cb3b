#!/usr/bin/env python3
"""Counts the includes between the families (sub-folders) of an area and finds their cycles.

    scripts/include-map.py [--root DIR] [--area game] [--map FILE] [--order a,b,...] [--edges]

Each source and header under src/<area>/ belongs to a family: the first folder below the area
("" for the area's own top level), or the one a --map file gives its base name, which tries a
folder assignment before any file moves. A map file has one family a line:
    family: Name Other Prefix* dir/Name
(base names without extension, * matching any tail; a name with a folder is matched against
the path below the area, for two files of one base name)
Prints the include counts from family to family, the families that include each other (directly
or round a longer cycle), and the back-edges of an order, lowest family first: the given --order,
else the one with the fewest back-edges. --edges lists the file pairs behind each back-edge.
Only quoted includes of "<area>/..." are read.
"""
import argparse
import fnmatch
import itertools
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def read_map(path):
    rules = []
    for line in open(path, encoding="utf-8"):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        family, _, names = line.partition(":")
        rules += [(pattern, family.strip()) for pattern in names.split()]
    return rules


def family_of(rel, rules):
    """rel: path below the area, e.g. "actors/Fighter.h"."""
    path = os.path.splitext(rel)[0]
    stem = os.path.basename(path)
    for pattern, family in rules:
        if fnmatch.fnmatchcase(path if "/" in pattern else stem, pattern):
            return family
    return rel.split("/")[0] if "/" in rel else ""


def scan(root, area, rules):
    base = os.path.join(root, "src", area)
    files = {}
    for folder, _, names in os.walk(base):
        for name in names:
            if name.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(folder, name), base)
                files[rel] = family_of(rel, rules)
    edges = defaultdict(list)  # (from family, to family) -> [(file, included file)]
    for rel, family in sorted(files.items()):
        text = open(os.path.join(base, rel), encoding="utf-8", errors="replace").read()
        for inc in INCLUDE.findall(text):
            if not inc.startswith(area + "/"):
                continue
            target = inc[len(area) + 1:]
            if target not in files:
                continue
            to = files[target]
            if to != family:
                edges[(family, to)].append((rel, target))
    return files, edges


def cycles(families, edges):
    """Strongly connected groups of two or more families (Tarjan)."""
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    index, low, stack, on, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for v in sorted(families):
        if v not in index:
            visit(v)
    return groups


def back_edges(order, edges):
    """Includes from a family to one placed above it (lowest first)."""
    rank = {f: i for i, f in enumerate(order)}
    return {k: v for k, v in edges.items() if rank[k[0]] < rank[k[1]]}


def best_order(families, edges):
    """The order with the fewest back-edge includes: exhaustive for up to 9 families, else
    greedy (repeatedly place lowest the family that includes the fewest of those left)."""
    families = sorted(families)
    weight = lambda order: sum(len(v) for v in back_edges(order, edges).values())
    if len(families) <= 9:
        return min(itertools.permutations(families), key=weight)
    left, order = set(families), []
    while left:
        pick = min(sorted(left), key=lambda f: sum(len(v) for (a, b), v in edges.items()
                                                 if a == f and b in left))
        order.append(pick)
        left.discard(pick)
    return tuple(order)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--area", default="game")
    parser.add_argument("--map")
    parser.add_argument("--order")
    parser.add_argument("--edges", action="store_true")
    parser.add_argument("--top", action="store_true",
                        help="count the area's top level as a family too (left out by default)")
    args = parser.parse_args()

    rules = read_map(args.map) if args.map else []
    files, edges = scan(args.root, args.area, rules)
    if not args.top:
        edges = {k: v for k, v in edges.items() if "" not in k}
    families = sorted({f for f in files.values() if args.top or f})
    name = lambda f: f or "(top)"

    print("includes from -> to:")
    width = max(len(name(f)) for f in families)
    for (a, b), pairs in sorted(edges.items()):
        print(f"  {name(a):>{width}} -> {name(b):<{width}} {len(pairs):4d}")
    groups = cycles(families, edges)
    print("cycles:" if groups else "cycles: none")
    for group in groups:
        print("  " + " <-> ".join(name(f) for f in group))

    order = tuple(args.order.split(",")) if args.order else best_order(families, edges)
    missing = set(families) - set(order)
    if missing:
        sys.exit("--order misses " + ", ".join(sorted(map(name, missing))))
    back = back_edges(order, edges)
    print("order (lowest first): " + " < ".join(name(f) for f in order))
    print(f"back-edges: {sum(len(v) for v in back.values())} includes")
    for (a, b), pairs in sorted(back.items()):
        print(f"  {name(a)} -> {name(b)}: {len(pairs)}")
        if args.edges:
            for src, inc in pairs:
                print(f"      {src} -> {inc}")
    return 1 if back else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Lists the functions longer than a limit (default 80 lines) in C++ sources.

A function is a definition whose body opens with '{' alone on a line (the layout
clang-format gives here), at the start of the line or indented inside a class body, after a
signature that holds '('; the body closes with the next '}' at the same indentation. The
count is the lines strictly between the two braces; text inside raw string literals (shader
sources) is not read.

A function "lists its steps" when at least two numbered steps ("// 1. ...") stand in the
comment above it or in its body, or its body carries step comments: whole-line comments at
the body's own indentation, at least three and one more for every 40 lines. With --no-steps
only the long functions without them are listed.
Usage:
    scripts/long-functions.py [--limit N] [--no-steps] [PATH...]   (default: src)
"""
import os
import re
import sys

CONTROL = re.compile(r"^(if|for|while|switch|else|do|catch|try|case|default|return|namespace|struct|"
                     r"class|union|enum|extern)\b")
NUMBERED = re.compile(r"^\s*//\s*(?:[-*]\s*)?\d+[a-z]?[.)]\s")


def signature(lines, i):
    """The definition's first line and text above line i (the '{'), or None for a block that is
    no function (a scope, a class, an initialiser)."""
    k = i - 1
    while k >= 0 and not lines[k].strip():
        k -= 1
    if k < 0:
        return None
    last = lines[k].rstrip()
    if last.lstrip().startswith(("//", "#")) or last.endswith((";", "{", "}", ",", "=")):
        return None
    start = k
    while start > 0:
        prev = lines[start - 1].rstrip()
        if not prev.strip() or prev.endswith((";", "}", "{")) or prev.lstrip().startswith(("//", "#")) \
                or prev.lstrip() in ("public:", "private:", "protected:"):
            break
        start -= 1
    name = re.sub(r"\s+", " ", " ".join(lines[start:k + 1]).strip())
    if "(" not in name or CONTROL.match(name):
        return None
    return start, name


def steps_above(lines, start):
    n = 0
    k = start - 1
    while k >= 0 and lines[k].lstrip().startswith("//"):
        if NUMBERED.match(lines[k]):
            n += 1
        k -= 1
    return n


RAW_OPEN = re.compile(r'R"([^(\s]{0,16})\(')


def blank_raw_strings(lines):
    """The lines with the text of raw string literals (shader sources and the like) blanked."""
    out, closing = [], None
    for line in lines:
        if closing:
            end = line.find(closing)
            out.append("" if end < 0 else line[end + len(closing):])
            if end >= 0:
                closing = None
            continue
        m = RAW_OPEN.search(line)
        if m and line.find(")" + m.group(1) + '"', m.end()) < 0:
            closing = ")" + m.group(1) + '"'
        out.append(line)
    return out


def functions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = blank_raw_strings(f.read().split("\n"))
    for i, line in enumerate(lines):
        if line.strip() != "{" or i == 0:
            continue
        indent = line[: len(line) - len(line.lstrip())]
        found = signature(lines, i)
        if not found:
            continue
        start, name = found
        close = indent + "}"
        j = i + 1
        while j < len(lines) and not (lines[j].startswith(close) and
                                      (len(indent) == 0 or lines[j][len(indent)] == "}")):
            j += 1
        body = lines[i + 1:j]
        inner = indent + "    "
        comments = sum(1 for b in body if b.startswith(inner + "//"))
        numbered = steps_above(lines, start) + sum(1 for b in body if NUMBERED.match(b))
        count = j - i - 1
        has_steps = numbered >= 2 or comments >= 3 + count // 40
        yield i + 1, count, name, has_steps


def main(argv):
    limit = 80
    no_steps = False
    while argv and argv[0].startswith("--"):
        if argv[0] == "--limit":
            limit = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--no-steps":
            no_steps = True
            argv = argv[1:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    roots = argv or ["src"]
    found = []
    for root in roots:
        walk = [(os.path.dirname(root), [], [os.path.basename(root)])] if os.path.isfile(root) else os.walk(root)
        for folder, _, names in walk:
            for n in names:
                if not n.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(folder, n)
                for line, count, name, has_steps in functions(path):
                    if count > limit and not (no_steps and has_steps):
                        found.append((count, path, line, name, has_steps))
    for count, path, line, name, has_steps in sorted(found, reverse=True):
        mark = "" if has_steps else "  [no steps]"
        print(f"{count:5d}  {path}:{line}  {name[:100]}{mark}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Checks that every file and function a document names still exists.

    scripts/check-journeys.py [--root DIR] DOC.md

Two forms are read from the back-quoted spans of the document:
  `path:Name`            the file exists and defines Name: `CLASS::Method(` (or, in a header, the
                         class CLASS with a member `Method(`), or a free function `Name(`;
  `NAME` (`path`)        the file declares the class or struct NAME (`Outer::Inner` for nested).
Back-quoted paths alone must exist. Prints one line per broken name; exit code 1 when any.
"""
import argparse
import os
import re
import sys

SPAN = re.compile(r"`([^`]+)`")
CALL = re.compile(r"^((?:src|tests|tools|bench|fuzz|content|scripts|docs)/[\w./+-]+):([A-Za-z_][\w:~]*)$")
PATH = re.compile(r"^(?:src|tests|tools|bench|fuzz|content|scripts|docs)/[\w./+-]+\.\w+$")
CLASS_THEN_PATH = re.compile(r"`([A-Za-z_][\w:]*)` \(`((?:src)/[\w./+-]+\.h)`\)")


def code_of(text):
    """The text without comments, so a name only mentioned in a comment does not count."""
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def declares_class(code, name):
    last = name.split("::")[-1]
    return re.search(r"\b(?:class|struct)\s+(?:\w+\s+)?" + re.escape(last) + r"\b(?!\s*;)", code) is not None


def defines(code, name):
    parts = name.split("::")
    if len(parts) == 1:
        return re.search(r"\b" + re.escape(name) + r"\s*\(", code) is not None
    qualified = r"\b" + r"\s*::\s*".join(re.escape(p) for p in parts) + r"\s*\("
    if re.search(qualified, code):
        return True
    # Defined inside its class body (a header or a class local to a source file).
    owner, member = parts[-2], parts[-1]
    match = re.search(r"\b(?:class|struct)\s+(?:\w+\s+)?" + re.escape(owner) + r"\b[^;{]*\{", code)
    if not match:
        return False
    depth, i = 1, match.end()
    while i < len(code) and depth:
        depth += {"{": 1, "}": -1}.get(code[i], 0)
        i += 1
    return re.search(r"[\s~*&]" + re.escape(member) + r"\s*\(", code[match.end():i]) is not None


def check(doc, root):
    text = open(doc, encoding="utf-8").read()
    errors = []
    cache = {}

    def read(path):
        if path not in cache:
            full = os.path.join(root, path)
            cache[path] = code_of(open(full, encoding="utf-8", errors="replace").read()) if os.path.isfile(full) else None
        return cache[path]

    for span in SPAN.findall(text):
        span = span.strip()
        m = CALL.match(span)
        if m:
            path, name = m.groups()
            code = read(path)
            if code is None:
                errors.append(f"{span}: no file {path}")
            elif not defines(code, name):
                errors.append(f"{span}: {path} does not define {name}")
        elif PATH.match(span) and read(span) is None:
            errors.append(f"{span}: no such file")
    for name, path in CLASS_THEN_PATH.findall(text):
        code = read(path)
        if code is None:
            errors.append(f"{name} ({path}): no such file")
        elif not declares_class(code, name):
            errors.append(f"{name} ({path}): not declared there")
    return errors


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("doc")
    args = parser.parse_args()
    errors = check(args.doc, args.root)
    for e in errors:
        print(f"{args.doc}: {e}")
    if errors:
        return 1
    print(f"{args.doc}: every named file and function exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())

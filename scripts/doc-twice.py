#!/usr/bin/env python3
"""Lists functions described twice: by a comment at their declaration in a header and by another
above their definition in a .cpp.

    scripts/doc-twice.py [--wide] [--list] [--depth N] [PATH...]   (default: src, depth 1)

Narrow (the default): member functions, the comment standing on the line above the declaration,
the header beside the .cpp (same base name).
--wide: also free functions (declared at namespace scope in the header, defined at namespace scope
or qualified by their namespace in the .cpp), a comment at the end of the declaration's line
counts, and every header the .cpp includes with quotes is read (so ActorBox.cpp is matched with
Actor.h). Definitions in an unnamed namespace or marked static at namespace scope are the .cpp's
own and never paired.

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


# --- The wide scan: a small reader of statements at namespace and class scope. ---

SKIP_STATEMENT = re.compile(r'^(?:using|typedef|static_assert|friend\s+(?:class|struct)|return|'
                            r'namespace\s*\w*\s*=|enum\b)')
NAME = re.compile(r'(operator\s*(?:\(\)|\[\]|[^\s(]+)|~?[A-Za-z_][\w]*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*\(')
# The text before a function body's '{': the parameter list's ')' then qualifiers.
BODY_FOLLOWS = re.compile(r'\)\s*(?:(?:const|override|final|noexcept|volatile|mutable)\b\s*|&&?\s*|'
                          r'noexcept\s*\([^)]*\)\s*|->\s*[\w:<>,\*&\s]+?)*$')
CTOR_INIT = re.compile(r'\)\s*(?:noexcept\s*)?:(?!:)')
MACRO_LINE = re.compile(r'^[A-Z][A-Z0-9_]*\s*\([^;{}]*\)$')
KEYWORDS = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'decltype', 'alignof', 'static_assert',
            'catch', 'void', 'int', 'bool', 'char', 'float', 'double', 'auto', 'unsigned', 'const',
            'VOSSIK_ASSERT', 'assert'}


class Item:
    __slots__ = ('kind', 'scope', 'name', 'line', 'end_line', 'static', 'anonymous')

    def __init__(self, kind, scope, name, line, end_line, static, anonymous):
        self.kind, self.scope, self.name = kind, scope, name
        self.line, self.end_line, self.static, self.anonymous = line, end_line, static, anonymous


def code_lines(text):
    """Per character: the code with comments, strings and preprocessor lines blanked."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == '#':
            # Preprocessor line, with its continuations.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append(' \n')
                    i += 2
                    continue
                out.append(' ')
                i += 1
            continue
        if c == '\n':
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                out.append(' ')
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(''.join('\n' if ch == '\n' else ' ' for ch in text[i:end]))
            i = end
            continue
        m = re.match(r'R"([^(\s]{0,16})\(', text[i:i + 20]) if c == 'R' else None
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            close = ')' + m.group(1) + '"'
            end = text.find(close, i + m.end())
            end = n if end < 0 else end + len(close)
            out.append(''.join('\n' if ch == '\n' else ' ' for ch in text[i:end]))
            i = end
            continue
        if c in '"\'':
            if c == "'" and re.search(r"(?<![\w'])\d[\w']*$", text[max(0, i - 40):i]) and i + 1 < n \
                    and text[i + 1].isalnum():
                out.append(' ')  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(' ' * (min(j, n - 1) - i + 1))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def strip_template(s):
    """s without a leading template<...> (nested brackets too)."""
    m = re.match(r'^template\s*<', s)
    if not m:
        return s
    depth, i = 1, m.end()
    while i < len(s) and depth:
        depth += {'<': 1, '>': -1}.get(s[i], 0)
        i += 1
    return s[i:].lstrip()


def read_items(text):
    """The function declarations and definitions at namespace and class scope of a source."""
    code = code_lines(text)
    items = []
    scopes = []  # (kind, name): kind in namespace, class, body, init
    stmt = []
    stmt_line = None
    line = 1
    init_depth = 0  # braces of an initialiser inside the statement being read

    def scope_names():
        return tuple(name for kind, name in scopes if kind in ('namespace', 'class'))

    def in_declaration_scope():
        return all(kind in ('namespace', 'class') for kind, _ in scopes)

    def anonymous():
        return any(kind == 'namespace' and name == '' for kind, name in scopes)

    def finish(kind):
        nonlocal stmt, stmt_line
        s = re.sub(r'\s+', ' ', ''.join(stmt)).strip()
        s = strip_template(s)
        s = re.sub(r'^\[\[[^\]]*\]\]\s*', '', s)
        if s and '(' in s and not SKIP_STATEMENT.match(s):
            m = NAME.search(s)
            if m:
                name = re.sub(r'\s+', '', m.group(1))
                if name.split('::')[-1] not in KEYWORDS:
                    is_static = re.match(r'^(?:inline\s+|constexpr\s+)*static\b', s) is not None
                    items.append(Item(kind, scope_names(), name, stmt_line, line, is_static, anonymous()))
        stmt = []
        stmt_line = None

    i = 0
    n = len(code)
    while i < n:
        c = code[i]
        if c == '\n':
            line += 1
            if stmt:
                if not init_depth and MACRO_LINE.match(''.join(stmt).strip()):
                    stmt, stmt_line = [], None  # a macro that needs no ';'
                else:
                    stmt.append(' ')
            i += 1
            continue
        if scopes and scopes[-1][0] == 'body':
            if c == '{':
                scopes.append(('body', ''))
            elif c == '}':
                scopes.pop()
                if not scopes or scopes[-1][0] != 'body':
                    stmt, stmt_line = [], None
            i += 1
            continue
        if init_depth:
            if c == '{':
                init_depth += 1
            elif c == '}':
                init_depth -= 1
            stmt.append(c)
            i += 1
            continue
        if c.isspace():
            if stmt:
                stmt.append(c)
            i += 1
            continue
        if stmt_line is None:
            stmt_line = line
        if c == ';':
            if in_declaration_scope():
                finish('decl')
            stmt, stmt_line = [], None
            i += 1
            continue
        if c == ':' and not code.startswith('::', i) and (i == 0 or code[i - 1] != ':'):
            head = ''.join(stmt).strip()
            if head in ('public', 'private', 'protected'):
                stmt, stmt_line = [], None
                i += 1
                continue
        if c == '{':
            s = strip_template(re.sub(r'\s+', ' ', ''.join(stmt)).strip())
            plain = re.sub(r'operator\s*[^\s(]*', 'operator', s)
            if re.match(r'^(?:inline\s+)?namespace\b', s):
                m = re.match(r'^(?:inline\s+)?namespace\s*([\w:]*)', s)
                scopes.append(('namespace', m.group(1)))
                stmt, stmt_line = [], None
            elif re.match(r'^extern\s*$', s):
                scopes.append(('namespace', None))  # extern "C" { ... }
                stmt, stmt_line = [], None
            elif re.search(r'\b(?:class|struct|union)\b', s) and '(' not in s.split(':')[0] \
                    and '=' not in plain:
                m = re.search(r'\b(?:class|struct|union)\s+(?:\w+\s+)?(?:alignas\s*\([^)]*\)\s*)?(\w+)', s)
                scopes.append(('class', m.group(1) if m else ''))
                stmt, stmt_line = [], None
            elif re.search(r'\benum\b', s):
                init_depth = 1
                stmt.append(c)
            elif '(' in s and (BODY_FOLLOWS.search(s) or (CTOR_INIT.search(s) and s[-1:] in ')}')) \
                    and '=' not in plain.split('(')[0]:
                if in_declaration_scope():
                    finish('def')
                scopes.append(('body', ''))
            else:
                init_depth = 1
                stmt.append(c)
            i += 1
            continue
        if c == '}':
            if scopes:
                scopes.pop()
            stmt, stmt_line = [], None
            i += 1
            continue
        stmt.append(c)
        i += 1
    return items


def has_comment_above(lines, line):
    """True when the line above a statement starting at `line` (1-based; past template and
    attribute lines) is a comment."""
    j = line - 2
    while j >= 0 and lines[j].lstrip().startswith(('template', '[[')):
        j -= 1
    if j < 0:
        return False
    above = lines[j].strip()
    return above.startswith('//') or above.endswith('*/')


def has_trailing_comment(lines, end_line):
    text = lines[end_line - 1] if end_line - 1 < len(lines) else ''
    return re.search(r';\s*//', text) is not None


HEADERS = {}


def header_index(path):
    """(class or None, name) -> True for each function declared in a header with a comment."""
    if path not in HEADERS:
        text = open(path, encoding='utf-8', errors='replace').read()
        lines = text.splitlines()
        found = {}
        for item in read_items(text):
            if item.kind != 'decl':
                continue
            described = has_comment_above(lines, item.line) or has_trailing_comment(lines, item.end_line)
            key = (item.scope[-1] if item.scope else None, item.name.split('::')[-1])
            found.setdefault(key, False)
            found[key] |= described
        HEADERS[path] = found
    return HEADERS[path]


def included_headers(cpp, src_roots):
    own = cpp[:-4] + '.h'
    found = [own] if os.path.exists(own) else []
    for m in re.finditer(r'^\s*#\s*include\s*"([^"]+)"', open(cpp, encoding='utf-8', errors='replace').read(),
                         re.M):
        for base in [os.path.dirname(cpp)] + src_roots:
            path = os.path.normpath(os.path.join(base, m.group(1)))
            if path.endswith('.h') and os.path.exists(path):
                if path not in found:
                    found.append(path)
                break
    return found


def namespaces_of(path):
    text = open(path, encoding='utf-8', errors='replace').read()
    return set(re.findall(r'\bnamespace\s+(\w+)', text))


def scan_wide(cpp, src_roots):
    headers = included_headers(cpp, src_roots)
    if not headers:
        return []
    indexes = [(h, header_index(h), namespaces_of(h)) for h in headers]
    text = open(cpp, encoding='utf-8', errors='replace').read()
    lines = text.splitlines()
    pairs = []
    for item in read_items(text):
        if item.kind != 'def' or item.anonymous or not has_comment_above(lines, item.line):
            continue
        parts = item.name.split('::')
        name = parts[-1]
        owner = parts[-2] if len(parts) > 1 else None
        if owner is None and item.static:
            continue
        for header, index, spaces in indexes:
            keys = [(owner, name)]
            if owner is None:
                keys = [(item.scope[-1] if item.scope else None, name), (None, name)]
            elif owner in spaces:
                keys.append((None, name))
            if any(index.get(k) for k in keys):
                pairs.append((header, cpp, item.line, item.name))
                break
    return pairs


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--wide', action='store_true')
    parser.add_argument('--depth', type=int, default=1)
    parser.add_argument('paths', nargs='*', default=['src'])
    args = parser.parse_args()
    src_roots = ['src']
    here = os.path.dirname(os.path.abspath(__file__))
    src_roots.append(os.path.join(os.path.dirname(here), 'src'))
    per_folder = Counter()
    total = 0
    for root in args.paths:
        walk = [(os.path.dirname(root), [], [os.path.basename(root)])] if os.path.isfile(root) else os.walk(root)
        for folder, _, files in walk:
            for f in sorted(files):
                if not f.endswith('.cpp'):
                    continue
                path = os.path.join(folder, f)
                parts = os.path.relpath(path, root).split(os.sep)[:-1][:args.depth] if path != root else []
                found = scan_wide(path, src_roots) if args.wide else scan(path)
                for header, cpp, line, name in found:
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

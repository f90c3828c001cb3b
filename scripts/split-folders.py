#!/usr/bin/env python3
"""Moves the files of flat area folders into role folders by a batch's move map.

    python3 scripts/split-folders.py BATCH    (BATCH: a folder of scripts/split-folders/)

A batch holds map.txt ("area <folder under src/>" lines naming the areas it splits, then "old new"
lines, paths under src/, a file a line; a file that stays puts its path twice), layer-rules.cmake
(sections "# split-folders NAME: begin" ... "# split-folders NAME: end", each put in place of the
section of that name in cmake/CheckLayerIncludes.cmake), readme/ (READMEs laid over the tree as
they stand, src/... under it) and, for each README that replaces one the tree has today, its text
as the new one was written against, under readme-base/.

Run it on the merged tree (other branches edit files in these folders), from the repository's
root on a clean checkout:
    python3 scripts/split-folders.py BATCH && cmake --build build-test -j4 \
      && ctest --test-dir build-test -j4 -LE 'slow|gl' && git add -A && git commit
(the build re-globs and compiles the areas and all that includes them anew). It refuses to start
unless every file at the top of a split area is in the map (a file added since the map was written
is listed with a guessed line: place it by its role, edit map.txt in place and run it again) and
unless each README it replaces is still the one its new text was written against (carry the
change into both copies). A mapped file that is gone is passed over and named. After a later stop,
`git reset -q --hard && git clean -fdq src` undoes it (the folders it made would stay, empty, and
fail the layer check; commit a mended map first). It then
  - moves each file with `git mv`;
  - rewrites each quoted include of a moved file in src/, tests/, bench/, fuzz/ and tools/;
  - rewrites the moved paths named in the build files, the unity list, docs/, the READMEs and
    the code's comments, and widens a glob of an area's top-level headers to the folders that took them;
  - puts the batch's sections into cmake/CheckLayerIncludes.cmake;
  - copies the batch's READMEs over the tree;
and ends by checking that no include of an old path is left and by running the layer check.
"""
import os
import re
import subprocess
import sys

ROOT_DIR = os.path.join('scripts', 'split-folders')
CODE_ROOTS = ['src', 'tests', 'bench', 'fuzz', 'tools']
CODE_EXT = ('.h', '.hpp', '.hh', '.cpp', '.cc', '.c', '.inl', '.ipp')
SECTION = re.compile(r'^# split-folders ([\w-]+): begin\n(.*?)^# split-folders \1: end\n', re.M | re.S)
KEPT = {'CMakeLists.txt', 'README.md'}

HERE = None
AREAS = []


def die(lines):
    for line in lines:
        print('split-folders: ' + line, file=sys.stderr)
    sys.exit(1)


def git(*args):
    return subprocess.check_output(('git',) + args, text=True)


def read_map():
    moves = {}
    for number, line in enumerate(open(os.path.join(HERE, 'map.txt')), 1):
        line = line.split('#', 1)[0].strip()
        if not line:
            continue
        parts = line.split()
        if len(parts) != 2:
            die([f'map.txt:{number}: want "old new" (paths under src/) or "area <folder>", got "{line}"'])
        if parts[0] == 'area':
            AREAS.append(parts[1].strip('/'))
            continue
        old, new = parts
        if old in moves:
            die([f'map.txt:{number}: {old} is listed twice'])
        moves[old] = new
    if not AREAS:
        die(['map.txt names no area ("area <folder under src/>")'])
    return moves


def area_of(path):
    # The longest area the path (under src/) lies in.
    best = None
    for area in AREAS:
        if path.startswith(area + '/') and (best is None or len(area) > len(best)):
            best = area
    return best


def top_files():
    # The files at the top of each split area (those of its sub-folders may stay unmapped).
    out = []
    for area in AREAS:
        for f in git('ls-files', '--', 'src/' + area).split():
            f = f[4:]
            if os.path.dirname(f) == area and os.path.basename(f) not in KEPT:
                out.append(f)
    return out


def guess(path, moves):
    # Where the mapped file of the same folder with the longest common name start went.
    folder, name = os.path.split(path)
    best, length = None, 0
    for old, new in moves.items():
        if os.path.dirname(old) != folder:
            continue
        common = len(os.path.commonprefix([name, os.path.basename(old)]))
        if common > length:
            best, length = new, common
    return os.path.join(os.path.dirname(best) if best else folder, name)


def preflight(moves):
    errors = []
    # The batch may be mended in place; anything else changed would mix with the move.
    changed = [line[3:] for line in git('status', '--porcelain', '--untracked-files=no').splitlines()]
    if any(not path.startswith(ROOT_DIR + '/') for path in changed):
        errors.append('the work tree has changes outside ' + ROOT_DIR + '/; run on a clean checkout')
    tracked = {f[4:] for f in git('ls-files', '--', *('src/' + a for a in AREAS)).split()}
    for f in sorted(top_files()):
        if f not in moves:
            errors.append(f'src/{f} is in no line of {HERE}/map.txt: add "{f} {guess(f, moves)}" '
                          '(a guess by its closest name; place it by its role) and run again')
    gone = []
    for old, new in sorted(moves.items()):
        if area_of(old) is None or area_of(new) != area_of(old):
            errors.append(f'map.txt: {old} -> {new} leaves its area')
        if old not in tracked:
            if old != new and os.path.exists(os.path.join('src', new)):
                errors.append(f'src/{old} is gone and src/{new} is there: already split?')
            else:
                gone.append(old)
            continue
        if os.path.exists(os.path.join('src', new)) and old != new:
            errors.append(f'src/{new} exists already')
    targets = [n for o, n in moves.items() if o != n]
    if len(set(targets)) != len(targets):
        errors.append('map.txt: two files go to one path')
    # A README that the batch replaces must be the one its new text was written against.
    for dirpath, _, names in os.walk(os.path.join(HERE, 'readme')):
        for name in names:
            dst = os.path.relpath(os.path.join(dirpath, name), os.path.join(HERE, 'readme'))
            if not os.path.exists(dst):
                continue
            base = os.path.join(HERE, 'readme-base', dst)
            if not os.path.exists(base) or open(base).read() != open(dst).read():
                errors.append(f'{dst} is not the text {HERE}/readme/{dst} was written against '
                              f'({HERE}/readme-base/{dst}): carry its change into both and run again')
    if errors:
        die(errors)
    for old in gone:
        print(f'split-folders: src/{old} (map.txt) is not in the tree: passed over')
        del moves[old]


def code_files():
    files = git('ls-files', '--', *CODE_ROOTS).split()
    return [f for f in files if f.endswith(CODE_EXT) and os.path.isfile(f)]


def text_files():
    files = git('ls-files').split()
    keep = []
    for f in files:
        base = os.path.basename(f)
        if f.startswith(ROOT_DIR + '/') or f == 'scripts/split-folders.py':
            continue
        if base == 'CMakeLists.txt' or f.endswith(('.cmake', '.md')) or f == 'cmake/unity-alone.txt':
            if os.path.isfile(f):
                keep.append(f)
    return keep


def rewrite(path, fn):
    with open(path, encoding='utf-8', errors='surrogateescape') as fh:
        text = fh.read()
    new = fn(text)
    if new != text:
        with open(path, 'w', encoding='utf-8', errors='surrogateescape') as fh:
            fh.write(new)
        return True
    return False


INCLUDE = re.compile(r'^([ \t]*#[ \t]*include[ \t]*)([<"])([^">]+)([">])', re.M)


def rewrite_includes(moves):
    def fix(match):
        target = match.group(3)
        if target in moves:
            target = moves[target]
        return match.group(1) + match.group(2) + target + match.group(4)
    changed = 0
    for f in code_files():
        changed += rewrite(f, lambda t: INCLUDE.sub(fix, t))
    return changed


def rewrite_text_paths(moves):
    # Paths named whole ("src/render/Light.h", "render/Light.h"), not part of a longer path.
    olds = sorted((o for o, n in moves.items() if o != n), key=len, reverse=True)
    if not olds:
        return 0
    pattern = re.compile(r'(?<![\w/.-])(src/)?(' + '|'.join(re.escape(o) for o in olds) + r')(?![\w/-]|\.\w)')
    # Widen "src/<area>/*.h" (an area's top-level headers) to the folders that took them.
    tops = {}
    for old, new in moves.items():
        area = area_of(old)
        if '/' not in old[len(area) + 1:]:
            tops.setdefault(area, set()).add(os.path.dirname(new))
    glob = re.compile(r'(\$\{CMAKE_SOURCE_DIR\}/src/)(' + '|'.join(re.escape(a) for a in tops) + r')/\*\.(h|cpp)\b')

    def fix(text):
        text = pattern.sub(lambda m: (m.group(1) or '') + moves[m.group(2)], text)
        return glob.sub(lambda m: ' '.join(f'{m.group(1)}{d}/*.{m.group(3)}' for d in sorted(tops[m.group(2)])), text)
    changed = 0
    for f in text_files():
        changed += rewrite(f, fix)
    # A path named in a code comment.
    comment = re.compile(r'//.*')

    def fix_comments(text):
        return comment.sub(lambda m: pattern.sub(lambda p: (p.group(1) or '') + moves[p.group(2)], m.group(0)), text)
    for f in code_files():
        changed += rewrite(f, fix_comments)
    # The CMakeLists of an area, and of each folder above it within src/, name its sources
    # relative to themselves (audio/CMakeLists.txt names "core/SoundI.cpp").
    for area in AREAS:
        folder = area
        while folder:
            cmake = os.path.join('src', folder, 'CMakeLists.txt')
            cut = len(folder) + 1
            folder = os.path.dirname(folder)
            if not os.path.exists(cmake):
                continue
            local = {o[cut:]: n[cut:] for o, n in moves.items() if area_of(o) == area}
            names = sorted((k for k, v in local.items() if k != v), key=len, reverse=True)
            if not names:
                continue
            bare = re.compile(r'(?<![\w/.-])(' + '|'.join(re.escape(k) for k in names) + r')(?![\w/.-])')
            changed += rewrite(cmake, lambda t: bare.sub(lambda m: local[m.group(1)], t))
    # The unity list stays sorted.
    unity = os.path.join('cmake', 'unity-alone.txt')

    def sort_unity(text):
        lines = text.splitlines()
        head = [line for line in lines if line.startswith('#') or not line.strip()]
        return '\n'.join(head + sorted(line for line in lines if line.strip() and not line.startswith('#'))) + '\n'
    changed += rewrite(unity, sort_unity)
    return changed


def install_layer_rules():
    path = os.path.join('cmake', 'CheckLayerIncludes.cmake')
    sections = {m.group(1): m.group(0) for m in SECTION.finditer(open(os.path.join(HERE, 'layer-rules.cmake')).read())}
    text = open(path).read()
    present = {m.group(1) for m in SECTION.finditer(text)}
    missing = sorted(set(sections) - present)
    if missing:
        die([f'{path} has no section "# split-folders {name}: begin" for the batch\'s rules' for name in missing])
    text = SECTION.sub(lambda m: sections.get(m.group(1), m.group(0)), text)
    with open(path, 'w') as fh:
        fh.write(text)
    return len(sections)


def install_readmes():
    root = os.path.join(HERE, 'readme')
    count = 0
    for dirpath, _, names in os.walk(root):
        for name in names:
            src = os.path.join(dirpath, name)
            dst = os.path.relpath(src, root)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(src) as fh, open(dst, 'w') as out:
                out.write(fh.read())
            count += 1
    git('add', '--', *('src/' + a for a in AREAS))
    return count


def check_left(moves):
    olds = {o for o, n in moves.items() if o != n}
    left = []
    for f in code_files():
        with open(f, encoding='utf-8', errors='surrogateescape') as fh:
            for number, line in enumerate(fh, 1):
                m = INCLUDE.match(line)
                if m and m.group(3) in olds:
                    left.append(f'{f}:{number}: still includes {m.group(3)}')
    if left:
        die(left)


def main():
    global HERE
    if len(sys.argv) != 2:
        batches = sorted(d for d in os.listdir(ROOT_DIR) if os.path.isdir(os.path.join(ROOT_DIR, d)))
        die(['usage: scripts/split-folders.py BATCH (one of: ' + ', '.join(batches) + ')'])
    top = git('rev-parse', '--show-toplevel').strip()
    os.chdir(top)
    HERE = os.path.join(ROOT_DIR, sys.argv[1].strip('/').split('/')[-1])
    if not os.path.isfile(os.path.join(HERE, 'map.txt')):
        die([f'{HERE}/map.txt is missing'])
    moves = read_map()
    preflight(moves)
    # One `git mv` per target folder (a file keeps its name, map.txt says only where it goes).
    by_folder = {}
    for old, new in sorted(moves.items()):
        if old == new:
            continue
        if os.path.basename(old) != os.path.basename(new):
            die([f'map.txt: {old} -> {new} renames the file; only moves are made'])
        by_folder.setdefault(os.path.dirname(new), []).append(os.path.join('src', old))
    for folder, olds in sorted(by_folder.items()):
        os.makedirs(os.path.join('src', folder), exist_ok=True)
        subprocess.check_call(['git', 'mv', '--'] + olds + [os.path.join('src', folder) + '/'])
    print(f'split-folders: moved {sum(o != n for o, n in moves.items())} files')
    print(f'split-folders: includes rewritten in {rewrite_includes(moves)} files')
    print(f'split-folders: paths rewritten in {rewrite_text_paths(moves)} build and text files')
    print(f'split-folders: {install_layer_rules()} layer-check sections written')
    print(f'split-folders: {install_readmes()} READMEs written')
    check_left(moves)
    result = subprocess.run(['cmake', f'-DROOT={top}', '-P', 'cmake/CheckLayerIncludes.cmake'])
    if result.returncode:
        die(['the layer check fails (above): an include runs up a role order; place the file or '
             f'open the pair in {HERE}/layer-rules.cmake and run again on a clean tree'])
    print('split-folders: done; build, run the tests, `git add -A` and commit')


if __name__ == '__main__':
    main()

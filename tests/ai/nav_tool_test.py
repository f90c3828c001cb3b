#!/usr/bin/python3
"""vossik-tool nav build: counts against the written file read with struct, options, failures."""
import io
import os
import subprocess
import sys
import tempfile
import contextlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nav_files_oracle  # noqa: E402

TOOL = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run([TOOL, "nav"] + list(args), capture_output=True, text=True)


def slab(path, size_x, size_z, extra=""):
    """A 0.2 m slab with its top at y 0: quads for top and bottom, triangles and a fan for the sides."""
    with open(path, "w") as f:
        f.write("# slab\no slab\nvn 0 1 0\n")
        for y in (0.0, -0.2):
            f.write("v 0 %g 0\nv %g %g 0\nv %g %g %g\nv 0 %g %g\n" % (y, size_x, y, size_x, y, size_z, y, size_z))
        f.write("f 1/1/1 4/1/1 3/1/1 2/1/1\nf 5 6 7 8\n")
        f.write("f 1 2 6\nf 1 6 5\nf -5 -6 -2\nf 2 3 7 6\nf 4 8 7\nf 4 7 3\n" + extra)


def parse(path):
    out = io.StringIO()
    with open(path, "rb") as f, contextlib.redirect_stdout(out):
        nav_files_oracle.nav(f.read())
    return out.getvalue().splitlines()


with tempfile.TemporaryDirectory() as d:
    obj = os.path.join(d, "floor.obj")
    # A pillar in the first tile cuts its floor into several polygons.
    pillar = "".join("v %g %g %g\n" % (x, y, z) for y in (0, 2) for x, z in ((4, 4), (5, 4), (5, 5), (4, 5)))
    pillar += "f -8 -7 -3 -4\nf -7 -6 -2 -3\nf -6 -5 -1 -2\nf -5 -8 -4 -1\nf -4 -3 -2 -1\n"
    slab(obj, 25, 15, pillar)
    out = os.path.join(d, "floor.navmesh")
    cases = [([], 0, None), (["--revision", "12"], 12, None), (["--max-polys", "2", "--revision", "3"], 3, 2)]
    for options, revision, max_polys in cases:
        r = run("build", obj, out, *options)
        check(r.returncode == 0 and r.stderr == "", "build %s: %d %r" % (options, r.returncode, r.stderr))
        fields = [int(v) for v in r.stdout.split()]
        check(len(fields) == 4, "output %r" % r.stdout)
        if len(fields) != 4:
            continue
        tiles_x, tiles_z, tiles, polys = fields
        check((tiles_x, tiles_z) == (3, 2), "grid %s" % fields)
        lines = parse(out)
        check(lines[0] == "revision %d" % revision, "revision line %s" % lines[0])
        entries = lines[1:]
        check(len(entries) == tiles_x * tiles_z, "entries %d" % len(entries))
        with_data = [e.split() for e in entries if e != "hole"]
        check(len(with_data) == tiles, "tiles %d against %d" % (len(with_data), tiles))
        check(sum(int(e[5]) for e in with_data) == polys, "polygons")
        check(all(e[2] == "DNAV" and e[3] == "7" for e in with_data), "magic and version")
        if max_polys is None:
            check(tiles == 6, "every tile of the slab has polygons: %d" % tiles)
        else:
            check(all(int(e[5]) <= max_polys for e in with_data) and tiles < 6, "polygon limit")

    empty = os.path.join(d, "empty.obj")
    with open(empty, "w") as f:
        f.write("# nothing\nv 0 0 0\nv 1 0 0\nv 0 0 1\n")
    bad_face = os.path.join(d, "bad.obj")
    with open(bad_face, "w") as f:
        f.write("v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 9\n")
    bad_number = os.path.join(d, "number.obj")
    with open(bad_number, "w") as f:
        f.write("v 0 zero 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n")
    failing = [
        ("missing input", ["build", os.path.join(d, "none.obj"), out]),
        ("no faces", ["build", empty, out]),
        ("face naming no vertex", ["build", bad_face, out]),
        ("bad number", ["build", bad_number, out]),
        ("unwritable output", ["build", obj, os.path.join(d, "no", "such", "folder.navmesh")]),
        ("unknown option", ["build", obj, out, "--fast", "1"]),
        ("revision not a number", ["build", obj, out, "--revision", "x"]),
        ("negative revision", ["build", obj, out, "--revision", "-1"]),
        ("zero polygons", ["build", obj, out, "--max-polys", "0"]),
        ("option without value", ["build", obj, out, "--revision"]),
        ("no subcommand", ["make", obj, out]),
    ]
    for what, args in failing:
        r = run(*args)
        check(r.returncode == 1 and r.stdout == "" and r.stderr.count("\n") == 1, "%s: %d %r %r" % (
            what, r.returncode, r.stdout, r.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")

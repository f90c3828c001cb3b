#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: a few small valid inputs per target, made from
the same fixtures the tests make, into fuzz/corpus/<target>/.

    write_corpus.py [CORPUS_DIR]     (default: fuzz/corpus beside this tools folder)

Files already there are kept (crash inputs are added by hand and never rewritten); a seed
is written only when its file is missing or differs. Every seed stays below 64 KB.
"""
import io
import lzma
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "corpus")
MAX_SEED = 64 * 1024


def put(target, name, data):
    if isinstance(data, str):
        data = data.encode("latin-1")
    assert len(data) < MAX_SEED, (target, name, len(data))
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    if os.path.exists(path) and open(path, "rb").read() == data:
        return
    with open(path, "wb") as f:
        f.write(data)


def run_fixture_script(script, *args):
    """Runs one of the tests' fixture writers into a scratch folder; answers the folder."""
    scratch = tempfile.mkdtemp(prefix="vossik_corpus_")
    subprocess.run([sys.executable, os.path.join(ROOT, script), *args, scratch], check=True,
                   stdout=subprocess.DEVNULL)
    return scratch


def utf16(text):
    return text.encode("utf-16-le")


# --- Resources ---------------------------------------------------------------------------

def resources():
    for i, p in enumerate(["data/models/rock.qxm", "Data\\Models\\Rock.QXM", "a/./b/../c.txt",
                           "../../outside", "data//double///slash", ""]):
        put("fuzz_data_path", f"path{i}", p)

    for i, (capacity, text) in enumerate([(16, "data/a.txt\0data/\n"), (63, "line one\r\nline two\n\nend"),
                                          (4, "a long line cut into pieces\r\r\n"),
                                          (32, "models/x.qxm\0.qxm")]):
        put("fuzz_line_reader", f"lines{i}", bytes([capacity]) + text.encode("latin-1"))

    packs = run_fixture_script("tests/Resources/make_pack_fixtures.py")
    for name in ["b.pak", "longname.pak", "short.pak", "badsig.pak", "listpast.pak", "entrypast.pak",
                 "toomany.pak"]:
        path = os.path.join(packs, "game", name)
        if os.path.exists(path) and os.path.getsize(path) < MAX_SEED:
            put("fuzz_pack_index", name.replace(".pak", ""), open(path, "rb").read())
    shutil.rmtree(packs)

    text = b"spirit trap beam harbour reed door\r\n" * 20
    alone = lzma.compress(text, format=lzma.FORMAT_ALONE)
    put("fuzz_lzma_decode", "known_size", alone[:5] + struct.pack("<Q", len(text)) + alone[13:])
    put("fuzz_lzma_decode", "unknown_size", alone)
    filters = [{"id": lzma.FILTER_LZMA1, "lc": 0, "lp": 2, "pb": 2, "dict_size": 1 << 16}]
    raw = lzma.compress(b"\x00\x01\x02\x03" * 64, format=lzma.FORMAT_RAW, filters=filters)
    put("fuzz_lzma_decode", "lp2_pb2", struct.pack("<BIQ", (2 * 5 + 2) * 9 + 0, 1 << 16, 256) + raw)
    put("fuzz_lzma_decode", "empty", alone[:5] + struct.pack("<Q", 0) + lzma.compress(b"", format=lzma.FORMAT_ALONE)[13:])

    docs = ['<?xml version="1.0"?><root a="1" b=\'two\'><child>text &amp; more</child><empty/></root>',
            '<Vossik><item name="x"><![CDATA[raw <text>]]></item><!-- note --></Vossik>',
            '<a><b><c><d>deep</d></c></b></a>',
            '<bad><unclosed></bad>']
    for i, d in enumerate(docs):
        put("fuzz_xml_parse", f"doc{i}", utf16(d))

    entities = run_fixture_script("tests/Resources/entity_writer.py")
    put("fuzz_entity_binary", "set.qbr", open(os.path.join(entities, "set.qbr"), "rb").read())
    put("fuzz_entity_xml", "set.qxr", open(os.path.join(entities, "set.qxr"), "rb").read())
    put("fuzz_entity_xml", "setu.qxr", open(os.path.join(entities, "setu.qxr"), "rb").read())
    shutil.rmtree(entities)

    put("fuzz_precache_list", "plain", "# level one\n\nMESH:rock\r\nmesh:ROCK\nDECL:smoke\nDECL:fresh\nnot a template\n")
    put("fuzz_precache_list", "decals", "DECL:a\nDECL:b/c\nDECL:\nDECL:" + "x" * 506 + "\n")


# --- core, kernel ------------------------------------------------------------------------

def core():
    ini = "[Game]\r\nName=Vossik\r\nLevel = 3\r\n\r\n[Audio]\nVolume=0.8\n;comment\nEmpty=\n"
    put("fuzz_ini_get", "name", bytes([40]) + b"Game\0Name\0" + ini.encode())
    put("fuzz_ini_get", "short_buffer", bytes([3]) + b"Audio\0Volume\0" + ini.encode())
    put("fuzz_ini_get", "missing", bytes([79]) + b"None\0Key\0" + ini.encode())
    put("fuzz_ini_put", "replace", bytes([0]) + b"Game\0Level\0004\0" + ini.encode())
    put("fuzz_ini_put", "new_section", bytes([0]) + b"Video\0Width\0640\0" + ini.encode())
    put("fuzz_ini_put", "delete_key", bytes([2]) + b"Audio\0Volume\0\0" + ini.encode())
    put("fuzz_ini_put", "no_file", bytes([4]) + b"Game\0Name\0Other\0")

    for i, t in enumerate(["plain text", "WC(0x4e2d,0x6587)", "WC(65,66,67)tail", "WC(", "WC(99999999999,-1)"]):
        put("fuzz_wc_form", f"text{i}", t)

    rows = [(0, 0, "7"), (3, 0, "-0.25"), (4, 0, "WC(0x4e2d)"), (7, 0, "buffer"), (9, 0, "1 2 3"),
            (11, 0, "45 10 0"), (12, 0, "255 128 0"), (17, 0x80 | 17, "4"), (14, 0, "go()")]
    for i, (row, flags, text) in enumerate(rows):
        first = (row | (flags & 0x80)) & 0xFF
        put("attribute_text", f"row{i}", bytes([first]) + struct.pack("<i", flags & 0x7F) + text.encode())

    for i, (mode, t) in enumerate([(0, "Exist t"), (1, "t.SetPos 4 5 6;Exist my"), (3, "Log 'a;b'"),
                                   (1, "Delay 0 {t.SetPos 1 2 3}"), (0, "If 1 {Exist u} {Exist t}")]):
        put("oneline", f"line{i}", bytes([mode]) + t.encode())

    for i, t in enumerate(['say "hello world" 3 4.5', "a;b;c # note", 'open "unclosed', "esc\\n\\t\\\\x"]):
        put("tokenize", f"text{i}", bytes([i, (2 - i) & 0xFF]) + t.encode())

    for i, src in enumerate(["local a = 1\nreturn a + 2\n",
                             "function f(x) if x > 1 then return x * f(x - 1) end return 1 end\nprint(f(5))",
                             "t = {1, 2, n = 'three'}\nfor k, v in pairs(t) do print(k, v) end",
                             "return (", "while true do break end"]):
        put("lua_compile", f"chunk{i}", src)

    put("fuzz_kernel_oneline", "script", b"\x00" + b"Delay 0 {hero.Inc}")
    put("fuzz_kernel_oneline", "actor_script", b"\x01" + b"Exist hero")
    put("fuzz_kernel_oneline", "format", b"\x02" + bytes([1]) + struct.pack("<ii", 42, 7) + utf16("n=%5d"))
    put("fuzz_kernel_oneline", "format_float", b"\x02" + bytes([2]) + struct.pack("<ii", 0, -22) + utf16("%.3f|%s"))
    put("fuzz_kernel_oneline", "binary", b"\x03" + struct.pack("<ii", 0x1234, 16))


# --- math, physics, collision, animation -------------------------------------------------

def floats(*values):
    return struct.pack(f"<{len(values)}f", *values)


def geometry():
    rng = random.Random(7)
    put("math_fuzz", "unit", floats(*[0, 0, 0, 1, 1, 1, 0, 0, 0, 1] * 8))
    put("math_fuzz", "random", floats(*[rng.uniform(-100, 100) for _ in range(96)]))
    put("math_fuzz", "special", floats(*[math.inf, -math.inf, math.nan, 1e-40, -0.0, 3.4e38] * 12))

    def body(kind):
        out = bytes([kind % 5]) + floats(2.0) + bytes([1])
        out += floats(0, 1, 0) + floats(0, 0, 0, 1) + floats(1, 1, 1)
        out += bytes([2])
        for part in range(2):
            out += bytes([part]) + floats(0.5, 0.5, 0.5) + bytes([part]) + floats(0, 0.2 * part, 0)
            out += floats(0, 0, 0, 1) + bytes([part])
        for b in range(6):
            out += bytes([b, b % 3, b]) + floats(0, 0.1, 0) + floats(0.1, 0.2, 0.1) + floats(0, 0, 0, 1)
            out += bytes([b & 3])
        for j in range(6):
            out += bytes([j, j % 5, j, (j + 1) % 4]) + floats(0, 0, 0) + floats(0, 0, 0, 1)
            out += floats(-30, 45, 10, 20)
        out += floats(1, 1, 1) + bytes([2, 1]) + floats(0, 0.5, 0) + bytes([1])
        return out

    for kind in range(3):
        put("physics_setup_fuzz", f"setup{kind}", body(kind))
    put("physics_setup_fuzz", "empty", b"")

    grid = tempfile.mkdtemp(prefix="vossik_corpus_")
    for name, args in [("grid3", ["--grid", "3"]),
                       ("materials", ["--grid", "3", "--materials", "--face-materials"]),
                       ("normals", ["--grid", "4", "--normals"])]:
        path = os.path.join(grid, name + ".qco")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools/collision/make_qco.py"), path, *args], check=True)
        put("qco_load", name, open(path, "rb").read())
    shutil.rmtree(grid)

    data = os.path.join(ROOT, "tests", "animation", "data")
    for f in sorted(os.listdir(data)):
        ext = f.rsplit(".", 1)[-1]
        if ext in ("ksf", "kaf", "kmf", "krf"):
            put(f"skel_{ext}_fuzz", f, open(os.path.join(data, f), "rb").read())

    bone = ("<TRANSLATION>0 1 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
            "<LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>")
    key = "<TRANSLATION>0 1 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
    vertex = ('<VERTEX NUMINFLUENCES="1"><POS>0 0 0</POS><NORM>0 0 1</NORM><TEXCOORD>0 0.25</TEXCOORD>'
              '<INFLUENCE ID="0">1</INFLUENCE></VERTEX>')
    colours = "<AMBIENT>1 2 3 4</AMBIENT><DIFFUSE>5 6 7 8</DIFFUSE><SPECULAR>9 10 11 12</SPECULAR>"
    kinds = {
        "xsf": ("XSF", "SKELETON", ' NUMBONES="2"',
                '<BONE ID="0" NAME="root" NUMCHILDS="1">' + bone + "<PARENTID>-1</PARENTID><CHILDID>1</CHILDID></BONE>"
                '<BONE ID="1" NAME="tip" NUMCHILDS="0">' + bone + "<PARENTID>0</PARENTID></BONE>"),
        "xaf": ("XAF", "ANIMATION", ' DURATION="1" NUMTRACKS="2"',
                '<TRACK BONEID="0" NUMKEYFRAMES="2"><KEYFRAME TIME="0">' + key + '</KEYFRAME><KEYFRAME TIME="1">'
                + key + '</KEYFRAME></TRACK><TRACK BONEID="2" NUMKEYFRAMES="1"><KEYFRAME TIME="0.5">' + key
                + "</KEYFRAME></TRACK>"),
        "xmf": ("XMF", "MESH", ' NUMSUBMESH="1"',
                '<SUBMESH NUMVERTICES="3" NUMFACES="1" MATERIAL="0" NUMLODSTEPS="0" NUMSPRINGS="0" NUMTEXCOORDS="1">'
                + vertex * 3 + '<FACE VERTEXID="0 1 2"/></SUBMESH>'),
        "xrf": ("XRF", "MATERIAL", ' NUMMAPS="1"', colours + "<SHININESS>1</SHININESS><MAP>a.tga</MAP>"),
    }
    for ext, (tag, root, attributes, body_text) in kinds.items():
        for version in ("1000", "1010"):
            doc = f'<HEADER MAGIC="{tag}" VERSION="{version}"/><{root}{attributes}>{body_text}</{root}>'
            put(f"skel_{ext}_fuzz", f"small_{version}.{ext}", doc)


# --- audio, render -----------------------------------------------------------------------

def wav(channels, width, rate, frames, fmt_float=False):
    if fmt_float:
        samples = b"".join(struct.pack("<f", math.sin(i / 5.0) * 0.5) for i in range(frames * channels))
        fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
        return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(samples)) + b"WAVE" + b"fmt "
                + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples)
    buf = io.BytesIO()
    w = wave.open(buf, "wb")
    w.setnchannels(channels)
    w.setsampwidth(width)
    w.setframerate(rate)
    peak = (1 << (8 * width - 1)) - 1
    out = bytearray()
    for i in range(frames * channels):
        v = int(math.sin(i / 7.0) * peak * 0.5)
        out += bytes([v + 128]) if width == 1 else v.to_bytes(width, "little", signed=True)
    w.writeframes(bytes(out))
    w.close()
    return buf.getvalue()


def audio():
    for target in ("sono_open_sample", "sono_open_only", "sono_open_stream", "sono_open_stream_loop"):
        put(target, "mono8.wav", wav(1, 1, 8000, 200))
        put(target, "stereo16.wav", wav(2, 2, 22050, 600))
        put(target, "mono24.wav", wav(1, 3, 11025, 100))
        put(target, "float32.wav", wav(1, 4, 16000, 300, fmt_float=True))
        put(target, "cut.wav", wav(1, 2, 8000, 400)[:300])
    put("sono_pool", "alloc_free", bytes([0x00, 16, 0, 0x01, 200, 0, 0x20, 0, 0, 0x21, 0, 0]))
    put("sono_pool", "realloc", bytes([0x02, 64, 0, 0x12, 0, 4, 0x12, 8, 0, 0x32, 1, 0, 0x22, 0, 0]))
    put("sono_pool", "big", bytes([0x83, 0xff, 0xff, 0x84, 0, 0x40, 0x03, 0xff, 0xff, 0x23, 0, 0, 0x24, 0, 0]))


def png(width, height, colour_type, depth=8):
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    row = bytes((x * 37 + c * 11) & 0xFF for x in range(width) for c in range(channels))
    raw = b"".join(b"\x00" + row for _ in range(height))

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tga(width, height, kind, depth, image_id=b"", rle=False, origin_top=False):
    pixel = depth // 8
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), 0, kind, 0, 0, 0, 0, 0, width, height, depth,
                         0x20 if origin_top else 0)
    px = [bytes((x * 31 + c * 70 + y) & 0xFF for c in range(pixel)) for y in range(height) for x in range(width)]
    if not rle:
        body = b"".join(px)
    else:
        body = b""
        for i in range(0, len(px), 4):
            run = px[i:i + 4]
            body += bytes([0x80 | (len(run) - 1)]) + run[0] if i % 8 == 0 else bytes([len(run) - 1]) + b"".join(run)
    return header + image_id + body


def render():
    jpeg = b""
    try:
        ppm = b"P6 8 8 255\n" + bytes((i * 13) & 0xFF for i in range(8 * 8 * 3))
        jpeg = subprocess.run(["cjpeg", "-quality", "80"], input=ppm, capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print("write_corpus: cjpeg missing, no JPEG seed", file=sys.stderr)
    seeds = {"rgb.png": (2, png(4, 3, 2)), "gray.png": (2, png(5, 2, 0)), "rgba.png": (2, png(3, 3, 6)),
             "true24.tga": (3, tga(4, 2, 2, 24)), "rle32.tga": (3, tga(8, 2, 10, 32, rle=True)),
             "gray8.tga": (3, tga(3, 3, 3, 8, image_id=b"id", origin_top=True))}
    if jpeg:
        seeds["small.jpg"] = (1, jpeg)
    for name, (kind, data) in seeds.items():
        put("image_load", name, bytes([kind - 1]) + data)
        if name.endswith(".tga"):
            put("tga_reader", name, data)


if __name__ == "__main__":
    resources()
    core()
    geometry()
    audio()
    render()

#!/bin/bash
# vossik-tool leaderboards dump: a file written with Python's struct against the expected lines;
# a folder in place of the file fails with one line on stderr.
set -u
TOOL="$1"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 - "$WORK/lb.dat" <<'PY' || fail "python"
import struct, sys
d = bytearray(312060)
def rec(b, e, s, n, t):
    struct.pack_into('<i200sf', d, (e * 15 + b) * 208, s, n.encode('utf-16-le'), t)
rec(0, 0, 900, 'Ada', 3725.9)
rec(0, 1, 12, 'Zo\u00eb', 59.5)
rec(3, 0, 7, 'x', float('nan'))
struct.pack_into('<15i', d, 312000, *([4, 0, 1] + [0] * 12))
open(sys.argv[1], 'wb').write(d)
PY
out=$("$TOOL" leaderboards dump "$WORK/lb.dat") || fail "exit code $?"
expected=$(printf 'board 0 count 4\n0\t900\t01:02:05\tAda\n1\t12\t00:00:59\tZo\xc3\xab\nboard 2 count 1\nboard 3 count 0\n0\t7\t00:00:00\tx')
[ "$out" = "$expected" ] || fail "dump differs: '$out'"

err=$("$TOOL" leaderboards dump "$WORK" 2>&1 >/dev/null)
code=$?
[ $code -eq 1 ] || fail "folder exit code $code"
[ "$(echo "$err" | wc -l)" -eq 1 ] || fail "stderr '$err'"
"$TOOL" leaderboards dump "$WORK/missing.dat" 2>/dev/null && fail "missing file succeeded"
"$TOOL" leaderboards 2>/dev/null && fail "no subcommand succeeded"
echo OK

#!/bin/bash
# vossik-tool netvar: packed bytes against Python's struct and the issue's cases; unpacking
# prints "%.6g"; a bad kind, count or value exits 1 with one line on stderr.
set -u
TOOL="$1"
fail() { echo "FAIL: $*"; exit 1; }
check() { # expected, then the tool's arguments
    local want="$1"
    shift
    local got
    got=$("$TOOL" netvar "$@") || fail "netvar $* exit code $?"
    [ "$got" = "$want" ] || fail "netvar $*: '$got', expected '$want'"
}
check "3d 00 c3 ff 64 00" pack position 1.239 2.0 -1.239
py=$(python3 -c "import struct; print(' '.join('%02x' % b for b in struct.pack('<hhh', -32768, 32767, 1)))")
check "$py" pack position -700 0.02 655.35
check "bf" pack yaw -90
check "fe" pack yaw 359.99
check "00" pack yaw 0
check "ff ff" pack life 100 100 1
check "7f 00" pack life 50 100 0
check "ff ff" pack life 150 100 1
check "00 ff" pack life 5 0 1
check "1.22 2 -1.22" unpack position 3d 00 c3 ff 64 00
check "269.647" unpack yaw bf
check "0.498039 0.498039" unpack life 7f 7f
for bad in "pack angle 1" "pack yaw" "pack position 1 2" "unpack yaw 1 2" "unpack yaw zz" "unpack yaw 100" \
    "pack yaw 1,5" "frob yaw 1"; do
    # shellcheck disable=SC2086
    err=$("$TOOL" netvar $bad 2>&1 >/dev/null)
    code=$?
    [ $code -eq 1 ] || fail "'$bad' exit code $code"
    [ "$(echo "$err" | wc -l)" -eq 1 ] || fail "'$bad' stderr '$err'"
done
"$TOOL" netvar 2>/dev/null && fail "no subcommand succeeded"
exit 0

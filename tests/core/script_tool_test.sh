#!/bin/bash
# vossik-tool script: Lua from the command line and from a file, one-line scripts, exit codes.
set -u
TOOL="$1"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$TOOL" script -e 'print(1+2)' 2>"$DIR/err") || fail "print exit code"
[ "$out" = "3" ] || fail "print output '$out'"
[ ! -s "$DIR/err" ] || fail "print wrote to stderr: $(cat "$DIR/err")"

"$TOOL" script -e 'print("before") error("x")' >"$DIR/out" 2>"$DIR/err" && fail "error exit code 0"
[ "$(cat "$DIR/out")" = "before" ] || fail "output before the error"
tail -n 1 "$DIR/err" | grep -q '^LUA status 2: .*x from me:UNKNOWN <-> -1 -1$' || fail "error report: $(cat "$DIR/err")"

"$TOOL" script -e 'x = = 1' >/dev/null 2>"$DIR/err" && fail "syntax error exit code 0"
grep -q '^LUA COMPILER ERROR:> ' "$DIR/err" || fail "compile report"
tail -n 1 "$DIR/err" | grep -q '^LUA status 3: ' || fail "status 3 report"

printf 'local n = 0\nfor k in pairs(___datas) do n = n + 1 end\nprint(n > 100, type(io), Exist(1))\n' >"$DIR/s.lua"
out=$("$TOOL" script "$DIR/s.lua") || fail "file exit code"
[ "$out" = "$(printf 'true\tnil\tfalse')" ] || fail "file output '$out'"

"$TOOL" script "$DIR/missing.lua" 2>/dev/null && fail "missing file exit code 0"
"$TOOL" script --oneline 'Exist 1;Exist 2' || fail "oneline success exit code"
"$TOOL" script --oneline 'Exist 1;NoSuchCommand 2' 2>/dev/null && fail "oneline failure exit code 0"
"$TOOL" script 2>/dev/null && fail "no arguments exit code 0"
echo OK

#!/bin/bash
# vossik-tool script reaches the scene: its attribute and a command through Lua.
set -u
TOOL="$1"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$TOOL" script -e 'print(scene.AutoActivateActors)') || fail "exit code"
[ "$out" = "true" ] || fail "AutoActivateActors printed '$out'"
out=$("$TOOL" script -e 'scene.AutoActivateActors = false print(scene.AutoActivateActors)') || fail "set exit code"
[ "$out" = "false" ] || fail "after setting false printed '$out'"
out=$("$TOOL" script -e 'print(scene.RotateAllActors(0))') || fail "command exit code"
[ "$out" = "false" ] || fail "RotateAllActors(0) printed '$out'"
echo OK

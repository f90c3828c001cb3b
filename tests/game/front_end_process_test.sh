#!/bin/bash
# The game's global commands from the command-line tool, and the main road of the program:
# headless, the sample main menu starts a local game, the menu's script waits until it plays and
# quits back to the menu, which quits the program: "main menu", "playing", "main menu", exit 0.
set -u
TOOL="$1"
GAME="$2"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$TOOL" script -e 'print(gameconfig.CameraDistance, IsFinal())') || fail "tool exit code $?"
[ "$out" = "$(printf '10\tfalse')" ] || fail "tool printed '$out'"
out=$("$TOOL" script -e 'print(IsCoop(), GameExist(), GetGameRating(), TotalRelicsInCurrentLevel())') || fail "tool exit code $?"
[ "$out" = "$(printf 'false\tfalse\tESRB\t0')" ] || fail "tool printed '$out'"

own=$(mktemp -d /tmp/vossik-front-end-test-XXXXXX)
mkdir -p "$own/lock"
out=$(timeout 180 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DOCUMENTS_DIR="$own/docs" \
      VOSSIK_INSTANCE_LOCK_DIR="$own/lock" VOSSIK_FRAMES=3000 "$GAME" 2>&1)
code=$?
rm -rf "$own"
[ $code -eq 0 ] || fail "game exit code $code: $out"
road=$(echo "$out" | grep -E '^(main menu|playing)$' | tr '\n' ',')
[ "$road" = "main menu,playing,main menu," ] || fail "game printed '$out'"
echo OK

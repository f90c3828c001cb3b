#!/bin/bash
# The game's global commands from the command-line tool, and the main road of the program:
# headless and with nobody pressing anything, the sample main menu waits on its title for a
# player to join, until the window's frame limit closes it: "main menu" once, exit 0.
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
road=$(echo "$out" | grep -E '^(main menu|loading|playing)$' | tr '\n' ',')
[ "$road" = "main menu," ] || fail "game printed '$out'"
echo OK

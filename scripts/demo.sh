#!/usr/bin/env bash
# Builds the game like scripts/play.sh, then plays the sample demo level with the AI in all four
# slots, headless, printing one line per milestone ("main menu", "loading", "playing", ...) as
# the game reaches it. Exit code: the program's, else 1 with a line on standard error when the
# level was never played (it could not be read, and the program went back to its main menu).
#
#   scripts/demo.sh [--short] [--frames-png DIR] [--every N] [--at LIST] [--screen WxH] [--wav FILE] [--game BINARY]
#
#   --short           the level ends with its first room, and the run leaves after a few seconds
#                     of play if it has not ended by then
#   --frames-png DIR  keeps every Nth frame (--every, 30 by default) as DIR/frame_NNNNNN.png,
#                     drawn by the OpenGL back end (under xvfb-run when there is no display)
#   --at LIST         keeps there, as DIR/LINE+N_K.png, the frames of the milestones listed
#                     ("LINE[+N],...": N frames after the game prints LINE for the Kth time);
#                     alone, without --every, only those
#   --screen WxH      the size of that virtual display (1280x720 by default); the game fills it
#                     when its settings (game.ini) ask for that size
#   --wav FILE        sends the sound to FILE through the non-real-time WAV writer, on the game's
#                     clock: a sound the game starts at time t of its run plays at t in the file
#   --game BINARY     runs that program instead of building one (tests use their own build)
# VOSSIK_FRAMES (default 400000) stops a run that never ends. Headless frames are not paced: a
# Release build draws about 170 a second, so the limit stays above the level's own 540 s leave.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/demo.sh [--short] [--frames-png DIR] [--every N] [--at LIST] [--screen WxH] [--wav FILE] [--game BINARY]" >&2
  exit 2
}

png="" every="" at="" screen=1280x720 wav="" game="" switch=-demo
while [ $# -gt 0 ]; do
  case "$1" in
    --short) switch=-demo-short; shift ;;
    --frames-png) [ $# -ge 2 ] || usage; png="$2"; shift 2 ;;
    --every) [ $# -ge 2 ] || usage; every="$2"; shift 2 ;;
    --at) [ $# -ge 2 ] || usage; at="$2"; shift 2 ;;
    --screen) [ $# -ge 2 ] || usage; screen="$2"; shift 2 ;;
    --wav) [ $# -ge 2 ] || usage; wav="$2"; shift 2 ;;
    --game) [ $# -ge 2 ] || usage; game="$2"; shift 2 ;;
    *) usage ;;
  esac
done
case "$every" in *[!0-9]* | 0) echo "demo.sh: --every takes a count from 1 up" >&2; exit 2 ;; esac
[[ "$screen" =~ ^[1-9][0-9]{1,4}x[1-9][0-9]{1,4}$ ]] || { echo "demo.sh: --screen takes a size such as 640x360" >&2; exit 2; }

if [ -z "$game" ]; then
  # Frames without a display need the virtual one, among the test packages.
  if [ -n "$png" ]; then bash scripts/install-deps.sh --tests; else bash scripts/install-deps.sh; fi
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSSIK_UNITY=ON -DVOSSIK_TESTS=OFF >&2
  cmake --build build >&2
  game=./build/bin/vossik
fi

export VOSSIK_FRAMES="${VOSSIK_FRAMES:-400000}"
[ -n "$wav" ] && export VOSSIK_WAV="$wav"
run=()
if [ -n "$png" ]; then
  mkdir -p "$png"
  export VOSSIK_FRAMES_PNG="$png"
  # The program's step (30) unless one is given; milestones alone keep only theirs.
  [ -n "$every" ] && export VOSSIK_FRAMES_PNG_EVERY="$every"
  [ -n "$at" ] && export VOSSIK_FRAMES_PNG_AT="$at"
  if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "demo.sh: --frames-png without a display needs xvfb-run (xvfb)" >&2; exit 2; }
    # A virtual display gives the GL back end a context; Mesa draws in software.
    export LIBGL_ALWAYS_SOFTWARE=1
    run=(xvfb-run -a -s "-screen 0 ${screen}x24")
  fi
  export SDL_VIDEODRIVER=x11
else
  export SDL_VIDEODRIVER=dummy
fi
# With the WAV writer chosen no sound card is opened; without it none is wanted either.
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
set +e
# Each line is passed on as it comes (bash reads a pipe line by line; awk would hold lines back).
"${run[@]}" "$game" "$switch" | {
  played=1
  while IFS= read -r line; do
    printf '%s\n' "$line"
    [ "$line" = playing ] && played=0
  done
  exit $played
}
codes=("${PIPESTATUS[@]}")
set -e
[ "${codes[0]}" -ne 0 ] && exit "${codes[0]}"
if [ "${codes[1]}" -ne 0 ]; then
  echo "demo.sh: the demo level was not played (see the game's report with VOSSIK_LOG=1)" >&2
  exit 1
fi

#!/usr/bin/env bash
# Plays the short demo many times over and reports every run that does not end the way the level
# should: exit code 0, and the milestones main menu, loading, playing, spirit captured, room 1
# cleared, level end, score, main menu, in that order, with no "leaving" (the time limit's way
# out: a spirit stayed alive). Each run has folders of its own; the output of a failed run is kept.
#
#   scripts/demo-soak.sh --game BINARY [--runs N] [--jobs J] [--keep DIR]
#
#   --game BINARY  the program to run (a RelWithDebInfo or Release build's bin/vossik)
#   --runs N       how many runs (100 by default)
#   --jobs J       how many at once (4 by default)
#   --keep DIR     where failed runs' output goes (a new folder under /tmp by default)
# Exit code: 0 when every run ended as it should, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/demo-soak.sh --game BINARY [--runs N] [--jobs J] [--keep DIR]" >&2
  exit 2
}

game="" runs=100 jobs=4 keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --game) [ $# -ge 2 ] || usage; game="$2"; shift 2 ;;
    --runs) [ $# -ge 2 ] || usage; runs="$2"; shift 2 ;;
    --jobs) [ $# -ge 2 ] || usage; jobs="$2"; shift 2 ;;
    --keep) [ $# -ge 2 ] || usage; keep="$2"; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$game" ] && [ -x "$game" ] || { echo "demo-soak.sh: --game names no program" >&2; exit 2; }
for n in "$runs" "$jobs"; do
  case "$n" in '' | *[!0-9]* | 0) echo "demo-soak.sh: --runs and --jobs take a count from 1 up" >&2; exit 2 ;; esac
done
game=$(realpath "$game")
keep=${keep:-$(mktemp -d /tmp/vossik-soak-XXXXXX)}
mkdir -p "$keep"
work=$(mktemp -d /tmp/vossik-soak-runs-XXXXXX)
trap 'rm -rf "$work"' EXIT

expected="main menu|loading|playing|spirit captured|room 1 cleared|level end|score|main menu"
milestones='^(main menu|loading|playing|room 1 cleared|room 2 cleared|spirit captured|level end|score|leaving)$'

# One run: its own lock, documents and temporary folders; a run that outlives 10 minutes is cut.
one() {
  local i=$1 dir="$work/$1" code=0
  mkdir -p "$dir/lock" "$dir/docs"
  TEMP="$dir" XDG_DOCUMENTS_DIR="$dir/docs" VOSSIK_INSTANCE_LOCK_DIR="$dir/lock" \
    timeout 600 bash scripts/demo.sh --game "$game" --short >"$dir/out.txt" 2>"$dir/err.txt" || code=$?
  local got
  got=$(grep -E "$milestones" "$dir/out.txt" | paste -sd'|' || true)
  # Spirits captured along the way are many or few: only the order of the others matters.
  got=$(echo "$got" | sed -E 's/(\|spirit captured)+/|spirit captured/g')
  if [ "$code" -eq 0 ] && [ "$got" = "$expected" ]; then
    echo "run $i: ok"
  else
    echo "run $i: FAILED (exit $code): $got"
    cp "$dir/out.txt" "$keep/run$i.out.txt"
    cp "$dir/err.txt" "$keep/run$i.err.txt"
  fi
  rm -rf "$dir"
}
export -f one
export work game keep expected milestones

start=$(date +%s)
seq 1 "$runs" | xargs -P "$jobs" -I{} bash -c 'one {}' | tee "$keep/summary.txt"
failed=$(grep -c FAILED "$keep/summary.txt" || true)
echo "demo-soak.sh: $runs runs, $failed failed, $(( $(date +%s) - start )) s; failed runs' output in $keep"
[ "$failed" -eq 0 ]

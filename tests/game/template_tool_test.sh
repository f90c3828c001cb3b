#!/bin/bash
# vossik-tool template dump: a destructible template's attributes against a written-out dump; the
# sample content's survivor leaderboard; an unknown template fails with one line on stderr.
set -u
TOOL="$1"
DATA="$(dirname "$0")/data"
fail() { echo "FAIL: $*"; exit 1; }

out=$("$TOOL" template dump "$DATA/destructibles.qxr" DSTR:crate) || fail "exit code $?"
diff <(echo "$out") "$DATA/crate.dump" || fail "dump differs"

CONTENT="$(cd "$(dirname "$0")/../../content/data/templates" && pwd)"
out=$("$TOOL" template dump "$CONTENT/leaderboard.qxr" LEAD:survivor) || fail "leaderboard exit code $?"
expected=$(printf 'PageHint[0]=-1\nTimeFrame[0]=0\nDataType[0]=1\nTitle[0]=\nLevelId[0]=-1\nXenonId[0]=-1\nPS3Id[0]=-1')
[ "$out" = "$expected" ] || fail "leaderboard dump '$out'"

err=$("$TOOL" template dump "$DATA/destructibles.qxr" DSTR:ghost 2>&1 >/dev/null)
code=$?
[ $code -eq 1 ] || fail "unknown template exit code $code"
[ "$(echo "$err" | wc -l)" -eq 1 ] || fail "stderr '$err'"
echo "$err" | grep -q "DSTR:ghost" || fail "stderr '$err'"
"$TOOL" template dump "$DATA/missing.qxr" DSTR:crate 2>/dev/null && fail "missing file succeeded"
"$TOOL" template dump "$DATA/destructibles.qxr" 2>/dev/null && fail "no key succeeded"
echo OK

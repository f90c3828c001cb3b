#!/usr/bin/env bash
# vossik-tool pack as a new user tries it: build, list, cat; and its refusals.
set -u
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/src/Data/Sub"
printf 'sound template\r\nline two\n' > "$work/src/Data/Sound.QXR"
head -c 300000 /dev/urandom > "$work/src/Data/Sub/noise.bin"
printf 'hello' > "$work/src/readme.txt"

"$tool" pack build "$work/out.pak" "$work/src" --compress .qxr || fail "build"
"$tool" pack list "$work/out.pak" > "$work/list.txt" || fail "list"
printf 'data/sound.qxr\t%s\t1\n' "$(awk -F'\t' '$1=="data/sound.qxr"{print $2}' "$work/list.txt")" > "$work/expect_first.txt"
head -n 1 "$work/list.txt" | cmp - "$work/expect_first.txt" || fail "list line: $(head -n 1 "$work/list.txt")"
[ "$(wc -l < "$work/list.txt")" -eq 3 ] || fail "list length"
grep -qP '^data/sub/noise.bin\t300000\t0$' "$work/list.txt" || fail "stored size of noise.bin"
"$tool" pack cat "$work/out.pak" 'Data\Sound.QXR' | cmp - "$work/src/Data/Sound.QXR" || fail "cat Sound.QXR"
"$tool" pack cat "$work/out.pak" data/sub/noise.bin | cmp - "$work/src/Data/Sub/noise.bin" || fail "cat noise.bin"

expect_refusal() {
  local what="$1"; shift
  "$@" > /dev/null 2> "$work/err.txt" && fail "$what: exit 0"
  [ $? -eq 1 ] || fail "$what: exit code"
  [ "$(wc -l < "$work/err.txt")" -eq 1 ] || fail "$what: stderr is not one line: $(cat "$work/err.txt")"
}
expect_refusal "absent name" "$tool" pack cat "$work/out.pak" data/none.txt
expect_refusal "not a pack" "$tool" pack list "$work/src/readme.txt"
expect_refusal "missing pack" "$tool" pack cat "$work/none.pak" x
expect_refusal "no arguments" "$tool" pack build
mkdir -p "$work/dup/A" "$work/dup/a"
echo 1 > "$work/dup/A/x.txt"; echo 2 > "$work/dup/a/X.TXT"
expect_refusal "two files of one name" "$tool" pack build "$work/dup.pak" "$work/dup"
long="$work/long/$(printf 'd%.0s' $(seq 200))/$(printf 'e%.0s' $(seq 200))/$(printf 'f%.0s' $(seq 150))"
mkdir -p "$long"; echo x > "$long/name.txt"
expect_refusal "name over 511 bytes" "$tool" pack build "$work/long.pak" "$work/long"
mkdir -p "$work/huge"; truncate -s 2200000000 "$work/huge/one.bin" "$work/huge/two.bin"
expect_refusal "pack over 4 GiB" "$tool" pack build "$work/huge.pak" "$work/huge"
[ -e "$work/huge.pak" ] && fail "a refused build left a pack"
echo "ok"

#!/bin/bash
# vossik-tool audio render against sox: levels, pan law, pitch, length, header, exact copy, errors.
set -u
TOOL="$1"
# Debian's interpreter, as the other oracles: the checks start it some forty times.
PY=/usr/bin/python3
SRC="$(cd "$(dirname "$0")" && pwd)"
command -v sox >/dev/null || { echo "sox missing: skipped"; exit 0; }
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W"
fails=0
check() { # name, value, expected, relative tolerance
    if ! "$PY" -c "import sys; v,e,t=map(float,sys.argv[1:]); sys.exit(0 if abs(v-e)<=t*abs(e)+1e-9 else 1)" "$2" "$3" "$4"; then
        echo "FAIL $1: $2, expected $3 (+-$4)"; fails=$((fails+1))
    fi
}
stat_of() { sox "$1" -n remix "$2" stat 2>&1 | awk -v k="$3" -F: '$1 ~ k {gsub(/ /,"",$2); print $2}'; }
stat_of_first() { sox "$1" -n trim 0 0.9 remix "$2" stat 2>&1 | awk -v k="$3" -F: '$1 ~ k {gsub(/ /,"",$2); print $2}'; }

sox -n -r 48000 -b 16 -t wavpcm in.wav synth 1 sine 440 vol 0.5
sox -n -r 44100 -b 16 -t wavpcm in44.wav synth 1 sine 440 vol 0.5

"$TOOL" audio render in.wav c.wav --volume 0.5 || { echo "FAIL render"; exit 1; }
for ch in 1 2; do
    check "pan 0 RMS side $ch" "$(stat_of c.wav $ch 'RMS +amplitude')" 0.125 0.005
    check "pan 0 frequency side $ch" "$(stat_of c.wav $ch 'Rough +frequency')" 440 0.01
done
check "length" "$(soxi -s c.wav 2>/dev/null)" 48128 0

"$TOOL" audio render in.wav l.wav --volume 0.5 --pan -1
check "pan -1 left RMS" "$(stat_of l.wav 1 'RMS +amplitude')" 0.1768 0.005
check "pan -1 right maximum" "$(stat_of l.wav 2 'Maximum +amplitude')" 0 0

for p in 0.5 -0.5; do
    "$TOOL" audio render in.wav p.wav --volume 0.5 --pan $p
    L=$(stat_of p.wav 1 'RMS +amplitude'); R=$(stat_of p.wav 2 'RMS +amplitude')
    check "equal power at pan $p" "$("$PY" -c "print($L**2+$R**2)")" "$("$PY" -c "print(0.125**2*2)")" 0.005
done

"$TOOL" audio render in.wav f.wav --frequency 24000
check "frequency 24000" "$(stat_of f.wav 1 'Rough +frequency')" 220 0.01
"$TOOL" audio render in44.wav g.wav
check "44.1 kHz input" "$(stat_of g.wav 1 'Rough +frequency')" 440 0.01
"$TOOL" audio render in.wav s.wav --seconds 1
check "--seconds 1" "$(soxi -s s.wav 2>/dev/null)" 48128 0

# Another mix rate keeps the speakers: a mono sound stays centred, and --pan still moves it.
"$TOOL" audio render in.wav r.wav --volume 0.5 --rate 44100 || { echo "FAIL render --rate"; fails=$((fails+1)); }
check "--rate 44100 file rate" "$(soxi -r r.wav 2>/dev/null)" 44100 0
check "--rate 44100 channels" "$(soxi -c r.wav 2>/dev/null)" 2 0
# (RMS over the first 0.9 s: the render runs on to a whole block, 2 % of a second at 44.1 kHz.)
for ch in 1 2; do
    check "--rate 44100 pan 0 RMS side $ch" "$(stat_of_first r.wav $ch 'RMS +amplitude')" 0.125 0.005
done
check "--rate 44100 frequency" "$(stat_of r.wav 1 'Rough +frequency')" 440 0.01
"$TOOL" audio render in.wav rr.wav --volume 0.5 --rate 22050 --pan 1
check "--rate 22050 --pan 1 right RMS" "$(stat_of_first rr.wav 2 'RMS +amplitude')" 0.1768 0.005
check "--rate 22050 --pan 1 left maximum" "$(stat_of rr.wav 1 'Maximum +amplitude')" 0 0

# A tracker module renders for its measured length (64 rows of 6 ticks of 960 frames), at the
# note's pitch: period 428 plays the sample at 8363 Hz, a 32-sample cycle at 261.3 Hz.
"$PY" "$SRC/module_writer.py" song.mod 428
"$TOOL" audio render song.mod song.wav || { echo "FAIL module render"; fails=$((fails+1)); }
check "module length" "$(soxi -s song.wav 2>/dev/null)" 368640 0
check "module pitch" "$(stat_of song.wav 1 'Rough +frequency')" 261.3 0.01

# The header, against a struct model of the writer's 68 bytes.
"$PY" - c.wav <<'PY' || fails=$((fails+1))
import struct, sys, os
d = open(sys.argv[1], 'rb').read()
data = os.path.getsize(sys.argv[1]) - 68
model = struct.pack('<4sI4s4sIHHIIHHHHI16s4sI', b'RIFF', data + 60, b'WAVE', b'fmt ', 40, 1, 2, 48000, 192000, 4, 16,
                    0, 0, 0, bytes(16), b'data', data)
if d[:68] != model:
    print('FAIL header', d[:68].hex(), model.hex()); sys.exit(1)
PY

# Exact copy of a stereo input from frame 64 on, then zeros.
sox -n -r 48000 -b 16 -c 2 -t wavpcm st.wav synth 0.5 sine 300 sine 500 vol 0.7
"$TOOL" audio render st.wav sto.wav
"$PY" - st.wav sto.wav <<'PY' || fails=$((fails+1))
import sys
a = open(sys.argv[1], 'rb').read(); b = open(sys.argv[2], 'rb').read()
da = a[a.index(b'data') + 8:]; db = b[68:]
if da[256:] != db[256:len(da)] or any(db[len(da):]):
    print('FAIL exact copy'); sys.exit(1)
PY

# Errors: exit 1 with one line carrying the result.
expect_error() { # code, args...
    local code="$1"; shift
    out=$("$TOOL" audio render "$@" 2>&1 >/dev/null); rc=$?
    if [ $rc -ne 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" -ne 1 ] || { [ -n "$code" ] && [[ "$out" != *"($code)"* ]]; }; then
        echo "FAIL error case $*: rc $rc, '$out'"; fails=$((fails+1))
    fi
}
expect_error 23 missing.wav o.wav
head -c 200 /dev/urandom > junk.wav
expect_error 25 junk.wav o.wav
expect_error 23 in.wav /nonexistent-dir/o.wav
sox -n -r 48000 -b 16 -c 12 -t wavpcm many.wav synth 0.1 sine 440
expect_error 79 many.wav o.wav
expect_error "" in.wav o.wav --volume
expect_error "" in.wav o.wav --bogus 1
expect_error "" in.wav

# Rates no file should hold (damaged headers kept as the codecs' fuzz seeds) are format errors,
# and a sound that still comes without a rate (a VAG header's 0) is refused before anything is
# rendered: before, such files rendered for ever, gigabytes in seconds.
CORPUS="$SRC/../../fuzz/corpus"
for f in sono_codec_wav/msadpcm_rate_0.wav sono_codec_wav/msadpcm_rate_2_31.wav sono_codec_wav/pcm16_rate_0.wav \
         sono_codec_aiff/rate_0.aiff sono_codec_aiff/rate_nan.aiff; do
    expect_error 25 "$CORPUS/$f" o.wav
done
"$PY" -c "import sys; sys.stdout.buffer.write(b'VAGp' + bytes(8) + (16 * 20).to_bytes(4, 'big') + bytes(32) + bytes(16 * 20))" > rate0.vag
expect_error "" rate0.vag o.wav
check "no render of a rate-0 sound" "$(stat -c %s o.wav)" 68 0

# IMA ADPCM plays at the level of sox's own decode (mono: each side at 0.7071 of it).
sox -n -r 48000 -c 1 -e ima-adpcm ima.wav synth 1 sine 440 vol 0.5
IMA_RMS=$(sox ima.wav -n stat 2>&1 | awk -F: '/RMS +amplitude/ {gsub(/ /,"",$2); print $2}')
"$TOOL" audio render ima.wav i.wav --volume 0.5 || { echo "FAIL render ima"; fails=$((fails+1)); }
for ch in 1 2; do
    check "IMA RMS side $ch" "$(stat_of i.wav $ch 'RMS +amplitude')" "$("$PY" -c "print($IMA_RMS*0.5*0.70710678)")" 0.01
done

# A compressed input (Ogg Vorbis from sox, opened with its exact length) keeps the pitch.
sox -n -r 44100 -c 2 tone.ogg synth 1 sine 440 vol 0.5
"$TOOL" audio render tone.ogg t.wav || { echo "FAIL render tone.ogg"; fails=$((fails+1)); }
check "Ogg Vorbis frequency" "$(stat_of t.wav 1 'Rough +frequency')" 440 0.01

# WMA from the ffmpeg tool plays through the ASF codec's reader: its pitch, its level against the
# tool's own decode (mono: each side at 0.7071 of it) and its length.
if command -v ffmpeg >/dev/null; then
    ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 \
        -c:a wmav2 -b:a 128k tone.wma
    ffmpeg -nostdin -loglevel error -y -i tone.wma -f wav tone_ffmpeg.wav
    WMA_RMS=$(sox tone_ffmpeg.wav -n stat 2>&1 | awk -F: '/RMS +amplitude/ {gsub(/ /,"",$2); print $2}')
    "$TOOL" audio render tone.wma w.wav || { echo "FAIL render tone.wma"; fails=$((fails+1)); }
    check "WMA frequency" "$(stat_of w.wav 1 'Rough +frequency')" 440 0.01
    check "WMA RMS" "$(stat_of w.wav 1 'RMS +amplitude')" "$("$PY" -c "print($WMA_RMS*0.70710678)")" 0.02
    check "WMA length" "$(soxi -D w.wav 2>/dev/null)" "$(soxi -D tone_ffmpeg.wav 2>/dev/null)" 0.02
fi

# WAVs of the converted format tags from the ffmpeg tool play at the level of its own decode.
if command -v ffmpeg >/dev/null; then
    for codec in adpcm_ms pcm_mulaw pcm_alaw gsm_ms; do
        ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 \
            -c:a $codec conv.wav
        ffmpeg -nostdin -loglevel error -y -i conv.wav -f wav conv_ffmpeg.wav
        CONV_RMS=$(stat_of conv_ffmpeg.wav 1 'RMS +amplitude')
        "$TOOL" audio render conv.wav cv.wav || { echo "FAIL render $codec"; fails=$((fails+1)); continue; }
        check "$codec frequency" "$(stat_of cv.wav 1 'Rough +frequency')" "$(stat_of conv_ffmpeg.wav 1 'Rough +frequency')" 0.02
        check "$codec RMS" "$(stat_of cv.wav 1 'RMS +amplitude')" "$("$PY" -c "print($CONV_RMS*0.70710678)")" 0.02
    done
fi

[ $fails -eq 0 ] && echo "all render checks passed"
exit $fails

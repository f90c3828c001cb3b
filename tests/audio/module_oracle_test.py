#!/usr/bin/python3
"""Tracker modules against openmpt123 as a black-box oracle: the length measured at open against
its --info duration (within one tick), and `vossik-tool audio render` against its --render at
44100 Hz without interpolation or ramping: onsets within one tick, each note's dominant frequency
within 0.5 %, per-row RMS envelopes correlating at 0.95 or more; and IT compressed samples
(2.14 and 2.15, 8- and 16-bit) as openmpt123 plays them against this decoder's output, normalised
cross-correlation at least 0.999; and for the retrigger fixtures, whose voices move to their other
pool channel mid-note, the pitch of every tick within 0.5 %. Skipped without openmpt123.

The players follow their own rules where those differ from openmpt123 tick by tick: the XM
arpeggio's order of the three notes, the direction of XM vibrato, S3M vibrato restarting on
tick 0 and the tick on which IT vibrato takes effect. The fixtures stay clear of those effects.
Usage: module_oracle_test.py DRIVER TOOL"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np

DRIVER, TOOL = sys.argv[1], sys.argv[2]
RATE = 44100
if not shutil.which('openmpt123'):
    print('openmpt123 missing: skipped')
    sys.exit(0)

work = tempfile.mkdtemp()
failures, passed = [], []

# The smallest tick of each fixture in ms (2500 / the highest tempo it uses), and for the render
# fixtures the row length in samples.
TICK_MS = {'timing.mod': 2500 / 150, 'timing.s3m': 2500 / 160, 'notes.mod': 20.0, 'notes.s3m': 2500 / 140,
           'timing.xm': 2500 / 150, 'notes.xm': 20.0, 'amiga.xm': 20.0, 'envelopes.xm': 20.0,
           'timing.it': 2500 / 150, 'notes.it': 20.0, 'amiga.it': 20.0, 'instruments.it': 20.0,
           'effects.it': 20.0, 'busy.it': 20.0, 'retrigger.mod': 20.0, 'retrigger.it': 20.0}
# The retrigger fixtures: ticks of sound whose pitch is compared one by one (882 samples a tick).
TICKS = {'retrigger.mod': 24, 'retrigger.it': 24}
# openmpt123 clocks MOD periods at the PAL Amiga's 7093789.2 Hz x 2, this player at 14317056 Hz:
# its MOD pitches are scaled by that ratio before the comparison.
CLOCK = {'mod': 14317056 / (7093789.2 * 2), 's3m': 1.0, 'xm': 1.0, 'it': 1.0}
ROW = {'notes.mod': 6 * 882, 'notes.s3m': 4 * int(RATE * 2.5 / 140), 'notes.xm': 6 * 882, 'amiga.xm': 6 * 882,
       'notes.it': 6 * 882, 'amiga.it': 6 * 882}


def check(name, ok, detail=''):
    print('ok  ' if ok else 'FAIL', name, detail)
    (passed if ok else failures).append(name)


def read_wav(path):
    """Frames x channels as float, from 16-bit PCM or 32-bit float data (plain or extensible)."""
    d = open(path, 'rb').read()
    at, fmt, data = 12, None, None
    while at + 8 <= len(d):
        tag, size = d[at:at + 4], struct.unpack('<I', d[at + 4:at + 8])[0]
        body = d[at + 8:at + 8 + size]
        if tag == b'fmt ':
            kind, channels, _, _, _, bits = struct.unpack('<HHIIHH', body[:16])
            if kind == 0xFFFE:
                kind = struct.unpack('<H', body[24:26])[0]
            fmt = (kind, channels, bits)
        elif tag == b'data':
            data = body
        at += 8 + size + (size & 1)
    kind, channels, bits = fmt
    if kind == 3:
        x = np.frombuffer(data[:len(data) // 4 * 4], dtype='<f4').astype(np.float64)
    else:
        x = np.frombuffer(data[:len(data) // 2 * 2], dtype='<i2') / 32768.0
    return x[:len(x) // channels * channels].reshape(-1, channels)


def onsets(mono, tick):
    """Starts of sound after at least one tick of silence."""
    level = np.abs(mono)
    loud = level > 0.05 * level.max()
    found, quiet = [], tick
    for i in np.flatnonzero(np.diff(np.concatenate(([0], loud.astype(np.int8)))) == 1):
        previous = np.flatnonzero(loud[:i])
        if not previous.size or i - previous[-1] >= tick:
            found.append(int(i))
    return found


def dominant(x):
    n = 1 << 18
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    k = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / n


def row_rms(mono, row):
    rows = len(mono) // row
    return np.sqrt((mono[:rows * row].reshape(rows, row) ** 2).mean(axis=1))


def compressed_sample(name, path):
    """openmpt123 plays the IT sample at one frame a frame: its output against this decoder's."""
    subprocess.run(['openmpt123', '--quiet', '--render', '--force', '--filter', '1', '--ramping', '0', '--samplerate',
                    str(RATE), path], capture_output=True, text=True)
    ours = np.fromfile(path + '.decoded.f32', dtype=np.float32).astype(np.float64)
    if not os.path.exists(path + '.wav'):
        check(name + ' decoded', False, 'openmpt123 rendered nothing')
        return
    theirs = read_wav(path + '.wav').mean(axis=1)
    start = int(np.flatnonzero(np.abs(theirs) > 1e-6)[0]) if np.any(np.abs(theirs) > 1e-6) else 0
    best = 0.0
    for lag in range(-8, 9):
        b = theirs[max(start + lag, 0):][:len(ours)]
        a = ours[:len(b)]
        best = max(best, float(np.dot(a, b) / np.sqrt(np.dot(a, a) * np.dot(b, b) + 1e-30)))
    check(name + ' decoded', best >= 0.999, f'normalised cross-correlation {best:.5f}')


def render_both(name, path, what):
    """This player's render and openmpt123's of a fixture, each as one mono array; None (and a
    failure named `what`) when either did not render."""
    mine, ref = path + '.ours.wav', path + '.wav'
    r = subprocess.run([TOOL, 'audio', 'render', path, mine, '--rate', str(RATE)], capture_output=True, text=True)
    subprocess.run(['openmpt123', '--quiet', '--render', '--force', '--filter', '1', '--ramping', '0', '--samplerate',
                    str(RATE), path], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(ref):
        check(name + ' ' + what, False, r.stderr.strip())
        return None
    return read_wav(mine).mean(axis=1), read_wav(ref).mean(axis=1)


def per_tick(name, path):
    """The dominant pitch of each sounding tick against openmpt123's, clear of each tick's edges."""
    both = render_both(name, path, 'ticks')
    if both is None:
        return
    a, b = both
    tick, margin, worst, wrong = 882, 110, 0.0, []
    for t in range(TICKS[name]):
        x, y = a[t * tick + margin:(t + 1) * tick - margin], b[t * tick + margin:(t + 1) * tick - margin]
        if len(x) < tick - 2 * margin or len(y) < tick - 2 * margin or np.abs(y).max() < 0.02:
            continue
        if np.abs(x).max() < 0.02:
            wrong.append(f'tick {t} silent')
            continue
        ratio = dominant(x) / (dominant(y) * CLOCK[name.rsplit('.', 1)[1]])
        worst = max(worst, abs(ratio - 1))
        if abs(ratio - 1) > 0.005:
            wrong.append(f'tick {t} {100 * (ratio - 1):+.2f} %')
    check(name + ' pitch per tick', not wrong, f'worst {100 * worst:.3f} % ' + ', '.join(wrong))


names = subprocess.run([DRIVER, 'write', work], capture_output=True, text=True, check=True).stdout.split()
for name in names:
    path = os.path.join(work, name)
    if name.startswith('compressed'):
        compressed_sample(name, path)
        continue
    info = subprocess.run(['openmpt123', '--info', path], capture_output=True, text=True).stdout
    m = re.search(r'Duration\.*:\s*(\d+):(\d+\.\d+)', info)
    ours = subprocess.run([DRIVER, 'length', path], capture_output=True, text=True)
    if not m or ours.returncode != 0:
        check(name + ' length', False, 'no duration: ' + ours.stderr.strip())
        continue
    theirs_ms = (int(m.group(1)) * 60 + float(m.group(2))) * 1000
    ours_ms = int(ours.stdout) * 1000.0 / RATE
    check(name + ' length', abs(ours_ms - theirs_ms) <= TICK_MS[name] + 1, f'{ours_ms:.1f} ms, openmpt123 {theirs_ms:.1f} ms')

    if name in TICKS:
        per_tick(name, path)
        continue
    if name not in ROW:
        continue
    tick = int(round(TICK_MS[name] * RATE / 1000))
    both = render_both(name, path, 'render')
    if both is None:
        continue
    a, b = both
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    oa, ob = onsets(a, tick), onsets(b, tick)
    check(name + ' onsets', len(oa) == len(ob) == 8 and all(abs(x - y) <= tick for x, y in zip(oa, ob)),
          f'ours {oa}, openmpt123 {ob}')
    if len(oa) == len(ob) == 8:
        worst = 0.0
        for x, y in zip(oa, ob):
            span = 3 * ROW[name]
            fa = dominant(a[x + tick:x + span])
            fb = dominant(b[y + tick:y + span]) * CLOCK[name.rsplit('.', 1)[1]]
            worst = max(worst, abs(fa / fb - 1))
            print(f"  {name} note at {x}: {fa:.2f} Hz, openmpt123 {fb:.2f} Hz")
        check(name + ' pitches', worst <= 0.005, f'worst {100 * worst:.3f} %')
    ea, eb = row_rms(a, ROW[name]), row_rms(b, ROW[name])
    corr = float(np.corrcoef(ea, eb)[0, 1])
    gain = float(np.dot(ea, eb) / np.dot(ea, ea))
    check(name + ' row RMS', corr >= 0.95, f'correlation {corr:.4f} after gain {gain:.3f}')

shutil.rmtree(work, ignore_errors=True)
print(f'{len(passed)} passed, {len(failures)} failed')
sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""vossik-tool audio effect on the two reverbs against numpy: the comb/allpass reverb's
impulse response against its structure written as transfer functions (scipy lfilter); the
room reverb's decay times from the backward-integrated energy of its impulse response (line
fit from -5 to -35 dB), the high-frequency decay ratio per octave band and the low shelf."""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io.wavfile as wavfile
from scipy import signal

TOOL = sys.argv[1]
RATE = 48000
work = tempfile.mkdtemp()
failures = []
checks = [0]


def check(name, ok, detail=''):
    checks[0] += 1
    print('ok  ' if ok else 'FAIL', name, detail)
    if not ok:
        failures.append(name)


def run(type_, data, params=(), extra=()):
    infile = os.path.join(work, 'in.wav')
    outfile = os.path.join(work, 'out.wav')
    wavfile.write(infile, RATE, np.asarray(data, dtype=np.float32))
    args = [TOOL, 'audio', 'effect', str(type_), infile, outfile]
    for index, value in params:
        args += ['--param', '%d=%r' % (index, value)]
    subprocess.run(args + list(extra), check=True)
    r, out = wavfile.read(outfile)
    assert r == RATE and out.dtype == np.float32
    return out.astype(np.float64)


# ---- comb/allpass reverb ----

COMBS = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
ALLPASSES = [556, 441, 341, 225]


def comb_side(x, spread, feedback, d):
    total = np.zeros_like(x)
    for length in COMBS:
        L = length + spread
        b = np.zeros(L + 2)
        b[L], b[L + 1] = 1.0, -d
        a = np.zeros(L + 1)
        a[0], a[1], a[L] = 1.0, -d, -feedback * (1 - d)
        total += signal.lfilter(b, a, x)
    for length in ALLPASSES:
        L = length + spread
        b = np.zeros(L + 1)
        b[0], b[L] = -1.0, 1.5
        a = np.zeros(L + 1)
        a[0], a[L] = 1.0, -0.5
        total = signal.lfilter(b, a, total)
    return total


def comb_reference(x, room, damp, wet, dry, width):
    feedback, d = room * 0.28 + 0.7, damp * 0.4
    wet1, wet2 = 3 * wet * (width / 2 + 0.5), 3 * wet * ((1 - width) / 2)
    mono = (x[:, 0] + x[:, 1]) * 0.015
    left, right = comb_side(mono, 0, feedback, d), comb_side(mono, 23, feedback, d)
    return np.stack([left * wet1 + right * wet2 + x[:, 0] * 2 * dry,
                     right * wet1 + left * wet2 + x[:, 1] * 2 * dry], axis=1)


FRAMES = 16384
x = np.zeros((FRAMES, 2))
x[0, 0], x[5, 1] = 1.0, -0.5
for room, damp, wet, dry, width in [(0.5, 0.5, 0.33, 0.66, 1.0), (0.8, 0.2, 0.5, 0.1, 0.3), (0.1, 0.9, 1.0, 0.0, 0.0)]:
    out = run(13, x, [(0, room), (1, damp), (2, wet), (3, dry), (4, width)], ['--block', '700'])
    ref = comb_reference(x, room, damp, wet, dry, width)
    err = np.max(np.abs(out[:FRAMES] - ref))
    check('comb reverb room %g damp %g wet %g dry %g width %g' % (room, damp, wet, dry, width), err < 1e-5,
          'max error %.2e' % err)

# ---- room reverb ----

LATE = [(0, -10000), (1, 0), (8, 0), (6, -10000)]  # no dry part, no reflections


def decay_time(h):
    energy = np.cumsum(h[::-1] ** 2)[::-1]
    curve = 10 * np.log10(energy / energy[0] + 1e-300)
    t = np.arange(len(h)) / RATE
    fit = (curve <= -5) & (curve >= -35)
    slope = np.polyfit(t[fit], curve[fit], 1)[0]
    return -60.0 / slope


def band(h, centre):
    sos = signal.butter(4, [centre / np.sqrt(2), centre * np.sqrt(2)], btype='bandpass', fs=RATE, output='sos')
    return signal.sosfilt(sos, h)


impulse = np.zeros(RATE)
impulse[0] = 1.0
for seconds in [0.5, 1.5, 4.0]:
    out = run(18, impulse, LATE + [(5, 1.0), (4, seconds)], ['--tail', str(2.2 * seconds)])
    measured = decay_time(out)
    check('decay time %g s' % seconds, abs(measured / seconds - 1) < 0.15, 'measured %.3f s' % measured)

out = run(18, impulse, LATE + [(5, 0.5), (4, 2.0)], ['--tail', '4'])
low, high = decay_time(band(out, 250)), decay_time(band(out, 5000))
check('decay HF ratio 0.5 halves the 5 kHz decay', abs(high / low / 0.5 - 1) < 0.25,
      '250 Hz %.3f s, 5 kHz %.3f s' % (low, high))

noise = np.random.default_rng(3).normal(0, 0.1, RATE // 2)
flat = run(18, noise, LATE + [(5, 1.0), (4, 1.5)], ['--tail', '2'])
shelved = run(18, noise, LATE + [(5, 1.0), (4, 1.5), (13, -1000)], ['--tail', '2'])
tail = slice(RATE // 2, RATE + RATE // 2)
drop = 10 * np.log10(np.sum(band(shelved, 100)[tail] ** 2) / np.sum(band(flat, 100)[tail] ** 2))
check('room LF -1000 lowers the 100 Hz band by 10 dB', abs(drop + 10) < 1.5, '%.2f dB' % drop)

print('%d passed, %d failed' % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)

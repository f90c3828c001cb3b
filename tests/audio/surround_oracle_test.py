#!/usr/bin/python3
"""The surround encoder against numpy/scipy: the LFE low-pass (mode 1 with the LFE alone is the
filtered LFE at -3 dB, one block late), the mode 4 surround pair per bin, and the pair transform's
round trip of low-passed noise."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

DRIVER = sys.argv[1]
BLOCK = 256
work = tempfile.mkdtemp()
failures = []


def check(name, ok, detail=''):
    print('ok  ' if ok else 'FAIL', name, detail)
    if not ok:
        failures.append(name)


def encode(planes, mode, rate, limiter=False, lfe=0.0):
    frames = len(next(iter(planes.values())))
    data = np.zeros((frames, 8), dtype=np.float32)
    for c, p in planes.items():
        data[:, c] = p
    src, dst = os.path.join(work, 'in.raw'), os.path.join(work, 'out.raw')
    data.tofile(src)
    subprocess.run([DRIVER, str(mode), str(rate), '1' if limiter else '0', repr(lfe), src, dst], check=True)
    return np.fromfile(dst, dtype=np.float32).reshape(-1, 6).astype(np.float64)


rng = np.random.default_rng(5)

# LFE low-pass: two Butterworth sections at 120 Hz; skipped at 40 and 200 Hz.
for rate in (44100, 48000):
    n = BLOCK * 200
    # Below 16 kHz: the transform drops the Nyquist bin, which full-band noise would miss.
    lfe = signal.lfilter(*signal.butter(8, 16000, fs=rate), rng.uniform(-1, 1, n))
    b, a = signal.butter(2, 120, fs=rate)
    want = 0.70794576 * signal.lfilter(b, a, signal.lfilter(b, a, lfe))
    out = encode({3: lfe}, 1, rate, lfe=120.0)
    err = np.max(np.abs(out[BLOCK:, 0] - want[:-BLOCK]))
    check('lfe low-pass at %d' % rate, err < 1e-5, 'max error %.2e' % err)
    check('lfe reaches both sides alike', np.max(np.abs(out[:, 0] - out[:, 1])) < 1e-6)
    for cutoff in (40.0, 200.0):
        out = encode({3: lfe}, 1, rate, lfe=cutoff)
        err = np.max(np.abs(out[BLOCK:, 0] - 0.70794576 * lfe[:-BLOCK]))
        check('lfe cutoff %g is not filtered' % cutoff, err < 1e-5, 'max error %.2e' % err)

# Round trip: noise low-passed below 16 kHz on the side pair of mode 4, no limiter.
rate = 44100
n = BLOCK * 400
b, a = signal.butter(8, 16000, fs=rate)
sides = {4: signal.lfilter(b, a, rng.standard_normal(n)) * 0.3, 5: signal.lfilter(b, a, rng.standard_normal(n)) * 0.3}
out = encode(sides, 4, rate)
for c in (4, 5):
    ref = sides[c][:-BLOCK]
    got = out[BLOCK:, c]
    snr = 10 * np.log10(np.sum(ref[BLOCK:] ** 2) / np.sum((got[BLOCK:] - ref[BLOCK:]) ** 2))
    check('pair round trip plane %d' % c, snr >= 90, 'SNR %.1f dB' % snr)

# Mode 4 per bin: surround left = Ls + j Lb + 0.3548134 j Rb, right = Rs - j Rb - 0.3548134 j Lb,
# on bin-centred tones from bin 5 up (a bin-centred tone rotates whole).
rate = 48000
n = BLOCK * 300
t = np.arange(n)
bins = np.arange(5, 250, 7)


def tones(seed):
    r = np.random.default_rng(seed)
    amps, phases = r.uniform(0.01, 0.05, len(bins)), r.uniform(0, 2 * np.pi, len(bins))
    return amps, phases


def make(amps, phases, turn=0.0):
    return sum(a * np.cos(2 * np.pi * k * t / 512 + p + turn) for k, a, p in zip(bins, amps, phases))


ls, lb, rb, rs = tones(1), tones(2), tones(3), tones(4)
planes = {4: make(*ls), 5: make(*rs), 6: make(*lb), 7: make(*rb)}
out = encode(planes, 4, rate)
want_left = make(*ls) + make(*lb, np.pi / 2) + 0.3548134 * make(*rb, np.pi / 2)
want_right = make(*rs) + make(*rb, -np.pi / 2) + 0.3548134 * make(*lb, -np.pi / 2)
for name, c, want in (('left', 4, want_left), ('right', 5, want_right)):
    got = out[BLOCK:, c][4 * BLOCK:]
    ref = want[:-BLOCK][4 * BLOCK:]
    # Compare bin by bin over whole 512-point frames.
    worst = 0.0
    for start in range(0, len(got) - 512, 512):
        g = np.fft.rfft(got[start:start + 512])[bins]
        w = np.fft.rfft(ref[start:start + 512])[bins]
        worst = max(worst, np.max(np.abs(g - w)) / 256)
    check('mode 4 surround %s per bin' % name, worst < 1e-3, 'worst %.2e' % worst)

if failures:
    print('failed:', ', '.join(failures))
    sys.exit(1)

#!/usr/bin/python3
"""vossik-tool audio effect 11 (pitch shifter) against numpy: the delayed copy at pitch 1,
the spectrum peak an octave up and down, pass-through of channels it cannot process and the
silence gate. 48 kHz float WAVs."""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io.wavfile as wavfile

TOOL = sys.argv[1]
RATE = 48000
work = tempfile.mkdtemp()
failures = []


def check(name, ok, detail=''):
    print('ok  ' if ok else 'FAIL', name, detail)
    if not ok:
        failures.append(name)


def shift(data, params):
    src, dst = os.path.join(work, 'in.wav'), os.path.join(work, 'out.wav')
    wavfile.write(src, RATE, np.asarray(data, dtype=np.float32))
    args = [TOOL, 'audio', 'effect', '11', src, dst]
    for index, value in params:
        args += ['--param', '%d=%r' % (index, value)]
    subprocess.run(args, check=True)
    rate, out = wavfile.read(dst)
    assert rate == RATE and out.dtype == np.float32
    return out.astype(np.float64)


def sine(hz, seconds, amplitude=0.5):
    t = np.arange(int(seconds * RATE)) / RATE
    return amplitude * np.sin(2 * np.pi * hz * t)


# Pitch 1: three sines on bin centres come back as a copy. A sample enters the frame at
# position N - N/4 and leaves N/4 samples after that frame's hop, so the delay is N; the
# windows are scaled for their overlap-add, so the copy keeps the input's level.
bins = (12, 57, 203)
x = sum(sine(k * RATE / 1024, 3, 0.2) for k in bins)
for size in (1024, 4096):
    y = shift(x, [(0, 1.0), (1, size)])
    ref = np.concatenate([np.zeros(size), x])[: len(y)]
    s = RATE
    snr = 10 * np.log10(np.sum(ref[s:] ** 2) / np.sum((y[s:] - ref[s:]) ** 2))
    check('pitch 1 at FFT %d is the input %d samples late' % (size, size), snr >= 30, '%.1f dB' % snr)

# Pitch 2 and 0.5 on 1 kHz: the output's peak within one of the shifter's bins.
for size in (1024, 4096):
    for ratio in (2.0, 0.5):
        y = shift(sine(1000, 3), [(0, ratio), (1, size)])
        part = y[RATE:RATE + 65536]
        mag = np.abs(np.fft.rfft(part * np.hanning(len(part))))
        peak = np.argmax(mag) * RATE / len(part)
        check('pitch %g at FFT %d peaks at %g Hz' % (ratio, size, 1000 * ratio), abs(peak - 1000 * ratio) <= RATE / size,
              '%.1f Hz' % peak)

# Max channels 1 on a stereo signal: every block as it came.
stereo = np.stack([sine(440, 1), sine(660, 1, 0.3)], axis=1)
y = shift(stereo, [(3, 1), (0, 2.0)])
check('max channels 1 passes stereo unchanged', np.array_equal(y, stereo.astype(np.float32).astype(np.float64)))

# A quiet left channel is exact zeros beside a shifted right one.
quiet = np.stack([np.full(RATE, 1e-7), sine(440, 1)], axis=1)
y = shift(quiet, [(0, 1.5)])
check('quiet channel gives exact zeros', np.all(y[:, 0] == 0) and np.any(y[:, 1] != 0))

if failures:
    sys.exit('%d failed: %s' % (len(failures), ', '.join(failures)))

#!/usr/bin/python3
"""vossik-tool audio effect for the delay-line effects against references: sox's delay,
numpy loops of the 16-bit echo line, scipy's lfilter for the tracker echo, and numpy
interpolation of the 16-bit flanger and chorus lines. Stereo noise, 48 kHz, float WAVs."""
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
    if not ok:
        failures.append(name)
        print('FAIL', name, detail)


def path(name):
    return os.path.join(work, name)


def write(name, data):
    wavfile.write(path(name), RATE, np.asarray(data, dtype=np.float32))
    return path(name)


def run(type_, data, params=(), extra=()):
    infile = write('in.wav', data)
    args = [TOOL, 'audio', 'effect', str(type_), infile, path('out.wav')]
    for index, value in params:
        args += ['--param', '%d=%r' % (index, value)]
    subprocess.run(args + list(extra), check=True)
    r, out = wavfile.read(path('out.wav'))
    assert r == RATE and out.dtype == np.float32
    return out.astype(np.float64)


rng = np.random.default_rng(11)
noise = np.clip(rng.normal(0, 0.3, (2 * RATE, 2)), -1.5, 1.5).astype(np.float32)
x64 = noise.astype(np.float64)
f32 = np.float32

# ---- delay: sox's delay per channel (within sox's full scale) ----
# sox reads float through its own integer samples, which drops the lowest bits of the first
# conversion; the input is first passed through sox once, so both sides start from the same
# samples (a second pass changes nothing).
infile = write('sox_raw.wav', np.clip(noise, -0.999, 0.999))
subprocess.run(['sox', '-D', infile, '-e', 'floating-point', '-b', '32', path('sox_in.wav')], check=True)
infile = path('sox_in.wav')
within = wavfile.read(infile)[1]
subprocess.run(['sox', '-D', infile, '-e', 'floating-point', '-b', '32', path('ref.wav'), 'delay', '0.01', '0.0025'],
               check=True)
ref = wavfile.read(path('ref.wav'))[1].astype(np.float64)[:len(noise)]
out = run(20, within, [(0, 10.0), (1, 2.5)])
err = np.max(np.abs(out - ref))
check('delay 10 ms and 2.5 ms against sox', out.shape == ref.shape and err <= 1e-9, '%g' % err)


# ---- echo: the 16-bit line in float32 steps, a delay's worth of frames at a time ----
def echo_reference(x, delay_ms, decay, dry, wet):
    frames = int(RATE * delay_ms) // 1000
    line = np.zeros((frames, x.shape[1]), dtype=np.int16)
    out = np.zeros_like(x)
    for start in range(0, len(x), frames):
        n = min(frames, len(x) - start)
        xs = x[start:start + n]
        d = line[:n].astype(f32) * f32(0.000030518509)
        out[start:start + n] = f32(dry) * xs + f32(wet) * d
        v = xs + d * f32(decay)
        line[:n] = np.where(v > 1, 32767, np.where(v < -1, -32768, np.trunc(v * f32(32767)))).astype(np.int16)
    return out.astype(np.float64)


for delay_ms, decay, dry, wet in [(500, 0.5, 1.0, 1.0), (20, 0.8, 0.7, 0.4), (3, 1.0, 1.0, 1.0), (7, 0.0, 0.5, 1.0)]:
    out = run(6, noise, [(0, delay_ms), (1, decay), (3, dry), (4, wet)])
    ref = echo_reference(noise, delay_ms, decay, dry, wet)
    err = np.max(np.abs(out - ref))
    check('echo %g ms decay %g' % (delay_ms, decay), err <= 2 / 32767, '%g' % err)
# Decay 0: the echo of an impulse comes once.
pulse = np.zeros((RATE, 2), dtype=np.float32)
pulse[0] = 0.5
out = run(6, pulse, [(0, 100), (1, 0.0)])
hits = np.nonzero(np.abs(out[:, 0]) > 1 / 32767)[0]
check('echo decay 0: the impulse and one echo', list(hits) == [0, 4800], str(hits[:5]))

# ---- tracker echo: y = (1 - w) x + w v[n - L], v = x / (1 - f z^-L) ----
for wet, feedback, left, right in [(50, 50, 500, 500), (30, 80, 7, 11), (100, 100, 250, 2000), (0, 40, 20, 30)]:
    out = run(16, noise, [(0, wet), (1, feedback), (2, left), (3, right)])
    w, f = f32(wet) / f32(100), f32(feedback) / f32(100)
    worst = 0
    for c, ms in enumerate([left, right]):
        L = int(f32(ms) * f32(RATE)) // 1000
        a = np.zeros(L + 1)
        a[0], a[L] = 1, -float(f)
        v = signal.lfilter([1], a, x64[:, c])
        delayed = np.concatenate([np.zeros(L), v[:-L]])
        ref = (1 - float(w)) * x64[:, c] + float(w) * delayed
        worst = max(worst, np.max(np.abs(out[:, c] - ref)))
    check('tracker echo %g/%g %g/%g ms' % (wet, feedback, left, right), worst <= 1e-6, '%g' % worst)

# ---- flanger at rate 0, phase 0: a fixed fractional delay over the saturated 16-bit line ----
loud = noise.copy()
loud[1000:1010] = 1.0  # stored as 32767, not wrapped
loud[2000:2010] = -1.0
q = np.clip(np.trunc(loud.astype(np.float64) * 32768), -32768, 32767)
cos8191 = f32(np.cos(8191 * (np.pi / 2) / 8192))
delay = float((f32(1) - cos8191) * f32(0.5) * f32(479))
whole, frac = int(delay), delay - int(delay)
check('flanger delay near 239.5 frames', abs(delay - 239.5) < 0.1, '%g' % delay)
lag0, lag1 = 480 - whole, 480 - whole - 1  # the sample read and its newer neighbour
out = run(7, loud, [(3, 0.0)])
qs0 = np.concatenate([np.zeros((lag0, 2)), q[:-lag0]]) / 32768
qs1 = np.concatenate([np.zeros((lag1, 2)), q[:-lag1]]) / 32768
ref = 0.55 * (qs0 * (1 - frac) + qs1 * frac) + 0.45 * loud.astype(np.float64)
ref[0] = 0.45 * loud[0]  # the first frame reads at the LFO's start, an empty line
err = np.max(np.abs(out - ref))
check('flanger fixed delay against numpy', err <= 2 / 32768, '%g' % err)

# ---- chorus at depth 0: a 1920-frame delay of the 16-bit input, three taps summed ----
out = run(12, noise, [(6, 0.0)])
s = np.clip(np.trunc(x64 * 32767), -32768, 32767)
delayed = np.concatenate([np.zeros((1920, 2)), s[:-1920]])
ref = (0.5 * x64 * 32768 + 1.5 * delayed) / 32767
err = np.max(np.abs(out - ref))
check('chorus depth 0 against numpy', err <= 3 / 32767, '%g' % err)

# ---- tremolo: depth 0 is the input, the default gain a triangle of 9600 samples ----
out = run(21, noise, [(1, 0.0)])
check('tremolo depth 0 copies after the first ramp', np.array_equal(out[128:], x64[128:]))
ones = np.ones((RATE, 1), dtype=np.float32)
out = run(21, ones)
n = np.arange(RATE) % 9600
tri = np.where(n < 4800, n / 4800, (9600 - n) / 4800)
err = np.max(np.abs(out - tri))
check('tremolo default triangle', err <= 1e-4, '%g' % err)

print('%d passed, %d failed' % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)

#!/usr/bin/python3
"""vossik-tool audio effect against reference filters: sox's biquads, scipy's Butterworth
sections and direct lfilter forms; tone levels; oscillator spectra; the tool's errors.
Error = RMS(out - ref) / RMS(ref) on 2 s of stereo white noise at -20 dBFS, 48 kHz."""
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


def write(name, data, rate=RATE):
    wavfile.write(path(name), rate, np.asarray(data, dtype=np.float32))
    return path(name)


def run(type_, data, params=(), rate=RATE, extra=()):
    infile = write('in.wav', data, rate)
    args = [TOOL, 'audio', 'effect', str(type_), infile, path('out.wav')]
    for index, value in params:
        args += ['--param', '%d=%r' % (index, value)]
    subprocess.run(args + list(extra), check=True)
    r, out = wavfile.read(path('out.wav'))
    assert r == rate and out.dtype == np.float32
    return out.astype(np.float64)


def db(x):
    return 20 * np.log10(x)


def rel_error(out, ref, start=0):
    s = int(start * RATE)
    return np.sqrt(np.mean((out[s:] - ref[s:]) ** 2)) / np.sqrt(np.mean(ref[s:] ** 2))


def sox(data, effect):
    infile = write('sin.wav', data)
    subprocess.run(['sox', '-D', infile, '-e', 'floating-point', '-b', '32', path('ref.wav')] + effect, check=True)
    return wavfile.read(path('ref.wav'))[1].astype(np.float64)


rng = np.random.default_rng(7)
noise = np.clip(rng.normal(0, 0.1, (2 * RATE, 2)), -1, 1).astype(np.float32)
x64 = noise.astype(np.float64)
t = np.arange(2 * RATE) / RATE


def tone(f, amplitude=0.25):
    s = (amplitude * np.sin(2 * np.pi * f * t)).astype(np.float32)
    return np.stack([s, s], axis=1)


def level(out, inp, start=0.5):
    s = int(start * RATE)
    return db(np.sqrt(np.mean(out[s:, 0] ** 2)) / np.sqrt(np.mean(inp[s:, 0].astype(np.float64) ** 2)))


# The equaliser is the peaking biquad sox builds from Q = 1/B and 40 log10(A) dB.
for f0, B, A in [(1000, 1.0, 2.0), (3000, 0.5, 0.3), (200, 2.0, 3.0), (12000, 1.0, 0.05)]:
    out = run(10, noise, [(0, f0), (1, B), (2, A)])
    ref = sox(noise, ['equalizer', str(f0), '%rq' % (1 / B), '%r' % (40 * np.log10(A))])
    e = db(rel_error(out, ref))
    check('equaliser %g %g %g' % (f0, B, A), e < -80, '%.1f dB' % e)
out = run(10, tone(1000), [(0, 1000), (2, 2.0)])
check('equaliser gain is A squared at f0', abs(level(out, tone(1000)) - db(4.0)) < 0.05,
      '%.3f dB' % level(out, tone(1000)))

# High-pass: sox's two-pole high-pass, once the glide from the defaults has settled.
for fc, q in [(1000, 1.0), (300, 5.0), (8000, 1.0), (5000, 10.0)]:
    out = run(5, noise, [(0, fc), (1, q)])
    ref = sox(noise, ['highpass', '-2', str(fc), '%rq' % q])
    e = db(rel_error(out, ref, 0.1))
    check('high-pass %g Q %g' % (fc, q), e < -80, '%.1f dB' % e)

# Low-pass at resonance 1: a fourth-order Butterworth.
for fc in [1000, 300, 5000, 12000]:
    out = run(3, noise, [(0, fc)])
    sos = signal.butter(4, fc, fs=RATE, output='sos')
    ref = signal.sosfilt(sos, x64, axis=0)
    e = db(rel_error(out, ref, 0.1))
    check('low-pass %g' % fc, e < -80, '%.1f dB' % e)
for f, expected, tolerance in [(1000, -3.01, 0.05), (2000, -24.2, 0.5)]:
    out = run(3, tone(f), [(0, 1000)])
    got = level(out, tone(f))
    check('low-pass 1 kHz level at %g Hz' % f, abs(got - expected) < tolerance, '%.3f dB' % got)

# RC low-pass: two one-pole stages with A from the RC formula (or the line above fs/pi).
for fc in [1000, 10000, 18000]:
    e = RATE / np.pi
    if fc <= e:
        dt = 1 / RATE
        a = np.float32(dt / (dt + 1 / (2 * np.pi * fc)))
    else:
        a = np.float32((fc - e) / ((22000 - e) * 3) + 0.6666667)
    c = np.float32(1) - a
    out = run(19, noise, [(0, fc)])
    ref = signal.lfilter([float(a)], [1, -float(c)], signal.lfilter([float(a)], [1, -float(c)], x64, axis=0), axis=0)
    err = np.max(np.abs(out - ref))
    check('simple low-pass %g' % fc, err < 1e-6, '%g' % err)
out = run(19, noise, [(0, 22000)])
check('simple low-pass 22000 copies', np.array_equal(out, x64))


# Tracker-style low-pass from its own coefficients.
def it_coefficients(f, r):
    fc = 2 * np.pi / RATE * f
    damping = 10 ** (-r * 0.1875 / 20)
    g = min((1 - 2 * damping) * fc, 2)
    d = (2 * damping - g) / fc
    e = (1 / fc) ** 2
    fg = 1 / (1 + d + e)
    fg = 0 if fg < 0.00001 else fg
    return [float(np.float32(v)) for v in (fg, (e + e + d) / (1 + d + e), -e / (1 + d + e))]


for f, r in [(2000, 1), (500, 60), (8000, 127), (150, 20)]:
    fg, fb0, fb1 = it_coefficients(f, r)
    out = run(4, noise, [(0, f), (1, r)])
    ref = signal.lfilter([fg], [1, -fb0, -fb1], x64, axis=0)
    e = db(rel_error(out, ref))
    check('tracker low-pass %g r %g' % (f, r), e < -80, '%.1f dB' % e)
long_noise = np.clip(rng.normal(0, 0.1, (10 * RATE, 1)), -1, 1).astype(np.float32)
out = run(4, long_noise, [(0, 1000), (1, 127)])
check('tracker low-pass resonance 127 bounded', np.all(np.isfinite(out)) and np.max(np.abs(out)) < 50,
      '%g' % np.max(np.abs(out)))

# Oscillator: one channel; the spectrum's peak at f for sine and saws, f/2 for square and triangle.
second = np.zeros((RATE, 2), dtype=np.float32)
for kind, name, expected in [(0, 'sine', 440), (1, 'square', 220), (2, 'saw up', 440), (3, 'saw down', 440),
                             (4, 'triangle', 220)]:
    out = run(2, second, [(0, kind), (1, 440)])
    check('oscillator %s is mono' % name, out.ndim == 1, str(out.shape))
    spectrum = np.abs(np.fft.rfft(out * np.hanning(len(out))))
    peak = np.argmax(spectrum) * RATE / len(out)
    check('oscillator %s peak' % name, abs(peak - expected) <= 1, '%g Hz' % peak)

# The tool: header, tail, block lengths, and its one-line errors.
out = run(8, noise[:1000], extra=['--tail', '0.5', '--block', '7'])
check('tail appends zeros', out.shape == (1000 + RATE // 2, 2), str(out.shape))
ref = run(8, noise[:1000], extra=['--tail', '0.5'])
# The vector path refines its reciprocal to float precision, so block edges move results by < 1e-6.
check('block length does not change a memoryless effect', np.max(np.abs(out - ref)) < 1e-6)
with open(path('out.wav'), 'rb') as f:
    header = f.read(44)
check('float tag', header[20:22] == b'\x03\x00', header[20:22].hex())
write('in.wav', noise[:100])
for args, code in [(['14', path('in.wav')], 68), (['10', path('in.wav'), '--param', '3=1'], 37),
                   (['10', path('missing.wav')], 23), (['1', path('in.wav')], 68)]:
    p = subprocess.run([TOOL, 'audio', 'effect'] + args[:2] + [path('o.wav')] + args[2:], capture_output=True, text=True)
    lines = p.stderr.strip().splitlines()
    check('error %d' % code, p.returncode == 1 and len(lines) == 1 and ('(%d)' % code) in lines[0], p.stderr)

print('%d passed, %d failed' % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)

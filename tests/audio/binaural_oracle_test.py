#!/usr/bin/python3
"""The binaural downmix's profile reader and filters: fixtures written and enciphered here with a
test key, read back through binaural_driver; the outcome table of bad profiles; the encode
against scipy (the crossover as butter(2, 400) twice, an order-14 filter as lfilter after its
delay)."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import binaural_profile as bp  # noqa: E402

DRIVER = sys.argv[1]
work = tempfile.mkdtemp()
failures = []

P = bp.next_prime(3_100_000_000)
Q = bp.next_prime(3_500_000_000)
D = 65537
KEY = bp.make_key(P, Q, D)
N = KEY[2]
CHAIN = 0xF00DFACE12345678
assert 2 ** 62 < N < 2 ** 64


def check(name, ok, detail=''):
    print('ok  ' if ok else 'FAIL', name, detail)
    if not ok:
        failures.append(name)


def run(data, rate=48000, mode=2, key=None, encode=None, path=None):
    """Writes data as the profile (unless path is given), runs the driver; returns (lines, output)."""
    if path is None:
        path = os.path.join(work, 'profile.bin')
        with open(path, 'wb') as f:
            f.write(data)
    d, n = (key or KEY)[1:]
    args = [DRIVER, path, str(d), str(n), str(CHAIN), str(rate), str(mode)]
    out = None
    if encode is not None:
        channels, x = encode
        src, dst = os.path.join(work, 'in.raw'), os.path.join(work, 'out.raw')
        x.astype(np.float32).tofile(src)
        args += [str(channels), src, dst]
    p = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if p.returncode != 0:
        print(p.stderr)
    lines = p.stdout.split('\n')
    if encode is not None and p.returncode == 0:
        out = np.fromfile(dst, dtype=np.float32).reshape(-1, 2)
    return lines, out


def result(lines):
    return int(lines[0].split()[1])


def good(speakers=None, extra=b'', ids=(0x0123456789ABCDEF, 0xFEDCBA9876543210)):
    content = bp.chunk('PRFL', bp.u32(1) + bp.u64(ids[0]) + bp.u64(ids[1])) + extra
    content += bp.speaker_list(speakers if speakers is not None else bp.identity_speakers())
    return content


# ---- read back ----
rng = np.random.default_rng(5)
coeffs = {}
speakers = b''
for i, index in enumerate([0, 2, 4, 6, 8, 10, 12, 5]):
    pair = []
    for ear in range(2):
        b = rng.standard_normal(15).astype(np.float32)
        a = rng.standard_normal(15).astype(np.float32)
        delay = int(rng.integers(0, 40))
        pair.append((delay, b, a))
    coeffs[index] = pair
    speakers += bp.spkr(index, bp.filt(*pair[0]), bp.filt(*pair[1]))
lines, _ = run(bp.profile(good(speakers), KEY, CHAIN))
check('profile reads back', result(lines) == 0, lines[0])
check('identification values', lines[2] == 'identification %d %d' % (0x0123456789ABCDEF, 0xFEDCBA9876543210), lines[2])
slot_of = [4, 4, 0, 0, 1, 1, 5, 5, 2, 2, 6, 6, 7, 7]
filters = {}
for line in lines:
    if line.startswith('filter'):
        w = line.split()
        filters.setdefault((int(w[1]), int(w[2])), []).append((int(w[3]), np.array(w[4:19], dtype=np.float32),
                                                              np.array(w[19:34], dtype=np.float32)))
same = len(filters) == len(coeffs)
for index, pair in coeffs.items():
    got = filters.get((index & 1, slot_of[index]))
    same = same and got is not None and all(g[0] == e[0] and np.array_equal(g[1], e[1]) and np.array_equal(g[2], e[2])
                                            for g, e in zip(got, pair))
check('every coefficient and delay length in its set and slot', same)

# ---- outcome table ----
ok_speakers = bp.identity_speakers()
big_delay = bp.chunk('SPKR', bp.u32(2) + bp.filt(0xFFFFFFFF) + bp.filt())
cases = [
    ('another form', bp.profile(good(), KEY, CHAIN, form=b'XXXX'), 25),
    ('first chunk not RIFF', b'RIFX' + bp.profile(good(), KEY, CHAIN)[4:], 25),
    ('format version 2', bp.profile(good(), KEY, CHAIN, frmt_version=2), 25),
    ('no filter for index 2', bp.profile(good(bp.identity_speakers((0, 4, 6, 8, 10, 12))), KEY, CHAIN), 25),
    ('same even index twice', bp.profile(good(ok_speakers + bp.spkr(4)), KEY, CHAIN), 25),
    ('odd index beside an even one', bp.profile(good(ok_speakers + bp.spkr(5) + bp.spkr(13)), KEY, CHAIN), 0),
    ('other chunk ids skipped', bp.profile(good(bp.chunk('JUNK', b'12345') + ok_speakers,
                                                extra=bp.chunk('INFO', b'abc')), KEY, CHAIN), 0),
    ('other list type skipped', bp.profile(good(extra=bp.chunk('LIST', b'INFOxxxxxxxxxxxx')), KEY, CHAIN), 0),
    ('filter header version 2', bp.profile(
        bp.chunk('PRFL', bp.u32(1) + bp.u64(1) + bp.u64(2)) + bp.speaker_list(ok_speakers, header_version=2), KEY, CHAIN), 25),
    ('backward seek while deciphering', bp.profile(bp.chunk('PRFL', bp.u32(2), size=2) + bp.speaker_list(ok_speakers),
                                                   KEY, CHAIN), 25),
    ('truncated cipher block', bp.profile(good(), KEY, CHAIN)[:-3], 25),
    ('chunk size past the end', bp.profile(good(extra=bp.chunk('JUNK', b'x', size=100000)), KEY, CHAIN), 25),
    ('RIFF size past the end', bp.profile(good(), KEY, CHAIN, riff_size=1 << 20), 25),
    ('speaker index 14', bp.profile(good(ok_speakers + bp.spkr(14)), KEY, CHAIN), 25),
    ('delay length 2^32 - 1', bp.profile(good(ok_speakers[:0] + big_delay), KEY, CHAIN), 44),
    ('block data-byte count above 7', bp.profile(good(), KEY, CHAIN, bad_count_block=5), 25),
    ('second format chunk', bp.profile(good(extra=bp.chunk('FRMT', bp.u32(1))), KEY, CHAIN), 33),
    ('profile before the format chunk', b'RIFF' + bp.u32(4 + 28) + b'BNRL' + bp.chunk('PRFL', bp.u32(1) + bp.u64(1) + bp.u64(2)), 25),
    ('empty file', b'', 25),
]
for name, data, want in cases:
    lines, _ = run(data)
    check(name, result(lines) == want, lines[0])
lines, _ = run(b'', path=os.path.join(work, 'missing.bin'))
check('missing file', result(lines) == 23, lines[0])
lines, _ = run(bp.profile(good(), KEY, CHAIN), rate=44100)
check('rate 44100', lines[0] == 'result 33 status 10' and len(lines) == 2, lines[0])
lines, _ = run(bp.profile(good(), KEY, CHAIN), mode=5)
check('speaker mode 5.1', lines[0] == 'result 33 status 9', lines[0])
other = bp.make_key(bp.next_prime(3_200_000_000), Q, D)
lines, _ = run(bp.profile(good(), KEY, CHAIN), key=other)
check('another key cannot read it', result(lines) != 0, lines[0])

# ---- encode ----
frames = 4800
x = (rng.standard_normal((frames, 8)) * 0.25).astype(np.float32)
lb, la = signal.butter(2, 400, fs=48000)
low = signal.lfilter(lb, la, signal.lfilter(lb, la, x[:, 3].astype(np.float64)))
_, out = run(bp.profile(good(), KEY, CHAIN), encode=(8, x))
want = (x[:, [0, 1, 2, 4, 5, 6, 7]].astype(np.float64).sum(axis=1) + low) / 2
err = max(np.max(np.abs(out[:, 0] - want)), np.max(np.abs(out[:, 1] - want))) if out is not None else 1
check('identity filters and the crossover', err < 1e-5, 'max error %.2e' % err)

x6 = np.ascontiguousarray(x[:, :6])
_, out = run(bp.profile(good(), KEY, CHAIN), encode=(6, x6))
want6 = (x6[:, [0, 1, 2, 4, 5]].astype(np.float64).sum(axis=1) + low) / 2
err = np.max(np.abs(out - want6[:, None])) if out is not None else 1
check('six channels leave the side pair out', err < 1e-5, 'max error %.2e' % err)

lines, out = run(bp.profile(good(), KEY, CHAIN), encode=(7, x[:, :7].copy()))
check('seven channels refused', 'encode 33' in lines, str(lines[-3:]))

# An order-14 filter with well-spread poles on the left ear of slot 0 (speaker 2), delay 9 -> 8 samples.
poles = np.concatenate([0.6 * np.exp(1j * np.array([0.3, 0.9, 1.6, 2.4, 2.9, 0.1, 2.0])), []])
poles = np.concatenate([poles, poles.conj()])
zeros = 0.9 * np.exp(1j * np.array([0.5, 1.1, 1.8, 2.2, 2.7, 3.0, 0.2]))
zeros = np.concatenate([zeros, zeros.conj()])
a14 = np.real(np.poly(poles)).astype(np.float32)
b14 = (0.05 * np.real(np.poly(zeros))).astype(np.float32)
assert len(a14) == 15 and len(b14) == 15
speakers = bp.spkr(2, bp.filt(9, b14, a14), bp.filt(1)) + bp.identity_speakers((0, 4, 6, 8, 10, 12))
xs = np.zeros((frames, 8), dtype=np.float32)
xs[:, 0] = x[:, 0]
_, out = run(bp.profile(good(speakers), KEY, CHAIN), encode=(8, xs))
delayed = np.concatenate([np.zeros(8), xs[:-8, 0].astype(np.float64)])
a_used = a14.astype(np.float64)
a_used[0] = 1.0
want = signal.lfilter(b14.astype(np.float64), a_used, delayed) / 2
err = np.max(np.abs(out[:, 0] - want)) if out is not None else 1
check('order-14 filter after its delay', err < 1e-5, 'max error %.2e' % err)
err = np.max(np.abs(out[:, 1] - xs[:, 0] / 2)) if out is not None else 1
check('other ear untouched by it', err < 1e-6, 'max error %.2e' % err)

print('%d failures' % len(failures))
sys.exit(1 if failures else 0)

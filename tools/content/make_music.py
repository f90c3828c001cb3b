#!/usr/bin/env python3
"""Composes the sample content's music: the level's theme as a WAV (tools/content/build.sh encodes
it to Ogg Vorbis, which the level streams) and the menus' tune as an XM tracker module, whose
instruments are synthesised here too. Both are plain functions of fixed note lists.

    python3 tools/content/make_music.py LEVEL.wav MENU.xm
"""
import math
import struct
import sys
import wave

import numpy

RATE = 22050

# A minor, F major, C major, G major: one chord a bar.
CHORDS = [(57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62)]


def Hz(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def Envelope(n, attack, release):
    env = numpy.ones(n)
    a, r = min(n, int(attack * RATE)), min(n, int(release * RATE))
    if a:
        env[:a] = numpy.linspace(0, 1, a)
    if r:
        env[-r:] *= numpy.linspace(1, 0, r)
    return env


def Pluck(midi, seconds, seed):
    """Karplus-Strong: a noise burst circulating through a damped delay line."""
    n, period = int(seconds * RATE), max(2, int(round(RATE / Hz(midi))))
    line = numpy.random.RandomState(seed).uniform(-1, 1, period)
    out = numpy.empty(n)
    for i in range(n):
        out[i] = line[i % period]
        line[i % period] = 0.497 * (line[i % period] + line[(i + 1) % period])
    return out


def Pad(chord, seconds):
    t = numpy.arange(int(seconds * RATE)) / RATE
    out = numpy.zeros_like(t)
    for note in chord:
        for detune in (-0.12, 0.0, 0.12):
            f = Hz(note - 12) * 2 ** (detune / 12)
            phase = (t * f) % 1.0
            out += (2 * phase - 1) * 0.5 + numpy.sin(2 * math.pi * f * t) * 0.5
    # A gentle low-pass: a moving average over a few samples.
    kernel = numpy.ones(9) / 9
    return numpy.convolve(out, kernel, mode="same") / 9 * Envelope(len(t), 0.4, 0.5)


def Bass(midi, seconds):
    t = numpy.arange(int(seconds * RATE)) / RATE
    f = Hz(midi - 24)
    return (numpy.sin(2 * math.pi * f * t) + 0.3 * numpy.sign(numpy.sin(2 * math.pi * f * t))) * \
        numpy.exp(-t * 2.5) * Envelope(len(t), 0.01, 0.05)


def Kick(seconds):
    t = numpy.arange(int(seconds * RATE)) / RATE
    return numpy.sin(2 * math.pi * (50 * t + 60 * (1 - numpy.exp(-t * 30)) / 30)) * numpy.exp(-t * 14)


def LevelTheme(path):
    """Sixteen bars at 96 beats a minute, four chords twice, the second time with a melody."""
    beat = 60.0 / 96
    bar = 4 * beat
    bars = 16
    total = int(bars * bar * RATE) + RATE
    left, right = numpy.zeros(total), numpy.zeros(total)

    def add(signal, at, gain, pan=0.5):
        i = int(at * RATE)
        n = min(len(signal), total - i)
        left[i:i + n] += signal[:n] * gain * (1 - pan)
        right[i:i + n] += signal[:n] * gain * pan

    melody = [76, 74, 72, 71, 72, 74, 76, 79, 77, 76, 74, 72, 71, 72, 74, 67]
    for b in range(bars):
        chord = CHORDS[b % 4]
        start = b * bar
        add(Pad(chord, bar + 0.4), start, 0.5)
        for k in range(4):
            add(Bass(chord[0] if k % 2 == 0 else chord[2], beat), start + k * beat, 0.35)
            add(Kick(0.4), start + k * beat, 0.5 if k % 2 == 0 else 0.25)
        for k in range(8):  # the arpeggio, in eighths, from left to right
            note = chord[k % 3] + 12 * (k // 3 % 2)
            add(Pluck(note, beat, 7 * b + k), start + k * beat / 2, 0.22, 0.25 + 0.5 * (k % 2))
        if b >= 8:
            add(Pluck(melody[b - 8], bar, 100 + b) * 1.2, start, 0.3)
            add(Pluck(melody[b - 8] - 5, bar / 2, 200 + b), start + bar / 2, 0.2)
    peak = max(numpy.abs(left).max(), numpy.abs(right).max())
    pcm = (numpy.stack([left, right], axis=1)[:int(bars * bar * RATE)] / peak * 0.85 * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


# --- the menus' tracker module ---------------------------------------------------------------

XM_RATE = 8363 * 4  # samples made at four times the C-4 rate, played two octaves up (relative note 24)


def XmSample(name, data, loop_start=0, loop_length=0, volume=64, relative=24):
    """A 16-bit sample: (header without lengths filled, delta-coded data)."""
    pcm = numpy.clip(numpy.rint(data * 32767), -32768, 32767).astype(numpy.int64)
    delta = numpy.diff(numpy.concatenate([[0], pcm]))
    delta = ((delta + 32768) % 65536 - 32768).astype("<i2")
    kind = 0x10 | (1 if loop_length else 0)
    header = struct.pack("<IIIBbBBbB22s", 2 * len(pcm), 2 * loop_start, 2 * loop_length, volume, 0, kind, 128,
                         relative, 0, name.encode().ljust(22, b"\0"))
    return header, delta.tobytes()


def XmInstrument(name, sample, envelope, fadeout):
    """One instrument of one sample over the whole key map, with a volume envelope."""
    header, data = sample
    points = list(envelope) + [(0, 0)] * (12 - len(envelope))
    body = name.encode().ljust(22, b"\0") + struct.pack("<BH", 0, 1) + struct.pack("<I", 40) + bytes(96)
    body += b"".join(struct.pack("<HH", t, v) for t, v in points)
    body += bytes(48)  # no pan envelope
    sustain = len(envelope) - 2 if len(envelope) > 2 else 0
    body += struct.pack("<BB", len(envelope), 0) + struct.pack("<BBB", sustain, 0, 0) + bytes(3)
    body += struct.pack("<BB", 0x3 if len(envelope) > 2 else 0x1, 0) + bytes(4) + struct.pack("<H", fadeout)
    body += bytes(2)
    return struct.pack("<I", 4 + len(body)) + body + header + data


def Cycles(wave_of_phase, note, cycles):
    """A loopable run of whole cycles of a note at the sample rate."""
    period = XM_RATE / Hz(note)
    n = int(round(period * cycles))
    phase = (numpy.arange(n) * cycles / n) % 1.0
    return wave_of_phase(phase)


def MenuModule(path):
    # Instruments: 1 harp (a plucked string), 2 choir pad (looped soft cycles), 3 bass (looped).
    global RATE
    keep, RATE = RATE, XM_RATE
    harp = Pluck(60, 1.2, 5) * numpy.exp(-numpy.arange(int(1.2 * XM_RATE)) / XM_RATE * 1.5)
    RATE = keep
    pad = Cycles(lambda p: 0.5 * numpy.sin(2 * math.pi * p) + 0.25 * numpy.sin(6 * math.pi * p) +
                 0.12 * numpy.sin(10 * math.pi * p), 60, 16) * 0.8
    bass = Cycles(lambda p: numpy.sin(2 * math.pi * p) * 0.7 + 0.3 * numpy.sign(numpy.sin(2 * math.pi * p)) * 0.5,
                  48, 8)
    instruments = [
        XmInstrument("harp", XmSample("harp", harp * 0.9), [(0, 64), (40, 30), (160, 0)], 600),
        XmInstrument("choir", XmSample("choir", pad, 0, len(pad), 48), [(0, 0), (24, 56), (48, 48), (120, 0)], 300),
        XmInstrument("bass", XmSample("bass", bass, 0, len(bass), 56, 12), [(0, 64), (16, 40), (64, 0)], 800),
    ]
    channels, rows = 4, 64
    # Four patterns, one chord each over 64 rows (16 beats at speed 6, tempo 110).
    patterns = []
    for p, chord in enumerate(CHORDS):
        cells = [[None] * channels for _ in range(rows)]
        for r in range(0, rows, 4):
            note = chord[(r // 4) % 3] + 12 * ((r // 12) % 2)
            cells[r][0] = (note - 12 + 1, 1, 0x10 + 40 + (8 if r % 16 == 0 else 0))
        cells[0][1] = (chord[0] - 12 + 1, 2, 0x10 + 36)
        cells[0][2] = (chord[2] - 12 + 1, 2, 0x10 + 30)
        cells[60][1] = (97, 0, 0)
        cells[60][2] = (97, 0, 0)
        for r in range(0, rows, 8):
            cells[r][3] = (chord[0] - 24 + 1, 3, 0x10 + 50)
        data = b""
        for row in cells:
            for cell in row:
                if cell is None:
                    data += b"\x80"
                else:
                    note, instrument, volume = cell
                    data += bytes([0x80 | 0x1 | (0x2 if instrument else 0) | (0x4 if volume else 0), note])
                    data += bytes([instrument]) if instrument else b""
                    data += bytes([volume]) if volume else b""
        patterns.append(struct.pack("<IBHH", 9, 0, rows, len(data)) + data)
    order = [0, 1, 2, 3, 0, 1, 2, 3]
    header = struct.pack("<HHHHHHHH", len(order), 0, channels, len(patterns), len(instruments), 1, 6, 110)
    header += bytes(order).ljust(256, b"\0")
    out = b"Extended Module: " + b"Brindlecourt menu".ljust(20, b" ") + b"\x1a" + b"vossik content".ljust(20, b" ")
    out += struct.pack("<H", 0x0104) + struct.pack("<I", 4 + len(header)) + header
    out += b"".join(patterns) + b"".join(instruments)
    with open(path, "wb") as f:
        f.write(out)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_music.py LEVEL.wav MENU.xm")
    LevelTheme(sys.argv[1])
    MenuModule(sys.argv[2])


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Reference values for the spectrum tests, from numpy with exact cosines.
  spectrum_oracle.py cos IN OUT          float32 x in, float32 cos(2 pi x) out
  spectrum_oracle.py spectrum WIN IN OUT  float32 frames in (N of them), the N / 2 values
                                          min(1, 2.5 |fft(w x)| / N) out, w the window WIN
  spectrum_oracle.py spectra IN OUT       the same for windows 0 to 5, one after the other
  spectrum_oracle.py peak RATE IN         prints the frequency of the largest |fft| bin"""
import sys

import numpy as np


def window(kind, n):
    x = np.arange(n, dtype=np.float64) / n
    c = lambda k: np.cos(2 * np.pi * k * x)
    return {
        1: 1 - np.abs(2 * x - 1),
        2: 0.54 - 0.46 * c(1),
        3: (1 - c(1)) * 0.5,
        4: 0.42 - 0.5 * c(1) + 0.08 * c(2),
        5: 0.35875 - 0.48829 * c(1) + 0.14128 * c(2) - 0.01168 * c(3),
    }.get(kind, np.ones(n))


def spectrum(kind, x):
    n = len(x)
    out = np.minimum(1.0, 2.5 * np.abs(np.fft.fft(window(kind, n) * x)) / n)
    return out[: n // 2].astype(np.float32)


def main():
    mode = sys.argv[1]
    if mode == 'cos':
        x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        np.cos(2 * np.pi * x).astype(np.float32).tofile(sys.argv[3])
    elif mode == 'spectrum':
        x = np.fromfile(sys.argv[3], dtype=np.float32).astype(np.float64)
        spectrum(int(sys.argv[2]), x).tofile(sys.argv[4])
    elif mode == 'spectra':
        # One start for every window: under load numpy's import is most of a call.
        x = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)
        np.concatenate([spectrum(kind, x) for kind in range(6)]).tofile(sys.argv[3])
    elif mode == 'peak':
        rate = float(sys.argv[2])
        x = np.fromfile(sys.argv[3], dtype=np.float32).astype(np.float64)
        mag = np.abs(np.fft.rfft(x * np.hanning(len(x))))
        print(np.argmax(mag) * rate / len(x), rate / len(x))
    else:
        sys.exit('unknown mode ' + mode)


main()

#pragma once
// Files made and decoded by the command-line encoders and decoders of Debian's packages (lame,
// twolame, mpg123, oggenc, flac): the fixtures of the codec tests that compare with them. A test
// that needs a tool that is not installed skips with a message naming it.
#include "WavCodecHelpers.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace oracle {

inline bool have(const std::string& tool)
{
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A per-process file name in the build folder; the file goes when the holder does.
struct TempFile {
    explicit TempFile(const std::string& name)
        : path(std::string(VOSSIK_BINARY_DIR) + "/sono_oracle_" + std::to_string(getpid()) + "_" + name)
    {
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// A signal an encoder has to work at: a tone per channel, a sweep and, in the middle, a burst of
// noise-like values (short blocks).
inline std::vector<int16_t> signal(int rate, int channels, double seconds)
{
    const int n = int(std::lround(rate * seconds));
    std::vector<int16_t> pcm(size_t(n) * size_t(channels));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            double v = 0.35 * std::sin(2 * M_PI * 330 * (c + 1) * t) + 0.12 * std::sin(2 * M_PI * 2750 * t + c) +
                       0.08 * std::sin(2 * M_PI * (200 + 1500 * t) * t);
            if (i > n / 2 && i < n / 2 + 300)
                v += 0.4 * ((i * 7919 + c * 104729) % 211 / 105.0 - 1.0);
            pcm[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        }
    return pcm;
}

// A 16-bit PCM WAV image.
inline std::vector<uint8_t> wav(int rate, int channels, const std::vector<int16_t>& pcm)
{
    const uint32_t data = uint32_t(pcm.size() * 2);
    std::vector<uint8_t> d(44);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto le16 = [&](size_t at, uint32_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    std::copy_n("RIFF", 4, d.begin());
    le32(4, 36 + data);
    std::copy_n("WAVEfmt ", 8, d.begin() + 8);
    le32(16, 16);
    le16(20, 1);
    le16(22, uint32_t(channels));
    le32(24, uint32_t(rate));
    le32(28, uint32_t(rate * channels * 2));
    le16(32, uint32_t(channels * 2));
    le16(34, 16);
    std::copy_n("data", 4, d.begin() + 36);
    le32(40, data);
    for (int16_t v : pcm) {
        d.push_back(uint8_t(uint16_t(v)));
        d.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return d;
}

// The bytes of `tool options IN OUT` run over a WAV of the PCM; empty when it fails.
inline std::vector<uint8_t> encode(const std::string& tool, const std::string& options, int rate, int channels,
                                   const std::vector<int16_t>& pcm, const std::string& suffix)
{
    TempFile in("in.wav"), out("out" + suffix);
    writeAll(in.path, wav(rate, channels, pcm));
    if (!run(tool + " " + options + " \"" + in.path + "\" \"" + out.path + "\""))
        return {};
    return wavtest::readFile(out.path);
}

// mpg123's decode of MPEG audio bytes as interleaved 16-bit samples (gapless, as it does by
// default where the encoder's tag allows).
inline std::vector<int16_t> mpg123(const std::vector<uint8_t>& bytes)
{
    TempFile in("in.mpa"), out("out.raw");
    writeAll(in.path, bytes);
    if (!run("mpg123 -q -e s16 -O \"" + out.path + "\" \"" + in.path + "\""))
        return {};
    const std::vector<uint8_t> raw = wavtest::readFile(out.path);
    std::vector<int16_t> pcm(raw.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    return pcm;
}

// Where `got` lines up with `whole` (both interleaved, `channels` wide) near frame `target`: the
// shift in frames of least squared difference over its first 4,096 samples, searched up to `reach`
// either way; reach + 1 when no shift fits inside `whole`.
inline int bestShift(const std::vector<int16_t>& whole, const std::vector<int16_t>& got, int64_t target, int channels,
                     int reach)
{
    const size_t window = std::min<size_t>(got.size(), 4096);
    int best = reach + 1;
    double bestError = 1e300;
    for (int shift = -reach; shift <= reach; ++shift) {
        const int64_t at = (target + shift) * channels;
        if (at < 0 || size_t(at) + window > whole.size())
            continue;
        double error = 0;
        for (size_t i = 0; i < window && error < bestError; ++i) {
            const double d = double(got[i]) - whole[size_t(at) + i];
            error += d * d;
        }
        if (error < bestError)
            bestError = error, best = shift;
    }
    return best;
}

} // namespace oracle

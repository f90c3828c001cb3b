#pragma once
// Layer III fixtures encoded in the test through libsndfile's MPEG writer (LAME), and the
// same library's decode of them (mpg123, gapless: the encoder's delay is cut) as the
// reference.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mp3test {

struct Encode {
    int rate = 44100;
    int channels = 2;
    bool variable = false;
    double compression = 0.5; // 0 best quality (highest bitrate) .. 1 smallest
    double seconds = 1.0;
    double amplitude = 0.4;
};

// A tone per channel, a sweep and a burst in the middle (which the encoder codes with
// short blocks).
inline std::vector<int16_t> signal(const Encode& e)
{
    int n = int(e.rate * e.seconds);
    std::vector<int16_t> pcm(size_t(n) * size_t(e.channels));
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < e.channels; ++c) {
            double t = double(i) / e.rate;
            double v = e.amplitude * std::sin(2 * M_PI * 440 * (c + 1) * t) + 0.15 * std::sin(2 * M_PI * 3150 * t + c) +
                       0.08 * std::sin(2 * M_PI * 2000 * t * t);
            if (i > n / 2 && i < n / 2 + 200)
                v += 0.5 * ((i * 7919 % 200) / 100.0 - 1.0);
            pcm[size_t(i) * size_t(e.channels) + size_t(c)] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        }
    return pcm;
}

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::vector<uint8_t> d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

// The encoded file's bytes; empty when the library cannot write MPEG.
inline std::vector<uint8_t> encode(const Encode& e, const std::string& path)
{
    SF_INFO info{};
    info.samplerate = e.rate;
    info.channels = e.channels;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return {};
    int mode = e.variable ? SF_BITRATE_MODE_VARIABLE : SF_BITRATE_MODE_CONSTANT;
    sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double level = e.compression;
    sf_command(f, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    std::vector<int16_t> pcm = signal(e);
    sf_writef_short(f, pcm.data(), sf_count_t(pcm.size() / size_t(e.channels)));
    sf_close(f);
    std::vector<uint8_t> bytes = readAll(path);
    std::remove(path.c_str());
    return bytes;
}

inline std::vector<int16_t> reference(const std::vector<uint8_t>& bytes, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return {};
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    SF_INFO info{};
    std::vector<int16_t> pcm;
    if (SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info)) {
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE); // saturate like the decoder under test
        pcm.resize(size_t(info.frames) * size_t(info.channels));
        pcm.resize(size_t(sf_readf_short(f, pcm.data(), info.frames)) * size_t(info.channels));
        sf_close(f);
    }
    std::remove(path.c_str());
    return pcm;
}

// Shift (in interleaved samples, a multiple of the channel count) at which `reference`
// lines up best with `decoded` (decoded[i + shift] ~ reference[i]), searched up to `limit`.
inline size_t alignment(const std::vector<int16_t>& decoded, const std::vector<int16_t>& reference, int channels, size_t limit)
{
    size_t best = 0;
    double bestError = 1e300;
    size_t window = std::min<size_t>(reference.size(), 8192);
    for (size_t shift = 0; shift <= limit && shift + window <= decoded.size(); shift += size_t(channels)) {
        double error = 0;
        for (size_t i = 0; i < window && error < bestError; ++i) {
            double d = double(decoded[shift + i]) - reference[i];
            error += d * d;
        }
        if (error < bestError)
            bestError = error, best = shift;
    }
    return best;
}

} // namespace mp3test

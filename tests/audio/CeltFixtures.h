#pragma once
// CELT frames for fixtures: libopus's custom mode (44100 Hz, 512-sample frames, the
// codec's end band) at a constant compressed size, each behind the 8-byte header the
// codec reads.
#include <opus/opus_custom.h>
#include <opus/opus_defines.h>
#include "audio/codec/CodecCELT.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace celttest {

constexpr uint32_t kMagic = 0xf30dc317u;

inline void put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int k = 0; k < 4; ++k)
        v.push_back(uint8_t(x >> (8 * k)));
}

// n frames of a tone per channel, interleaved.
inline std::vector<int16_t> tones(int channels, int frames)
{
    std::vector<int16_t> pcm(size_t(frames) * 512 * size_t(channels));
    for (size_t i = 0; i < pcm.size() / size_t(channels); ++i)
        for (int c = 0; c < channels; ++c)
            pcm[i * size_t(channels) + size_t(c)] =
                int16_t(9000 * std::sin(2 * M_PI * (220.0 * (c + 1)) * double(i) / 44100.0) +
                        2000 * std::sin(double(i) * 0.37 * (c + 2)));
    return pcm;
}

// One channel group's frames: the compressed bytes of each frame.
struct Group {
    int channels;
    std::vector<std::vector<uint8_t>> frames;
};

// Encodes the channels [first, first + width) of pcm (interleaved, `channels` wide).
inline Group encodeGroup(const std::vector<int16_t>& pcm, int channels, int first, int width, int bytes)
{
    Group g{width, {}};
    int error = 0;
    OpusCustomMode* mode = opus_custom_mode_create(44100, 512, &error);
    OpusCustomEncoder* enc = opus_custom_encoder_create(mode, width, &error);
    opus_custom_encoder_ctl(enc, OPUS_SET_VBR(0));
    SONO::celtUseBankFrames(enc, opus_custom_encoder_ctl);
    const size_t frames = pcm.size() / size_t(channels) / 512;
    std::vector<int16_t> in(512 * size_t(width));
    for (size_t f = 0; f < frames; ++f) {
        for (size_t i = 0; i < 512; ++i)
            for (int k = 0; k < width; ++k)
                in[i * size_t(width) + size_t(k)] = pcm[(f * 512 + i) * size_t(channels) + size_t(first + k)];
        std::vector<uint8_t> out(static_cast<size_t>(bytes));
        const int n = opus_custom_encode(enc, in.data(), 512, out.data(), bytes);
        out.resize(n > 0 ? size_t(n) : 0);
        g.frames.push_back(out);
    }
    opus_custom_encoder_destroy(enc);
    opus_custom_mode_destroy(mode);
    return g;
}

// Pairs, then the odd channel.
inline std::vector<Group> encode(const std::vector<int16_t>& pcm, int channels)
{
    std::vector<Group> groups;
    for (int c = 0; c < channels; c += 2)
        groups.push_back(encodeGroup(pcm, channels, c, c + 1 < channels ? 2 : 1, c + 1 < channels ? 160 : 100));
    return groups;
}

// The stream: per frame index, each group's frame with its header.
inline std::vector<uint8_t> stream(const std::vector<Group>& groups, size_t firstFrame = 0)
{
    std::vector<uint8_t> s;
    for (size_t f = firstFrame; f < groups[0].frames.size(); ++f)
        for (const Group& g : groups) {
            put32(s, kMagic);
            put32(s, uint32_t(g.frames[f].size()));
            s.insert(s.end(), g.frames[f].begin(), g.frames[f].end());
        }
    return s;
}

// The library's own decode of the frames from firstFrame on, interleaved like the codec's.
inline std::vector<int16_t> reference(const std::vector<Group>& groups, int channels, size_t firstFrame = 0)
{
    int error = 0;
    OpusCustomMode* mode = opus_custom_mode_create(44100, 512, &error);
    std::vector<OpusCustomDecoder*> decoders;
    for (const Group& g : groups) {
        decoders.push_back(opus_custom_decoder_create(mode, g.channels, &error));
        SONO::celtUseBankFrames(decoders.back(), opus_custom_decoder_ctl);
    }
    std::vector<int16_t> out;
    std::vector<int16_t> frame(1024);
    bool decoded = true;
    for (size_t f = firstFrame; f < groups[0].frames.size(); ++f) {
        const size_t base = out.size();
        out.resize(base + 512 * size_t(channels));
        for (size_t k = 0; k < groups.size(); ++k) {
            const Group& g = groups[k];
            decoded &= opus_custom_decode(decoders[k], g.frames[f].data(), int(g.frames[f].size()), frame.data(), 512) == 512;
            for (size_t i = 0; i < 512; ++i)
                for (int w = 0; w < g.channels; ++w)
                    out[base + i * size_t(channels) + 2 * k + size_t(w)] = frame[i * size_t(g.channels) + size_t(w)];
        }
    }
    for (OpusCustomDecoder* d : decoders)
        opus_custom_decoder_destroy(d);
    opus_custom_mode_destroy(mode);
    if (!decoded)
        out.clear(); // an empty reference fails every comparison
    return out;
}

} // namespace celttest

#pragma once
// Sample banks opened through the SBK codec made directly over a memory file (optionally
// keyed), and the reference decodes of their subsounds' bytes by the other codecs.
#include "SbkWriter.h"
#include "WavCodecHelpers.h"
#include "audio/codec/CodecWav.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"

#include <random>

namespace sbktest {

// IMA ADPCM blocks of 36 bytes per channel with valid headers and random nibbles.
inline std::vector<uint8_t> imaBlocks(int channels, int blocks, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(size_t(blocks) * 36 * size_t(channels));
    for (uint8_t& b : d)
        b = uint8_t(rng());
    return d;
}

// Fixes the 4-byte channel headers of standard-layout blocks (interleaved in 4-byte words).
inline void fixStandardHeaders(std::vector<uint8_t>& d, int channels)
{
    for (size_t at = 0; at < d.size(); at += 36 * size_t(channels))
        for (int k = 0; k < channels; ++k) {
            d[at + 4 * size_t(k) + 2] = uint8_t(d[at + 4 * size_t(k) + 2] % 89);
            d[at + 4 * size_t(k) + 3] = 0;
        }
}

// Fixes the headers of blocks interleaved in 16-bit units (unit i of channel k at i x c + k).
inline void fixUnitHeaders(std::vector<uint8_t>& d, int channels)
{
    for (size_t at = 0; at < d.size(); at += 36 * size_t(channels))
        for (int k = 0; k < channels; ++k) {
            d[at + 2 * (1 * size_t(channels) + size_t(k))] %= 89; // unit 1 holds index and reserved byte
            d[at + 2 * (1 * size_t(channels) + size_t(k)) + 1] = 0;
        }
}

class SonoBank : public wavtest::SonoWav {
protected:
    void TearDown() override
    {
        for (SONO::Codec* c : codecs)
            c->release();
        codecs.clear();
        SonoWav::TearDown();
    }

    // The bank codec over the bytes; *result gets open's answer (the codec stays either way).
    SONO::Codec* openBank(const std::vector<uint8_t>& bytes, SONO::Result* result, uint32_t mode = 0x40,
                          SONO::CreateSoundInfo* info = nullptr, const char* key = nullptr)
    {
        SONO::Codec* c = nullptr;
        EXPECT_EQ(si->pluginFactory()->createCodec(SONO::codecDescriptionSBK(), &c), SONO::RESULT_OK);
        kept.push_back(bytes); // the memory file reads them in place
        SONO::File* f = nullptr;
        EXPECT_EQ(SONO::createMemoryFile(&f), SONO::RESULT_OK);
        f->init(si, uint32_t(bytes.size()), 0);
        EXPECT_EQ(f->open(kept.back().data(), uint32_t(bytes.size()), false, key), SONO::RESULT_OK);
        c->setFile(f);
        c->mode = mode;
        *result = c->description.open(&c->state, mode, info);
        codecs.push_back(c);
        return c;
    }

    void close(SONO::Codec* c)
    {
        codecs.erase(std::find(codecs.begin(), codecs.end(), c));
        c->release();
    }

    // Exactly `bytes` decoded bytes of subsound n from its start.
    static std::vector<uint8_t> readSubsound(SONO::Codec* c, int n, size_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        if (c->setPosition(n, 0, 2) != SONO::RESULT_OK)
            return {};
        size_t done = 0;
        while (done < bytes) {
            uint32_t got = 0;
            SONO::Result r = c->read(out.data() + done, uint32_t(std::min<size_t>(bytes - done, 1500)), &got);
            done += got;
            if (r != SONO::RESULT_OK || got == 0)
                break;
        }
        out.resize(done);
        return out;
    }

    // The WAV codec's decode of IMA blocks (36 bytes and 64 samples per channel).
    std::vector<uint8_t> wavIma(const std::vector<uint8_t>& blocks, int channels)
    {
        kept.push_back(wavtest::riff(
            {{"fmt ", wavtest::fmtBody(0x11, uint16_t(channels), 22050, uint16_t(36 * channels), 4, 2, 64)},
             {"data", blocks}}));
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(kept.back(), &s, 0, 20), SONO::RESULT_OK);
        return s ? decodeAll(s, 4096) : std::vector<uint8_t>{};
    }

    std::vector<SONO::Codec*> codecs;
    std::vector<std::vector<uint8_t>> kept; // files of open sounds
};

} // namespace sbktest

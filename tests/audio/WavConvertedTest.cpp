// The WAV codec's converted format tags (MS ADPCM, A-law, mu-law, GSM 6.10) on files the ffmpeg
// tool encodes, against the tool's own decode: open-only, as a sample and as a stream, with
// seeks; their damaged forms, kept as the WAV fuzz target's seeds; and the raw-bytes unit.
#include "CodecFixtures.h"
#include "EncoderOracles.h"
#include "audio/codec/WavConverterLibav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace SONO;

namespace {

using codectest::Scratch;
using wavtest::readFile;

struct Kind {
    const char* codec; // the tool's encoder
    uint16_t tag;      // the format tag it writes
    int rate;
    int channels;
};

const Kind kKinds[] = {
    {"adpcm_ms", WavConverter::TAG_MS_ADPCM, 22050, 1}, {"adpcm_ms", WavConverter::TAG_MS_ADPCM, 44100, 2},
    {"pcm_mulaw", WavConverter::TAG_MULAW, 8000, 1},     {"pcm_alaw", WavConverter::TAG_ALAW, 11025, 2},
    {"gsm_ms", WavConverter::TAG_GSM610, 8000, 1},
};

std::string nameOf(const Kind& k) { return std::string(k.codec) + "_" + std::to_string(k.rate) + "_" + std::to_string(k.channels); }

bool ffmpeg(const std::string& arguments) { return codectest::run("ffmpeg -nostdin -loglevel error -y " + arguments); }

// A file the tool encodes from the oracle signal (0.4 s), and the tool's decode of it; made once
// per kind for the whole program, written to disk by encode() for the opens by name.
struct ConvertedWav {
    std::string path;
    std::vector<uint8_t> wav;
    std::vector<uint8_t> pcm; // 16-bit little-endian, interleaved
};

ConvertedWav encode(Scratch& scratch, const Kind& k)
{
    static std::map<std::string, ConvertedWav> made;
    ConvertedWav& e = made[nameOf(k)];
    if (e.pcm.empty()) {
        Scratch tool;
        const std::string source = tool(nameOf(k) + "_source.wav");
        oracle::writeAll(source, oracle::wav(k.rate, k.channels, oracle::signal(k.rate, k.channels, 0.4)));
        const std::string wav = tool(nameOf(k) + ".wav"), raw = tool(nameOf(k) + ".raw");
        if (ffmpeg("-i " + source + " -c:a " + k.codec + " " + wav) && ffmpeg("-i " + wav + " -f s16le " + raw)) {
            e.wav = readFile(wav);
            e.pcm = readFile(raw);
        }
    }
    ConvertedWav out = e;
    out.path = scratch(nameOf(k) + ".wav");
    oracle::writeAll(out.path, out.wav);
    return out;
}

// Where a chunk's body starts, and its size; 0 when the file has none.
size_t chunk(const std::vector<uint8_t>& wav, const char* id, uint32_t* size)
{
    for (size_t at = 12; at + 8 <= wav.size(); at += 8 + ((vossik::LoadLE32(&wav[at + 4]) + 1) & ~1u)) {
        if (std::memcmp(&wav[at], id, 4) == 0) {
            *size = vossik::LoadLE32(&wav[at + 4]);
            return at + 8;
        }
        if (vossik::LoadLE32(&wav[at + 4]) > wav.size())
            break;
    }
    return 0;
}

class SonoWavConverted : public wavtest::SonoWav {
protected:
    SoundI* create(const ConvertedWav& e, uint32_t mode)
    {
        CreateSoundInfo info;
        info.suggestedSoundType = SOUND_TYPE_WAV;
        const bool memory = mode & 0x800;
        if (memory)
            info.length = uint32_t(e.wav.size());
        SoundI* s = nullptr;
        EXPECT_EQ(si->createSound(memory ? reinterpret_cast<const char*>(e.wav.data()) : e.path.c_str(), 0x40 | mode, &info, &s),
                  RESULT_OK);
        if (s)
            sounds.push_back(s);
        return s;
    }
    Scratch scratch;
};

TEST_F(SonoWavConverted, DecodesWhatTheToolDecodesInEveryOpenMode)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(nameOf(k));
        const ConvertedWav e = encode(scratch, k);
        ASSERT_FALSE(e.pcm.empty()) << "the ffmpeg tool made no file";
        ASSERT_EQ(vossik::LoadLE16(&e.wav[20]), k.tag);
        const size_t frameBytes = size_t(k.channels) * 2;

        SoundI* s = nullptr;
        ASSERT_EQ(open(e.wav, &s), RESULT_OK);
        CodecWaveFormat wf;
        ASSERT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        EXPECT_EQ(wf.format, 2);
        EXPECT_EQ(wf.channels, k.channels);
        EXPECT_EQ(wf.frequency, k.rate);
        EXPECT_EQ(size_t(wf.lengthPcm) * frameBytes, e.pcm.size()) << "the length is known before decoding";
        EXPECT_TRUE(decodeAll(s, 999) == e.pcm) << "open-only";
        EXPECT_EQ(s->codec->description.canPoint(&s->codec->state), ERR_NEEDSSOFTWARE);

        for (uint32_t mode : {0u, 0x800u, 0x200u, 0x80u, 0x80u | 0x800u}) {
            SCOPED_TRACE(mode);
            SoundI* t = create(e, mode);
            ASSERT_NE(t, nullptr);
            if (mode & 0x80) {
                ASSERT_EQ(t->seekData(0), RESULT_OK); // the open filled the stream's buffer
                EXPECT_TRUE(readAll(t) == e.pcm);
            } else {
                EXPECT_TRUE(samplePcm(t) == e.pcm);
            }
        }
    }
}

// A seek starts the decoder a little before the target's block, so a converter with history
// (GSM) lands in the state a play from the start has there: what follows is the full decode's.
TEST_F(SonoWavConverted, SeeksEqualTheFullDecode)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(nameOf(k));
        const ConvertedWav e = encode(scratch, k);
        ASSERT_FALSE(e.pcm.empty());
        const size_t frameBytes = size_t(k.channels) * 2;
        SoundI* s = nullptr;
        ASSERT_EQ(open(e.wav, &s), RESULT_OK);
        CodecWaveFormat wf;
        s->codec->getWaveFormat(0, &wf);
        SoundI* stream = create(e, 0x80);
        ASSERT_NE(stream, nullptr);
        decodeAll(s, 4000);
        const uint32_t length = wf.lengthPcm;
        for (uint32_t n : {length / 2, 1u, 317u, length - 1, length * 5 / 6, 0u, length / 3 + 2}) {
            SCOPED_TRACE(n);
            ASSERT_LT(size_t(n) * frameBytes, e.pcm.size());
            const std::vector<uint8_t> tail(e.pcm.begin() + ptrdiff_t(size_t(n) * frameBytes), e.pcm.end());
            ASSERT_EQ(s->codec->setPosition(0, n, TIMEUNIT_PCM), RESULT_OK);
            EXPECT_TRUE(decodeAll(s, 777) == tail) << "codec";
            ASSERT_EQ(stream->seekData(n), RESULT_OK);
            EXPECT_TRUE(readAll(stream) == tail) << "stream";
        }
    }
}

// Raw bytes are one unit everywhere: through the public calls, a sound's length in them is its
// data chunk's size, and a playing stream's position in them is where its codec reads in that
// data (ahead of what is heard); the codec seeks in them to the block they name.
TEST_F(SonoWavConverted, RawBytesAreTheDataChunksBytes)
{
    const ConvertedWav e = encode(scratch, kKinds[0]);
    ASSERT_FALSE(e.pcm.empty());
    uint32_t dataBytes = 0;
    ASSERT_NE(chunk(e.wav, "data", &dataBytes), 0u);
    // A plain PCM file of 16-bit stereo beside the converted one.
    const std::string plain = scratch("plain.wav");
    const std::vector<uint8_t> plainWav = oracle::wav(22050, 2, oracle::signal(22050, 2, 0.5));
    oracle::writeAll(plain, plainWav);
    const struct {
        const char* what;
        std::string path;
        uint32_t dataBytes;
        uint32_t blockAlign;
    } files[] = {{"PCM", plain, uint32_t(plainWav.size() - 44), 4},
                 {"MS ADPCM", e.path, dataBytes, vossik::LoadLE16(&e.wav[32])}};
    for (const auto& f : files)
        for (bool stream : {false, true}) {
            SCOPED_TRACE(std::string(f.what) + (stream ? " stream" : " sample"));
            Sound* sound = nullptr;
            ASSERT_EQ(stream ? sys->createStream(f.path.c_str(), 0x40, nullptr, &sound)
                             : sys->createSound(f.path.c_str(), 0x40, nullptr, &sound),
                      RESULT_OK);
            uint32_t length = 0;
            EXPECT_EQ(sound->getLength(&length, TIMEUNIT_RAWBYTES), RESULT_OK);
            EXPECT_EQ(length, f.dataBytes);
            if (stream) {
                Channel channel;
                ASSERT_EQ(sys->playSound(-1, sound, true, &channel), RESULT_OK);
                uint32_t at = 0xFFFFFFFFu;
                EXPECT_EQ(channel.getPosition(&at, TIMEUNIT_RAWBYTES), RESULT_OK);
                EXPECT_GT(at, 0u) << "the stream's buffer was filled at the open";
                EXPECT_LE(at, f.dataBytes);
                EXPECT_EQ(at % f.blockAlign, 0u) << "whole blocks are read";
                channel.stop();
            }
            EXPECT_EQ(sound->release(), RESULT_OK);
        }
    SoundI* s = nullptr;
    ASSERT_EQ(open(e.wav, &s), RESULT_OK);
    const uint32_t blockAlign = vossik::LoadLE16(&e.wav[32]);
    ASSERT_EQ(s->codec->setPosition(0, 2 * blockAlign, TIMEUNIT_RAWBYTES), RESULT_OK);
    uint32_t at = 0;
    ASSERT_EQ(s->codec->getPosition(&at, TIMEUNIT_RAWBYTES), RESULT_OK);
    EXPECT_EQ(at, 2 * blockAlign);
    // MS ADPCM blocks stand alone: from the third block on, the decode is the full one's.
    const size_t perBlock = e.pcm.size() / 2 / (dataBytes / blockAlign);
    const std::vector<uint8_t> tail(e.pcm.begin() + ptrdiff_t(2 * perBlock * 2), e.pcm.end());
    EXPECT_TRUE(decodeAll(s) == tail);
}

// Damaged files of every converted tag, kept as seeds of the WAV fuzz target: each opens or is
// refused with its result, and what opens decodes to its length without a fault. A rate of 0 or
// one past a signed 32-bit rate (as MS ADPCM files damaged in their header have) is refused, PCM
// too: the sound would play nothing, or a one-shot play never end.
struct Damaged {
    const char* seed;
    Result open;
    int64_t frames; // the length it reports; -1: not checked
};

TEST_F(SonoWavConverted, DamagedSeedsAnswerTheirResults)
{
    const Damaged cases[] = {
        {"msadpcm_cut_mid_block.wav", RESULT_OK, 2036},        // the cut block is not played
        {"msadpcm_bad_predictor.wav", RESULT_OK, 2 * 2036},    // that block is silence
        {"msadpcm_block_align_0.wav", ERR_FORMAT, -1},
        {"msadpcm_block_too_small.wav", ERR_FORMAT, -1},       // no frame fits the block
        {"msadpcm_extra_size_past_fmt.wav", RESULT_OK, 2036},  // the extra data is cut to the chunk
        {"mulaw_zero_channels.wav", ERR_FORMAT, -1},
        {"mulaw_garbage_data.wav", RESULT_OK, 1000},
        {"alaw_odd_stereo_data.wav", RESULT_OK, 300},          // the last half frame is not played
        {"gsm_stereo.wav", ERR_FORMAT, -1},                    // GSM 6.10 is mono only
        {"gsm_block_align_64.wav", ERR_FORMAT, -1},
        {"gsm_garbage_blocks.wav", RESULT_OK, 3 * 320},
        {"unknown_tag_0x0022.wav", ERR_FORMAT, -1},            // no converter for it here
        {"msadpcm_rate_0.wav", ERR_FORMAT, -1},
        {"msadpcm_rate_2_31.wav", ERR_FORMAT, -1},
        {"msadpcm_rate_all_bits.wav", ERR_FORMAT, -1},
        {"pcm16_rate_0.wav", ERR_FORMAT, -1},
    };
    const std::string dir = std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/sono_codec_wav/";
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<uint8_t> bytes = readFile(dir + c.seed);
        ASSERT_FALSE(bytes.empty());
        SoundI* s = nullptr;
        ASSERT_EQ(open(bytes, &s), c.open);
        if (c.open != RESULT_OK)
            continue;
        CodecWaveFormat wf;
        ASSERT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        if (c.frames >= 0) {
            EXPECT_EQ(int64_t(wf.lengthPcm), c.frames);
        }
        EXPECT_EQ(decodeAll(s, 1001).size(), size_t(wf.lengthPcm) * size_t(wf.channels) * 2);
        for (uint32_t n : {wf.lengthPcm / 2, wf.lengthPcm + 5})
            EXPECT_EQ(s->codec->setPosition(0, n, TIMEUNIT_PCM), RESULT_OK);
        // Loaded whole, too.
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* t = nullptr;
        ASSERT_EQ(si->createSound(bytes.data(), 0x800 | 0x40, &info, &t), RESULT_OK);
        sounds.push_back(t);
    }
}

// One damaged block of MS ADPCM (a predictor past the table) reads as silence; the blocks around
// it are the tool's decode of the whole file, as MS ADPCM blocks stand alone.
TEST_F(SonoWavConverted, ARefusedBlockIsSilenceAndKeepsItsPlace)
{
    const ConvertedWav e = encode(scratch, kKinds[0]);
    ASSERT_FALSE(e.pcm.empty());
    uint32_t dataBytes = 0;
    const size_t data = chunk(e.wav, "data", &dataBytes);
    ASSERT_NE(data, 0u);
    const uint32_t blockAlign = vossik::LoadLE16(&e.wav[32]);
    ASSERT_GE(dataBytes / blockAlign, 3u);
    std::vector<uint8_t> damaged = e.wav;
    damaged[data + blockAlign] = 0x7F; // block 1's predictor index
    SoundI* s = nullptr;
    ASSERT_EQ(open(damaged, &s), RESULT_OK);
    const std::vector<uint8_t> got = decodeAll(s, 1500);
    ASSERT_EQ(got.size(), e.pcm.size());
    const size_t blockPcm = e.pcm.size() / (dataBytes / blockAlign);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(blockPcm), e.pcm.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + ptrdiff_t(blockPcm), got.begin() + ptrdiff_t(2 * blockPcm),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(got.begin() + ptrdiff_t(2 * blockPcm), got.end(), e.pcm.begin() + ptrdiff_t(2 * blockPcm)));
}

} // namespace

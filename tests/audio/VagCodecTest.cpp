// The VAG codec against an independent float32 model (vag_model.py) on files from the
// test encoder, and against the source it was encoded from.
#include "CodecFixtures.h"
#include "VagEncoder.h"
#include "audio/file/File.h"

#include <cmath>

namespace {

using codectest::Scratch;

// Checks the engine's VAG decoding by comparing its 16-bit output with that of a separate Python
// model given the same bytes. Samples from soxSine go through the vagtest encoder into a file, or
// a test lays out blocks by hand; the fixture's open and decodeAll then bring them back as bytes.
// The two helpers that run outside programs return an empty vector when the command fails. The
// sizes in the tests rest on a 48-byte header and 16-byte blocks, each giving 28 samples, or 56
// bytes.
std::vector<int16_t> soxSine(Scratch& scratch)
{
    const std::string raw = scratch("sine.raw");
    // With -D sox adds no dither, so repeated runs give the same samples: half a second at 22050
    // Hz, 11025 of them.
    if (!codectest::run("sox -D -n -r 22050 -c 1 -b 16 -e signed -t raw " + raw +
                        " synth 0.5 sine 300-2500 vol 0.7"))
        return {};
    std::vector<uint8_t> bytes = wavtest::readFile(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return pcm;
}

// Both files live in the scratch directory under fixed names, so a second call in one test
// overwrites the first; the result is read into memory before that can matter.
std::vector<uint8_t> model(Scratch& scratch, const std::vector<uint8_t>& file)
{
    const std::string in = scratch("model.vag"), out = scratch("model.raw");
    codectest::writeFile(in, file);
    if (!codectest::run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) + "/tests/audio/vag_model.py " + in +
                        " " + out))
        return {};
    return wavtest::readFile(out);
}

// The head byte holds the predictor in its high four bits and the shift in its low four: 0x1C is
// predictor 1, shift 12. The fill covers all 16 bytes first, so head and flags must be written
// after it; 14 bytes remain, 28 equal nibbles.
std::vector<uint8_t> block(uint8_t head, uint8_t flags, uint8_t nibbles)
{
    std::vector<uint8_t> b(16, uint8_t(nibbles | nibbles << 4));
    b[0] = head;
    b[1] = flags;
    return b;
}

int16_t sampleAt(const std::vector<uint8_t>& pcm, size_t i) { return int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8); }

class SonoVag : public wavtest::SonoWav {
protected:
    static constexpr int kVag = 23;
    Scratch scratch;

    std::vector<uint8_t> decodeFile(const std::vector<uint8_t>& file)
    {
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(file, &s, 0, kVag), SONO::RESULT_OK);
        return s ? decodeAll(s, 56 * 7) : std::vector<uint8_t>{};
    }
};

TEST_F(SonoVag, DecodesLikeTheModelAndCloseToTheSource)
{
    std::vector<int16_t> source = soxSine(scratch);
    ASSERT_FALSE(source.empty());
    std::vector<uint8_t> file = vagtest::file(vagtest::encode(source), 22050);
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(file, &s, 0, kVag), SONO::RESULT_OK);
    SONO::CodecWaveFormat wf{};
    ASSERT_EQ(s->codec->getWaveFormat(0, &wf), SONO::RESULT_OK);
    EXPECT_EQ(wf.format, 2);
    EXPECT_EQ(wf.channels, 1);
    EXPECT_EQ(wf.frequency, 22050);
    // The 11025 source samples are padded to 394 whole blocks, so the length reported is 394 x 28
    // = 11032, not the source's own.
    EXPECT_EQ(wf.lengthPcm, (file.size() - 48) / 16 * 28);
    std::vector<uint8_t> got = decodeAll(s, 56 * 3);
    std::vector<uint8_t> expected = model(scratch, file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(got == expected) << got.size() << " vs " << expected.size();

    double signal = 0, noise = 0;
    // Runs over the source's length, which leaves the 7 padding samples out of the noise.
    for (size_t i = 0; i < source.size(); ++i) {
        const double d = double(sampleAt(got, i)) - source[i];
        signal += double(source[i]) * source[i];
        noise += d * d;
    }
    // 20 dB asks for a signal power at least 100 times that of the error.
    EXPECT_GE(10 * std::log10(signal / noise), 20.0);
}

TEST_F(SonoVag, HandMadeBlocksFollowTheModel)
{
    // Shift 12 with nibble 0xF is -1 before filtering; predictor 4 at full scale runs past
    // the 16-bit range (clamped); predictor 5 uses pair 0; flag bytes change nothing.
    std::vector<uint8_t> blocks;
    for (const std::vector<uint8_t>& b : {block(0x0C, 0, 0xF), block(0x1C, 0, 0xF), block(0x00, 0, 0x7),
                                          block(0x40, 0, 0x7), block(0x40, 0, 0x8), block(0x5C, 0, 0x3)})
        blocks.insert(blocks.end(), b.begin(), b.end());
    std::vector<uint8_t> file = vagtest::file(blocks, 8000);
    std::vector<uint8_t> got = decodeFile(file);
    ASSERT_EQ(got.size(), 6u * 56);
    EXPECT_TRUE(got == model(scratch, file));
    EXPECT_EQ(sampleAt(got, 0), 0);      // -1 + 0.5 truncates to 0
    EXPECT_EQ(sampleAt(got, 28), -1); // -1 + (-1 x 0.9375) + 0.5, history from the block before
    // Predictor 0 and shift 0 ignore history: nibble 7 moved up 12 bits is 28672.
    EXPECT_EQ(sampleAt(got, 2 * 28), 28672);
    bool clampedHigh = false, clampedLow = false;
    for (int i = 3 * 28; i < 5 * 28; ++i) {
        clampedHigh |= sampleAt(got, size_t(i)) == 32767;
        clampedLow |= sampleAt(got, size_t(i)) == -32768;
    }
    EXPECT_TRUE(clampedHigh);
    EXPECT_TRUE(clampedLow);

    std::vector<uint8_t> flagged = file;
    // The flags are the second byte of a block, so the walk starts at 49 and steps by 16.
    for (size_t at = 48 + 1; at < flagged.size(); at += 16)
        flagged[at] = 0x07; // loop start, loop, end marks
    EXPECT_TRUE(decodeFile(flagged) == got);
}

TEST_F(SonoVag, SeekLandsOnTheNextBlockWithFreshHistory)
{
    std::vector<int16_t> source = soxSine(scratch);
    ASSERT_FALSE(source.empty());
    std::vector<uint8_t> blocks = vagtest::encode(source);
    std::vector<uint8_t> file = vagtest::file(blocks, 22050);
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(file, &s, 0, kVag), SONO::RESULT_OK);
    // Moves the file position and the filter history away from their starting state, so the seek
    // below has to reset both.
    decodeAll(s, 560);
    ASSERT_EQ(s->codec->setPosition(0, 1, 2), SONO::RESULT_OK);
    uint32_t at = 0;
    s->codec->file->tell(&at);
    // Position 1 falls inside block 0, and the codec goes on to the start of block 1, byte 64.
    EXPECT_EQ(at, 48u + 16u);
    // From block 1 with cleared history: the model of a file that starts there.
    std::vector<uint8_t> rest(blocks.begin() + 16, blocks.end());
    EXPECT_TRUE(decodeAll(s, 56) == model(scratch, vagtest::file(rest, 22050)));
}

TEST_F(SonoVag, RefusesOtherMagicAndShortFiles)
{
    std::vector<uint8_t> good = vagtest::file(block(0x10, 0, 3), 8000);
    std::vector<uint8_t> wrong = good;
    wrong[2] = 'X';
    // 40 bytes end inside the 48-byte header.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
    SONO::SoundI* s = nullptr;
    EXPECT_EQ(open(wrong, &s, 0, kVag), SONO::ERR_FORMAT);
    EXPECT_NE(open(cut, &s, 0, kVag), SONO::RESULT_OK);
    // Data size past the file: the reads come up short, no more.
    std::vector<uint8_t> lying = good;
    // Byte 12 is the top byte of the big-endian data size, so 16 becomes 0x10000010 while one
    // block is present.
    lying[12] = 0x10;
    ASSERT_EQ(open(lying, &s, 0, kVag), SONO::RESULT_OK);
    EXPECT_EQ(decodeAll(s, 56).size(), 56u);
}

} // namespace

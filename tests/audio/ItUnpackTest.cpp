// IT sample decompression against the writer's encoder, and the pattern row unpacker.
#include "ModuleWriter.h"
#include "audio/codec/music/ItPatternReader.h"
#include "audio/codec/music/ItSampleDecompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using SONO::ItPatternReader;
using SONO::ItSampleDecompressor;
using SONO::MusicNote;

// Quiet stretches, a slow sine, medium steps and full-range noise: the encoder needs every
// width, and switches between them by every kind of escape.
std::vector<int> mixedSignal(int bits, int frames)
{
    std::mt19937 random(7);
    const int top = (1 << (bits - 1)) - 1;
    std::vector<int> v;
    for (int i = 0; i < frames; ++i) {
        const int phase = (i / 500) % 5;
        double x = 0;
        if (phase == 1)
            x = top * 0.02 * std::sin(i * 0.01);
        else if (phase == 2)
            x = top * 0.6 * std::sin(i * 0.05);
        else if (phase == 3)
            x = std::uniform_int_distribution<int>(-top - 1, top)(random);
        else if (phase == 4)
            x = (i % 40 < 20 ? 1 : -1) * top * 0.3;
        v.push_back(int(std::lround(x)));
    }
    return v;
}

TEST(ItSampleDecompression, DecodesTheEncodersBlocksToTheirSource)
{
    for (int bits : {8, 16})
        for (bool twice : {false, true}) {
            const std::string name = std::to_string(bits) + (twice ? "-bit 2.15" : "-bit 2.14");
            const int frames = bits == 8 ? 70000 : 40000; // several blocks
            const std::vector<int> source = mixedSignal(bits, frames);
            int escapes[3] = {};
            std::vector<uint8_t> packed = modtest::itCompress(source, bits, twice, escapes);
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(escapes[k], 0) << name << " escape kind " << k;
            packed.push_back(0xEE); // what follows the sample is not taken
            uint32_t used = 0;
            SONO::Result r = SONO::RESULT_OK;
            if (bits == 8) {
                std::vector<int8_t> out(size_t(frames) * 2, 0x55);
                r = ItSampleDecompressor::decompress8(packed.data(), uint32_t(packed.size()), &used, out.data() + 1,
                                                      uint32_t(frames), 2, twice);
                for (int i = 0; i < frames && r == SONO::RESULT_OK; ++i) {
                    ASSERT_EQ(out[size_t(2 * i + 1)], int8_t(source[size_t(i)])) << name << " frame " << i;
                    ASSERT_EQ(out[size_t(2 * i)], 0x55) << name << " the other channel, frame " << i;
                }
            } else {
                std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
                r = ItSampleDecompressor::decompress16(packed.data(), uint32_t(packed.size()), &used, out.data() + 1,
                                                       uint32_t(frames), 2, twice);
                for (int i = 0; i < frames && r == SONO::RESULT_OK; ++i) {
                    ASSERT_EQ(out[size_t(2 * i + 1)], int16_t(source[size_t(i)])) << name << " frame " << i;
                    ASSERT_EQ(out[size_t(2 * i)], 0x5555) << name << " the other channel, frame " << i;
                }
            }
            EXPECT_EQ(r, SONO::RESULT_OK) << name;
            EXPECT_EQ(used, packed.size() - 1) << name;
        }
}

TEST(ItSampleDecompression, ABlockThatRunsOutOfBitsGoesOnWithZeroDeltas)
{
    // The encoder's 1800 frames asked as 5000: past the block's last byte every code reads 0, a
    // delta of 0 at any width. Once integrated the last value repeats; twice integrated the
    // last step repeats, wrapping in the sample's width. Noise ends the source, so the last step
    // is not 0.
    constexpr int kCoded = 1800, kAsked = 5000;
    for (int bits : {8, 16})
        for (bool twice : {false, true}) {
            const std::string name = std::to_string(bits) + (twice ? "-bit 2.15" : "-bit 2.14");
            const std::vector<int> source = mixedSignal(bits, kCoded);
            ASSERT_NE(source[kCoded - 1], source[kCoded - 2]) << name;
            const std::vector<uint8_t> packed = modtest::itCompress(source, bits, twice);
            const int64_t mask = (int64_t(1) << bits) - 1;
            std::vector<int> expected(source);
            for (int i = kCoded; i < kAsked; ++i) {
                const int64_t step = twice ? int64_t(source[kCoded - 1]) - source[kCoded - 2] : 0;
                const int64_t u = (int64_t(source[kCoded - 1]) + step * (i - kCoded + 1)) & mask;
                expected.push_back(bits == 8 ? int(int8_t(uint8_t(u))) : int(int16_t(uint16_t(u))));
            }
            std::vector<int> got;
            uint32_t used = 0;
            SONO::Result r = SONO::RESULT_OK;
            if (bits == 8) {
                std::vector<int8_t> out(kAsked);
                r = ItSampleDecompressor::decompress8(packed.data(), uint32_t(packed.size()), &used, out.data(), kAsked, 1, twice);
                got.assign(out.begin(), out.end());
            } else {
                std::vector<int16_t> out(kAsked);
                r = ItSampleDecompressor::decompress16(packed.data(), uint32_t(packed.size()), &used, out.data(), kAsked, 1, twice);
                got.assign(out.begin(), out.end());
            }
            ASSERT_EQ(r, SONO::RESULT_OK) << name;
            EXPECT_EQ(used, packed.size()) << name;
            for (int i = 0; i < kAsked; ++i)
                ASSERT_EQ(got[size_t(i)], expected[size_t(i)]) << name << " frame " << i;
        }
}

TEST(ItSampleDecompression, BadBlocksAreRefused)
{
    // Width escapes past the widest width, taken from the widest: (v + 1) as a byte.
    std::vector<uint8_t> wide8 = {2, 0, uint8_t(265 & 0xFF), uint8_t(265 >> 8)}; // 9 bits of 265: width 10
    std::vector<uint8_t> zero8 = {2, 0, 0xFF, 0x01};                             // 511: width 0
    std::vector<uint8_t> wide16 = {3, 0, uint8_t(65553 & 0xFF), uint8_t((65553 >> 8) & 0xFF), 1}; // width 18
    std::vector<uint8_t> longBlock = {200, 0, 1, 2, 3};                          // longer than the data
    std::vector<uint8_t> noSecondBlock = modtest::itCompress(std::vector<int>(40000, 3), 8, false);
    noSecondBlock.resize(noSecondBlock.size() / 2); // the second block is missing
    struct Case {
        const char* name;
        const std::vector<uint8_t>* data;
        int bits;
        uint32_t frames;
    } cases[] = {
        {"8-bit width 10", &wide8, 8, 4},
        {"8-bit width 0", &zero8, 8, 4},
        {"16-bit width 18", &wide16, 16, 4},
        {"block past the data", &longBlock, 8, 10},
        {"blocks missing", &noSecondBlock, 8, 40000},
        {"no block size", &longBlock, 16, 10},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = *c.data;
        if (std::string(c.name) == "no block size")
            data.resize(1);
        std::vector<int16_t> out(c.frames);
        uint32_t used = 0;
        SONO::Result r = c.bits == 8 ? ItSampleDecompressor::decompress8(data.data(), uint32_t(data.size()), &used,
                                                                         reinterpret_cast<int8_t*>(out.data()), c.frames, 1, false)
                                     : ItSampleDecompressor::decompress16(data.data(), uint32_t(data.size()), &used,
                                                                          out.data(), c.frames, 1, false);
        EXPECT_EQ(r, SONO::ERR_FORMAT) << c.name;
    }
}

TEST(ItPatternRows, MasksAndMemoriesUnpackIntoCells)
{
    const std::vector<uint8_t> packed = {
        // row 0: channel 1 with every field; channel 3 note and volume only
        0x81, 0x0F, 60, 2, 32, 19, 0xB1, 0x83, 0x05, 253, 64, 0,
        // row 1: channel 1 repeats its mask (all four fields read); channel 3 repeats note and volume
        0x01, 61, 3, 33, 20, 0x22, 0x83, 0x50, 0,
        // row 2: channel 64 (byte 0x40), then a cut short cell
        0xC0, 0x01, 254, 0x81, 0x08,
    };
    ItPatternReader reader;
    MusicNote cells[ItPatternReader::kChannels];
    uint32_t at = 0;
    // Each row also tells the channels it names: every other cell is empty.
    EXPECT_EQ(reader.unpackRow(packed.data(), uint32_t(packed.size()), &at, cells), 0x5u);
    EXPECT_EQ(at, 12u);
    EXPECT_EQ(cells[0].note, 61);
    EXPECT_EQ(cells[0].instrument, 2);
    EXPECT_EQ(cells[0].volume, 33);
    EXPECT_EQ(cells[0].effect, 19);
    EXPECT_EQ(cells[0].parameter, 0xB1);
    EXPECT_EQ(cells[2].note, 254) << "253 is stored plus one";
    EXPECT_EQ(cells[2].volume, 65);
    EXPECT_EQ(cells[2].instrument, 0);
    EXPECT_EQ(cells[1].note, 0);

    EXPECT_EQ(reader.unpackRow(packed.data(), uint32_t(packed.size()), &at, cells), 0x5u);
    EXPECT_EQ(at, 21u);
    EXPECT_EQ(cells[0].note, 62);
    EXPECT_EQ(cells[0].parameter, 0x22);
    EXPECT_EQ(cells[2].note, 254) << "remembered";
    EXPECT_EQ(cells[2].volume, 65) << "remembered";

    EXPECT_EQ(reader.unpackRow(packed.data(), uint32_t(packed.size()), &at, cells), (uint64_t(1) << 63) | 1u)
        << "channel 64, and channel 1 whose cell is cut short";
    EXPECT_EQ(at, uint32_t(packed.size()));
    EXPECT_EQ(cells[63].note, 254) << "cut stays";
    EXPECT_EQ(cells[0].effect, 0) << "the cell cut short keeps nothing";

    // At the end of the pattern a row is empty and the position stays.
    EXPECT_EQ(reader.unpackRow(packed.data(), uint32_t(packed.size()), &at, cells), 0u);
    EXPECT_EQ(at, uint32_t(packed.size()));
    for (const MusicNote& c : cells)
        EXPECT_EQ(c.note | c.instrument | c.volume | c.effect | c.parameter, 0);
}

} // namespace

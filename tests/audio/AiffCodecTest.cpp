// The AIFF codec against sox (`sox f -t raw -e signed -L -`) and hand-made files for the
// layouts sox does not write.
#include "CodecFixtures.h"

#include <cmath>
#include <utility>

namespace {

using codectest::Scratch;
using wavtest::readFile;

// Checks the AIFF codec by building FORM images in memory, opening them and comparing the decoded
// bytes or the error code with what is expected. comm and ssnd make the chunk bodies, form joins
// them into an image, and decodeOpened opens it and drains it. AIFF stores samples high byte first
// while the decoder delivers them low byte first, so the expected bytes are the input with each
// sample reversed, except for sowt. One test takes its files and its expected output from sox, and
// the bad-rate cases come from stored seeds.
void putBE16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void putBE32(std::vector<uint8_t>& v, uint32_t x)
{
    putBE16(v, x >> 16);
    putBE16(v, x & 0xFFFF);
}

// An 80-bit extended float: exponent 0x400E less the bias 16383 is 15, and the top mantissa word
// 0xAC44 is 44100 with its leading bit worth 2^15, so the value is exactly 44100.
const uint8_t kRate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

// The body is 18 bytes for AIFF and 24 with a compression code. Exactly four characters of
// compression are copied, so it must point to at least four.
std::vector<uint8_t> comm(uint16_t channels, uint32_t frames, uint16_t bits, const char* compression = nullptr)
{
    std::vector<uint8_t> b;
    putBE16(b, channels);
    putBE32(b, frames);
    putBE16(b, bits);
    b.insert(b.end(), kRate44100, kRate44100 + 10);
    if (compression) {
        b.insert(b.end(), compression, compression + 4);
        b.push_back(0); // empty name, padded
        b.push_back(0);
    }
    return b;
}

// offsetField is only written into the header; no bytes are inserted to match it. The samples
// follow the 8 header bytes directly.
std::vector<uint8_t> ssnd(const std::vector<uint8_t>& samples, uint32_t offsetField = 0)
{
    std::vector<uint8_t> b;
    putBE32(b, offsetField);
    putBE32(b, 0);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// FORM image; chunk i's size field is replaced when sizeOverride is given for it.
std::vector<uint8_t> form(const char* kind, const std::vector<wavtest::Chunk>& chunks, int overrideIndex = -1,
                          uint32_t sizeOverride = 0)
{
    // Bytes 4 to 7 hold the place of the FORM size, which is known only once the chunks are in.
    std::vector<uint8_t> d = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    d.insert(d.end(), kind, kind + 4);
    for (size_t i = 0; i < chunks.size(); ++i) {
        d.insert(d.end(), chunks[i].id.begin(), chunks[i].id.end());
        // The default index of -1 matches no chunk, so each one declares its true body size,
        // without the pad byte.
        putBE32(d, int(i) == overrideIndex ? sizeOverride : uint32_t(chunks[i].body.size()));
        d.insert(d.end(), chunks[i].body.begin(), chunks[i].body.end());
        // Chunks start on even offsets. The pad byte is not zero, so a reader that fails to skip
        // it sees a wrong identifier next.
        if (chunks[i].body.size() & 1)
            d.push_back(0x5A);
    }
    // Counts everything after the first 8 bytes, pads included: a lone 18-byte COMM gives 4 + 8 +
    // 18 = 30.
    const uint32_t size = uint32_t(d.size() - 8);
    for (int k = 0; k < 4; ++k)
        d[4 + k] = uint8_t(size >> (24 - 8 * k));
    return d;
}

// Neighbouring bytes differ by 37 or 38 modulo 256, so a swapped pair always shows. The i >> 3
// term keeps the pattern from repeating every 256 bytes: v[0] is 0 but v[256] is 32.
std::vector<uint8_t> ramp(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 37 + (i >> 3));
    return v;
}

class SonoAiff : public wavtest::SonoWav {
protected:
    static constexpr int kAiff = 2;
    Scratch scratch;

    // Uses EXPECT because ASSERT cannot return from a function that has a result. A failed open is
    // therefore recorded and gives an empty vector, so callers should compare with something that
    // is not empty.
    std::vector<uint8_t> decodeOpened(const std::vector<uint8_t>& bytes, SONO::CodecWaveFormat* wf = nullptr)
    {
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(bytes, &s, 0, kAiff), SONO::RESULT_OK);
        if (!s)
            return {};
        if (wf)
            s->codec->getWaveFormat(0, wf);
        return decodeAll(s, 999);
    }
};

// In each row format equals bits / 8, the number the codec must report for that sample width.
struct SoxCase {
    const char* type;
    int bits, channels, format;
};

TEST_F(SonoAiff, SoxFilesDecodeLikeSox)
{
    const SoxCase cases[] = {{"aiff", 8, 1, 1},  {"aiff", 16, 2, 2}, {"aiff", 24, 2, 3},
                             {"aiff", 32, 1, 4}, {"aifc", 16, 2, 2}, {"aifc", 24, 1, 3}};
    for (const SoxCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.bits << " bits " << c.channels << " channels");
        const std::string f = scratch(std::string("sox.") + c.type), raw = scratch("sox.raw");
        // -D turns dithering off so that the samples are not altered by noise. The sweep lasts 0.3
        // s, which is 6615 frames at 22050 Hz.
        ASSERT_TRUE(codectest::run("sox -D -n -r 22050 -c " + std::to_string(c.channels) + " -b " +
                                   std::to_string(c.bits) + " -t " + c.type + " " + f +
                                   " synth 0.3 sine 100-5000 vol 0.9"));
        ASSERT_TRUE(codectest::run("sox " + f + " -t raw -e signed -L " + raw));
        std::vector<uint8_t> expected = readFile(raw);
        // An empty dump would equal the empty vector that decodeOpened gives for a failed open.
        ASSERT_FALSE(expected.empty());
        SONO::CodecWaveFormat wf{};
        std::vector<uint8_t> got = decodeOpened(readFile(f), &wf);
        EXPECT_EQ(wf.format, c.format);
        EXPECT_EQ(wf.channels, c.channels);
        EXPECT_EQ(wf.frequency, 22050);
        // The raw dump has no header, so its size is frames times frame bytes: 6615 * 4 = 26460
        // for 16-bit stereo.
        EXPECT_EQ(uint64_t(wf.lengthPcm) * uint64_t(c.channels * c.bits / 8), expected.size());
        // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of the
        // contents.
        EXPECT_TRUE(got == expected) << got.size() << " vs " << expected.size();
    }
}

TEST_F(SonoAiff, SowtIsNotSwappedAndNoneIs)
{
    // 400 bytes are the 100 frames of 16-bit stereo that the COMM chunk below declares.
    const std::vector<uint8_t> samples = ramp(400);
    std::vector<uint8_t> swapped = samples;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    struct Case {
        const char* compression;
        // A reference, so samples and swapped must outlive the table.
        const std::vector<uint8_t>& expected;
    } cases[] = {{"sowt", samples}, {"NONE", swapped}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compression);
        // A small file: the COMM chunk is far shorter than the longest compression name.
        std::vector<uint8_t> file = form("AIFC", {{"COMM", comm(2, 100, 16, c.compression)}, {"SSND", ssnd(samples)}});
        SONO::CodecWaveFormat wf{};
        EXPECT_TRUE(decodeOpened(file, &wf) == c.expected);
        EXPECT_EQ(wf.frequency, 44100);
    }
}

TEST_F(SonoAiff, OffsetFieldIsNotAppliedAndOddChunksArePadded)
{
    const std::vector<uint8_t> samples = ramp(64);
    std::vector<uint8_t> swapped = samples;
    for (size_t i = 0; i + 1 < swapped.size(); i += 2)
        std::swap(swapped[i], swapped[i + 1]);
    // ANNO has 3 bytes and stands before COMM, so COMM is found only if the pad is skipped. SSND's
    // offset field says 6, yet all 64 bytes are expected, from the first one on.
    std::vector<uint8_t> file = form("AIFF", {{"ANNO", {'o', 'd', 'd'}}, {"COMM", comm(1, 32, 16)}, {"INST", ramp(20)},
                                              {"SSND", ssnd(samples, 6)}});
    EXPECT_TRUE(decodeOpened(file) == swapped);
}

TEST_F(SonoAiff, ExtendedRatesConvert)
{
    // The value is the mantissa word scaled by the exponent: 0x400B is 12, so 0xFA00 = 64000 is
    // divided by 2^(15 - 12) and gives 8000. An exponent of all ones must give 0 instead of
    // infinity or NaN. In the row with the lowest mantissa bit set, 1 + 2^-63 rounds to 1.0 in a
    // double.
    struct Case {
        uint8_t bytes[10];
        double value;
    } cases[] = {
        {{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}, 8000.0},
        {{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 22050.0},
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0x40, 0x0F, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 96000.0},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1}, 1.0 + std::ldexp(1.0, -63)},
        {{0x7F, 0xFF, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SONO::extendedToDouble(c.bytes), c.value) << c.value;
}

// Bad headers, made here and kept as seeds of the AIFF fuzz target (sox's files with their rate
// damaged: a rate below 1 Hz, NaN or infinite, or one past a signed 32-bit rate would play
// nothing, or a one-shot play never end).
TEST_F(SonoAiff, BadHeadersGiveTheirCodes)
{
    const auto seed = [](const char* name) {
        return readFile(std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/sono_codec_aiff/" + name);
    };
    const std::vector<uint8_t> samples = ramp(40);
    std::vector<uint8_t> commPastEnd = form("AIFF", {{"COMM", comm(1, 20, 16)}});
    // The image is 38 bytes and shrinks to 28. COMM's body starts at 20, so channels, frames and
    // bits remain and the whole rate is gone.
    commPastEnd.resize(commPastEnd.size() - 10); // the file ends inside the chunk
    std::vector<uint8_t> shortComm = comm(1, 20, 16, "sowt");
    // Cuts the 24-byte body after two of the four compression characters.
    shortComm.resize(20);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SONO::Result expected;
    } cases[] = {
        {"no SSND", form("AIFF", {{"COMM", comm(1, 20, 16)}}), SONO::ERR_FILE_BAD},
        {"no COMM", form("AIFF", {{"SSND", ssnd(samples)}}), SONO::ERR_FORMAT},
        {"COMM of 0 channels", form("AIFF", {{"COMM", comm(0, 20, 16)}, {"SSND", ssnd(samples)}}), SONO::ERR_FORMAT},
        {"ulaw", form("AIFC", {{"COMM", comm(1, 20, 16, "ulaw")}, {"SSND", ssnd(samples)}}), SONO::ERR_FORMAT},
        {"12 bits", form("AIFF", {{"COMM", comm(1, 20, 12)}, {"SSND", ssnd(samples)}}), SONO::ERR_FORMAT},
        {"AIFC COMM under 22 bytes", form("AIFC", {{"COMM", shortComm}, {"SSND", ssnd(samples)}}), SONO::ERR_FORMAT},
        {"not FORM", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'A', 'I', 'F', 'F'}, SONO::ERR_FORMAT},
        {"COMM past the end", commPastEnd, SONO::ERR_FORMAT}, // the probe's answer for an end of file
        {"rate 0", seed("rate_0.aiff"), SONO::ERR_FORMAT},
        {"negative rate", seed("rate_negative.aiff"), SONO::ERR_FORMAT},
        {"infinite rate", seed("rate_infinite.aifc"), SONO::ERR_FORMAT},
        {"NaN rate", seed("rate_nan.aiff"), SONO::ERR_FORMAT},
        {"rate 0.5 Hz", seed("rate_half_hertz.aiff"), SONO::ERR_FORMAT},
        {"rate 2^31", seed("rate_2_31.aiff"), SONO::ERR_FORMAT},
    };
    for (const Case& c : cases) {
        // Catches a seed that could not be read, which would say nothing about the header it
        // stands for.
        ASSERT_FALSE(c.bytes.empty()) << c.what;
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(c.bytes, &s, 0, kAiff), c.expected) << c.what;
        // Without a type hint a format error lets the other codecs try the file; none takes it.
        if (c.expected == SONO::ERR_FORMAT) {
            EXPECT_EQ(open(c.bytes, &s, 0, 0), SONO::ERR_FORMAT) << c.what << ", probed";
        }
    }
}

TEST_F(SonoAiff, SeekLandsOnTheFrame)
{
    const std::vector<uint8_t> samples = ramp(3 * 2 * 50);
    std::vector<uint8_t> file = form("AIFF", {{"COMM", comm(2, 50, 24)}, {"SSND", ssnd(samples)}});
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(file, &s, 0, kAiff), SONO::RESULT_OK);
    // Frame 7 of 24-bit stereo starts at byte 7 * 6 = 42, which leaves 258 of the 300 bytes.
    ASSERT_EQ(s->codec->setPosition(0, 7, 2), SONO::RESULT_OK);
    std::vector<uint8_t> got = decodeAll(s, 100);
    // Must stop the test on a mismatch, since the loop indexes both vectors by this size.
    ASSERT_EQ(got.size(), samples.size() - 7 * 6);
    // Each 3-byte sample comes out reversed, so the first output byte is the last stored one.
    for (size_t i = 0; i < got.size(); i += 3) {
        const size_t from = 7 * 6 + i;
        EXPECT_EQ(got[i], samples[from + 2]);
        EXPECT_EQ(got[i + 1], samples[from + 1]);
        EXPECT_EQ(got[i + 2], samples[from]);
    }
}

} // namespace

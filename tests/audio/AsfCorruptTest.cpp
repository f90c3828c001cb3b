// Damaged ASF files through the libav reader: cut short anywhere, header fields that lie about
// sizes and counts, packets overwritten, and the fuzz target's seeds. Each opens or is refused
// with the format error (never "out of memory" or a crash), and what opens reads to an end and
// seeks without a crash. Label corrupt: the sanitizer phase replays these.
#include "CodecFixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

constexpr int kAsfCorruptType = 3;

class SonoAsfCorrupt : public wavtest::SonoWav {
protected:
    // Opens the bytes as ASF; when they open, reads them to the end and seeks around. The
    // answers of every call are among the ones the codec gives.
    void Exercise(const std::vector<uint8_t>& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        SoundI* s = nullptr;
        const Result r = open(bytes, &s, 0, kAsfCorruptType);
        ASSERT_TRUE(r == RESULT_OK || r == ERR_FORMAT) << "answered " << r;
        if (r != RESULT_OK)
            return;
        ++opened;
        std::vector<uint8_t> buffer(8192);
        uint64_t total = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            uint32_t got = 0;
            const Result rr = s->codec->read(buffer.data(), uint32_t(buffer.size()), &got);
            total += got;
            ASSERT_TRUE(rr == RESULT_OK || rr == ERR_FILE_EOF || rr == ERR_FILE_BAD) << "read answered " << rr;
            if (rr != RESULT_OK || got == 0)
                break;
        }
        ASSERT_LT(total, uint64_t(1) << 30);
        uint32_t length = 0;
        s->getLength(&length, TIMEUNIT_MS);
        for (uint32_t ms : {0u, length / 2, length, length + 3000}) {
            const Result sr = s->codec->setPosition(0, ms, TIMEUNIT_MS);
            ASSERT_TRUE(sr == RESULT_OK || sr == ERR_FILE_COULDNOTSEEK || sr == ERR_OUTPUT_DRIVERCALL ||
                        sr == ERR_FILE_EOF || sr == ERR_FILE_BAD)
                << "seek to " << ms << " answered " << sr;
            uint32_t got = 0;
            s->codec->read(buffer.data(), 4000, &got);
        }
    }
    int opened = 0;
    codectest::Scratch scratch;
};

std::vector<uint8_t> corruptSource(codectest::Scratch& scratch)
{
    const std::string path = scratch("whole.wma");
    if (!codectest::run("ffmpeg -nostdin -loglevel error -y"
                        " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1.5"
                        " -ac 2 -c:a wmav2 -b:a 64k " + path))
        return {};
    return wavtest::readFile(path);
}

// The offset of the first occurrence of an ASF identifier's bytes; 0 when none.
size_t findAsfObject(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& id)
{
    for (size_t i = 0; i + id.size() <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], id.data(), id.size()) == 0)
            return i;
    return 0;
}

TEST_F(SonoAsfCorrupt, CutsLiesAndOverwrittenPacketsOpenOrAreRefused)
{
    const std::vector<uint8_t> whole = corruptSource(scratch);
    ASSERT_GT(whole.size(), 4000u);
    const std::vector<uint8_t> fileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const std::vector<uint8_t> streamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    const size_t props = findAsfObject(whole, fileProperties);
    const size_t stream = findAsfObject(whole, streamProperties);
    ASSERT_NE(props, 0u);
    ASSERT_NE(stream, 0u);
    const uint64_t headerSize = [&] {
        uint64_t v = 0;
        std::memcpy(&v, &whole[16], 8);
        return v;
    }();
    ASSERT_LT(headerSize, whole.size());

    // Cut short: in the identifier, the header, the objects, the first packet and the last.
    for (size_t cut : {size_t(8), size_t(16), size_t(30), size_t(60), props + 50, size_t(headerSize - 1),
                       size_t(headerSize + 60), whole.size() / 2, whole.size() - 1})
        Exercise(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(cut)), "cut at " + std::to_string(cut));

    // Header fields that lie: each field overwritten with the given bytes.
    struct LIE {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> huge8 = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const std::vector<uint8_t> zero8(8, 0);
    const LIE lies[] = {
        {"header size huge", 16, huge8},
        {"header size zero", 16, zero8},
        {"object count huge", 24, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"file properties size huge", props + 16, huge8},
        {"file properties size short", props + 16, {24, 0, 0, 0, 0, 0, 0, 0}},
        {"play duration below the preroll", props + 64, zero8},
        {"play duration huge", props + 64, huge8},
        {"stream properties size huge", stream + 16, huge8},
        {"stream type zeroed", stream + 24, std::vector<uint8_t>(16, 0)},
        {"wave format's channels zero", stream + 24 + 54 + 2, {0, 0}},
        {"wave format's channels 255", stream + 24 + 54 + 2, {0xFF, 0}},
        {"wave format's rate zero", stream + 24 + 54 + 4, {0, 0, 0, 0}},
        {"wave format's block align zero", stream + 24 + 54 + 12, {0, 0}},
        {"wave format's extra size huge", stream + 24 + 54 + 16, {0xFF, 0xFF}},
    };
    for (const LIE& l : lies) {
        std::vector<uint8_t> bytes = whole;
        ASSERT_LE(l.at + l.bytes.size(), bytes.size()) << l.what;
        std::copy(l.bytes.begin(), l.bytes.end(), bytes.begin() + ptrdiff_t(l.at));
        Exercise(bytes, l.what);
    }

    // Packets overwritten with a repeating pattern and with zeros, from the data object on.
    for (uint8_t fill : {uint8_t(0x00), uint8_t(0x5A), uint8_t(0xFF)}) {
        std::vector<uint8_t> bytes = whole;
        for (size_t i = size_t(headerSize) + 50; i < bytes.size(); i += 7)
            bytes[i] = uint8_t(fill ^ uint8_t(i));
        Exercise(bytes, "packets overwritten with " + std::to_string(fill));
    }
    EXPECT_GT(opened, 5) << "the damage left some files whole enough to open";
}

TEST_F(SonoAsfCorrupt, FuzzSeedsOpenAndPlay)
{
    const std::string dir = std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/sono_codec_asf";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int seeds = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        ++seeds;
        Exercise(wavtest::readFile(dir + "/" + e->d_name), e->d_name);
    }
    closedir(d);
    EXPECT_GE(seeds, 3);
    EXPECT_EQ(opened, seeds) << "every seed is a whole file";
}

} // namespace

// The CELT codec, made directly over a memory file, against libopus's own decode of the
// same frames.
#include "CeltFixtures.h"
#include "WavCodecHelpers.h"
#include "audio/codec/CodecCELT.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/file/File.h"

#include <algorithm>
#include <memory>

namespace {

// Runs the codec without a sound around it: make() builds one over a memory file, readAll() drains
// it, and the tests compare the samples with celttest::reference(). The fixture owns the codecs
// and their wave formats until TearDown.
class SonoCelt : public wavtest::SonoWav {
protected:
    void TearDown() override
    {
        // The codecs were created through the system's plugin factory, so they are released before
        // the base fixture tears down.
        for (SONO::Codec* c : codecs)
            c->release();
        SonoWav::TearDown();
    }

    // A codec reading `bytes` as a stream of the given channels and length.
    SONO::Codec* make(const std::vector<uint8_t>& bytes, int channels, uint32_t frames)
    {
        SONO::Codec* c = nullptr;
        EXPECT_EQ(si->pluginFactory()->createCodec(SONO::codecDescriptionCELT(), &c), SONO::RESULT_OK);
        if (!c)
            return nullptr;
        // Listed before the remaining steps, so TearDown releases it even if one of them fails.
        codecs.push_back(c);
        // The codec keeps a raw pointer to its format. Separate allocations keep that address
        // valid when the vector grows.
        formats.push_back(std::make_unique<SONO::CodecWaveFormat>());
        SONO::CodecWaveFormat* wf = formats.back().get();
        wf->format = 2;
        wf->channels = channels;
        wf->frequency = 44100;
        wf->lengthPcm = frames * 512;
        wf->lengthBytes = uint32_t(bytes.size());
        c->state.waveFormat = wf;
        SONO::File* f = nullptr;
        EXPECT_EQ(SONO::createMemoryFile(&f), SONO::RESULT_OK);
        f->init(si, uint32_t(bytes.size()), 0);
        EXPECT_EQ(f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr), SONO::RESULT_OK);
        c->setFile(f);
        // Set up through init with the channel count, because this codec's open refuses streams,
        // as a later test shows.
        EXPECT_EQ(c->description.init(&c->state, channels), SONO::RESULT_OK);
        return c;
    }

    static std::vector<int16_t> readAll(SONO::Codec* c)
    {
        std::vector<int16_t> out;
        std::vector<int16_t> buf(4096);
        for (int guard = 0; guard < 100000; ++guard) {
            uint32_t got = 0;
            // 3000 bytes is no multiple of a decoded frame (1024 bytes mono, 2048 stereo), so
            // calls end inside frames and the codec has to carry the rest over.
            SONO::Result r = c->read(buf.data(), 3000, &got);
            // Appended before the result is checked, so samples that come with an end-of-file
            // result are kept. `got` is in bytes, hence the division by 2.
            out.insert(out.end(), buf.begin(), buf.begin() + got / 2);
            if (r != SONO::RESULT_OK || got == 0)
                break;
        }
        return out;
    }

    // Released in TearDown; a test that releases one itself must take it off this list first.
    std::vector<SONO::Codec*> codecs;
    std::vector<std::unique_ptr<SONO::CodecWaveFormat>> formats; // the codecs' wave formats
};

TEST_F(SonoCelt, DecodesLikeTheLibraryWithItsFrameSizes)
{
    struct Case {
        int channels;
        std::vector<uint32_t> groupBytes; // decoded bytes per frame of each group
    } cases[] = {{1, {1024}}, {2, {2048}}, {5, {2048, 2048, 1024}}};
    // Channels are coded in pairs with an odd one alone. Five channels give groups of 2, 2 and 1:
    // 2048 + 2048 + 1024 = 5120 bytes, which is 512 samples of five 16-bit channels.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.channels);
        const int frames = 12;
        std::vector<celttest::Group> groups = celttest::encode(celttest::tones(k.channels, frames), k.channels);
        std::vector<uint8_t> bytes = celttest::stream(groups);
        SONO::Codec* c = make(bytes, k.channels, frames);
        ASSERT_NE(c, nullptr);
        std::vector<int16_t> expected = celttest::reference(groups, k.channels);

        // One call of the read callback decodes one frame of every group.
        std::vector<int16_t> first(512 * size_t(k.channels));
        uint32_t got = 0;
        ASSERT_EQ(c->description.read(&c->state, first.data(), uint32_t(first.size() * 2), &got), SONO::RESULT_OK);
        uint32_t total = 0;
        for (uint32_t b : k.groupBytes)
            total += b;
        EXPECT_EQ(got, total);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), expected.begin()));

        // Continues where the callback stopped, so both parts joined must equal the reference
        // without a gap or a repeat.
        std::vector<int16_t> rest = readAll(c);
        first.insert(first.end(), rest.begin(), rest.end());
        EXPECT_TRUE(first == expected) << first.size() << " vs " << expected.size();
    }
}

TEST_F(SonoCelt, JunkBeforeAHeaderIsSkippedInFiveByteSteps)
{
    std::vector<celttest::Group> groups = celttest::encode(celttest::tones(2, 6), 2);
    std::vector<uint8_t> clean = celttest::stream(groups);
    std::vector<int16_t> expected = celttest::reference(groups, 2);
    for (size_t junk : {5u, 10u, 35u}) {
        SCOPED_TRACE(junk);
        // The filler cannot be taken for a header, as the magic number contains no 0xA5 byte.
        std::vector<uint8_t> bytes(junk, 0xA5);
        bytes.insert(bytes.end(), clean.begin(), clean.end());
        SONO::Codec* c = make(bytes, 2, 6);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(readAll(c) == expected);
    }
    // Off the 5-byte grid the first header is stepped over.
    std::vector<uint8_t> bytes(3, 0xA5);
    bytes.insert(bytes.end(), clean.begin(), clean.end());
    SONO::Codec* c = make(bytes, 2, 6);
    ASSERT_NE(c, nullptr);
    // Each stereo frame takes 8 + 160 bytes, so headers lie at 3, 171, 339, 507 and 675. The first
    // on a multiple of 5 is 675, the fifth frame's, and the frames before it are lost.
    EXPECT_LT(readAll(c).size(), expected.size());
}

TEST_F(SonoCelt, SeeksDecodeOneFrameBeforeTheTarget)
{
    const int frames = 10;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<celttest::Group> groups = celttest::encode(celttest::tones(channels, frames), channels);
        std::vector<uint8_t> bytes = celttest::stream(groups);
        SONO::Codec* c = make(bytes, channels, frames);
        ASSERT_NE(c, nullptr);
        // Drains the stream first, so the seek to 0 starts from the end and with used decoder
        // state.
        readAll(c);
        // To 0: the first frame, no pre-roll.
        ASSERT_EQ(c->setPosition(0, 0, 2), SONO::RESULT_OK);
        EXPECT_TRUE(readAll(c) == celttest::reference(groups, channels));
        // Into the third frame: decoding starts at the second, its samples are dropped.
        const uint32_t target = 2 * 512 + 100;
        ASSERT_EQ(c->setPosition(0, target, 2), SONO::RESULT_OK);
        // The reference starts fresh decoders at the second frame. Dropping 512 + 100 samples per
        // channel leaves it at 512 + 612 = 1124, the target, so the codec must also have reset its
        // decoder before the pre-roll.
        std::vector<int16_t> fromSecond = celttest::reference(groups, channels, 1);
        fromSecond.erase(fromSecond.begin(), fromSecond.begin() + std::ptrdiff_t((512 + 100) * channels));
        EXPECT_TRUE(readAll(c) == fromSecond);
    }
}

TEST_F(SonoCelt, OversizedFrameIsAnErrorAndOpenRefusesEverything)
{
    std::vector<uint8_t> bytes;
    celttest::put32(bytes, celttest::kMagic);
    // One byte more than the read buffer holds.
    celttest::put32(bytes, SONO::kCeltReadBuffer + 1);
    // The payload is really present, with 64 bytes to spare, so the error comes from the size in
    // the header and not from a short file.
    bytes.resize(bytes.size() + SONO::kCeltReadBuffer + 64, 0x11);
    SONO::Codec* c = make(bytes, 1, 1);
    ASSERT_NE(c, nullptr);
    std::vector<int16_t> buf(1024);
    uint32_t got = 0;
    EXPECT_EQ(c->description.read(&c->state, buf.data(), 2048, &got), SONO::ERR_INTERNAL);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(c->description.open(&c->state, 0, nullptr), SONO::ERR_FORMAT);
}

TEST_F(SonoCelt, ModesAreSharedByUseCount)
{
    std::vector<celttest::Group> groups = celttest::encode(celttest::tones(2, 2), 2);
    std::vector<uint8_t> bytes = celttest::stream(groups);
    // Counted relative to this value, so uses held elsewhere do not matter.
    const int before = SONO::celtModeUses();
    SONO::Codec* a = make(bytes, 2, 2);
    SONO::Codec* b = make(bytes, 1, 2);
    ASSERT_TRUE(a && b);
    // Two codecs with different channel counts each add one use; the refused celtInitModes(3)
    // below must add none.
    EXPECT_EQ(SONO::celtModeUses(), before + 2);
    EXPECT_EQ(SONO::celtInitModes(3), SONO::ERR_INTERNAL);
    EXPECT_EQ(SONO::celtModeUses(), before + 2);
    // `b` was added last. It leaves the list before its release, or TearDown would release it
    // again.
    codecs.pop_back();
    b->release();
    EXPECT_EQ(SONO::celtModeUses(), before + 1);
    codecs.pop_back();
    a->release();
    EXPECT_EQ(SONO::celtModeUses(), before);
}

} // namespace

// The ASF codec over a scripted fake of the media reader, and the read-only stream it hands
// that reader.
#include "WavCodecHelpers.h"
#include "audio/codec/AsfReaderLibav.h"
#include "audio/codec/CodecASF.h"
#include "audio/codec/CROStream.h"
#include "audio/file/File.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SONO;

namespace {

// Runs the ASF codec without real media. A test fills gScript and opens the bytes of asfFile; the
// codec then gets a FakeReader from makeFake, which answers out of gScript and logs there the
// ranges asked for and its own deletion. The fixture resets the script and installs the factory
// before each test and puts the libav one back afterwards. What describes the file must be
// scripted before the open, while samples, refusals and errors can change between calls. The last
// test drives CROStream alone over a memory file.
constexpr int kAsf = 3;

// Only the 16 identifier bytes matter to the codec here; the rest is counting filler, as the fake
// supplies format, length and samples.
std::vector<uint8_t> asfFile(size_t extra = 100)
{
    std::vector<uint8_t> b = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    for (size_t i = 0; i < extra; ++i)
        b.push_back(uint8_t(i));
    return b;
}

// What the fake reader answers; every test changes what it needs.
struct Script {
    // Becomes the codec's decodeBlock; 0 makes it fall back to 65536.
    uint32_t sampleSize = 4096;
    int bits = 16;
    int channels = 2;
    // At 1000 Hz a sample lasts 1 ms and, with 16-bit stereo, takes 4 bytes, so times convert to
    // bytes by a factor of 4.
    int rate = 1000;
    uint64_t duration = 10ull * 10000000; // 10 s in 100 ns
    bool seekable = true;
    // Name and time, the time in 100 ns units.
    std::vector<std::pair<std::string, uint64_t>> markers;
    std::vector<std::vector<uint8_t>> samples; // handed out in order
    int failSetRange = 0;                      // refusals before the first success (after open)
    bool readerError = false;
    std::vector<uint64_t> ranges;              // every setRange start asked for
    int deleted = 0;
};
// Global because the factory takes no context and the codec, not the test, creates and deletes the
// readers.
Script gScript;

class FakeReader : public AsfReader {
public:
    ~FakeReader() override { ++gScript.deleted; }
    HResult openStream(CROStream* s) override
    {
        // The reader reads through the stream: the identifier is what the file holds.
        uint8_t id[4];
        uint32_t got = 0;
        // Rewinds first, so the check does not depend on where the stream stands.
        s->Seek(0, 0, nullptr);
        s->Read(id, 4, &got);
        return got == 4 && id[0] == 0x30 ? kS_OK : kE_INVALIDARG;
    }
    bool hasProfile() override { return true; }
    bool hasHeaderInfo() override { return true; }
    HResult getStreamCount(uint32_t* n) override { *n = 2; return kS_OK; }
    // Stream numbers start at 1: index 0 is video as number 1, index 1 is audio as number 2. The
    // codec must pick 2, since selecting or reading another number fails.
    HResult getStream(uint32_t i, uint16_t* number, uint32_t* type) override
    {
        *number = uint16_t(i + 1);
        *type = i == 0 ? kAsfMediaVideo : kAsfMediaAudio;
        return kS_OK;
    }
    HResult setRange(uint64_t start, int64_t) override
    {
        gScript.ranges.push_back(start);
        // The first call, made while opening, always succeeds and uses up none of the scripted
        // refusals.
        if (!opened_) {
            opened_ = true;
            return kS_OK;
        }
        if (gScript.failSetRange > 0) {
            --gScript.failSetRange;
            return kE_INVALIDARG;
        }
        // Goes back to the first scripted sample whatever start was asked for, so a test sees just
        // the bytes the codec itself drops after a seek.
        next_ = 0;
        return kS_OK;
    }
    HResult setStreamsSelected(uint16_t stream, int sel) override { return stream == 2 && sel == 2 ? kS_OK : kE_INVALIDARG; }
    // Refuses compressed delivery, so the codec has to ask for decoded samples.
    HResult setReadStreamSamples(uint16_t, bool compressed) override { return compressed ? kE_INVALIDARG : kS_OK; }
    HResult getOutputCount(uint32_t* n) override { *n = 1; return kS_OK; }
    HResult getOutputFormat(uint32_t, AsfOutputFormat* f) override
    {
        *f = {gScript.sampleSize, true, gScript.bits, gScript.channels, gScript.channels * gScript.bits / 8, gScript.rate};
        return kS_OK;
    }
    // Duration is copied as 8 bytes and Seekable as 4; a smaller buffer gets the same "not found"
    // answer as an unknown name. The length is not updated.
    HResult getAttributeByName(const char* name, void* value, uint16_t* length) override
    {
        if (std::string(name) == "Duration" && *length >= 8) {
            std::memcpy(value, &gScript.duration, 8);
            return kS_OK;
        }
        if (std::string(name) == "Seekable" && *length >= 4) {
            // Widened first, because a bool is smaller than the 4 bytes copied.
            uint32_t v = gScript.seekable;
            std::memcpy(value, &v, 4);
            return kS_OK;
        }
        return kASF_E_NOTFOUND;
    }
    HResult getMarkerCount(uint16_t* n) override { *n = uint16_t(gScript.markers.size()); return kS_OK; }
    // Cuts the name to the buffer and always ends it with a zero, so *len must be at least 1. The
    // index is not checked.
    HResult getMarker(uint16_t i, char16_t* name, uint16_t* len, uint64_t* time) override
    {
        const auto& m = gScript.markers[i];
        size_t k = 0;
        for (; k < m.first.size() && k + 1 < *len; ++k)
            name[k] = char16_t(m.first[k]);
        name[k] = 0;
        *time = m.second;
        return kS_OK;
    }
    HResult getNextSample(uint16_t stream, const uint8_t** data, uint32_t* length) override
    {
        // Tested before the end of the samples, so an error shows even when all of them were
        // handed out.
        if (gScript.readerError)
            return kE_INVALIDARG;
        if (stream != 2 || next_ >= gScript.samples.size())
            return kNS_E_NO_MORE_SAMPLES;
        // The pointer handed out goes into gScript.samples, which must stay unchanged while the
        // codec uses it. For the same reason releaseSample has nothing to free.
        const auto& s = gScript.samples[next_++];
        *data = s.data();
        *length = uint32_t(s.size());
        return kS_OK;
    }
    void releaseSample() override {}
    HResult close() override { return kS_OK; }

private:
    bool opened_ = false;
    size_t next_ = 0;
};

// The caller owns the new reader; its destructor adds to gScript.deleted.
HResult makeFake(AsfReader** out)
{
    *out = new FakeReader;
    return kS_OK;
}

class SonoAsf : public wavtest::SonoWav {
protected:
    void SetUp() override
    {
        wavtest::SonoWav::SetUp();
        gScript = Script{};
        setAsfReaderFactory(makeFake);
    }
    void TearDown() override
    {
        // The factory is shared by the whole program, so tests that need the real reader would
        // otherwise get the fake.
        setAsfReaderFactory(&createLibavAsfReader);
        wavtest::SonoWav::TearDown();
    }
};

TEST_F(SonoAsf, WithoutAReaderAnAsfFileAnswers69AndOthers25)
{
    // With no factory the identifier is still checked: a matching file reports the absent reader,
    // a foreign one a format error.
    setAsfReaderFactory(nullptr);
    SoundI* s = nullptr;
    EXPECT_EQ(open(asfFile(), &s, 0, kAsf), ERR_PLUGIN_RESOURCE);
    // Longer than what asfFile gives, so the refusal comes from the bytes and not from the length.
    std::vector<uint8_t> other(200, 7);
    EXPECT_EQ(open(other, &s, 0, kAsf), ERR_FORMAT);
}

TEST_F(SonoAsf, OutputFormatSetsTheSampleFormat)
{
    struct { int bits; Result r; int format; } cases[] = {
        {8, RESULT_OK, 1}, {16, RESULT_OK, 2}, {24, RESULT_OK, 3}, {32, RESULT_OK, 4}, {12, ERR_FORMAT, 0}, {64, ERR_FORMAT, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // Also zeroes deleted, so the check after the loop covers the last case, a refused 64-bit
        // open.
        gScript = Script{};
        gScript.bits = c.bits;
        SoundI* s = nullptr;
        ASSERT_EQ(open(asfFile(), &s, 0, kAsf), c.r);
        if (c.r != RESULT_OK)
            continue;
        EXPECT_EQ(int(s->format), c.format);
        EXPECT_EQ(s->codec->decodeBlock, 4096u);
    }
    EXPECT_GE(gScript.deleted, 1); // refused opens still free their reader
}

TEST_F(SonoAsf, SampleSizeZeroGetsA64KBufferAndDurationTheLength)
{
    gScript.sampleSize = 0;
    gScript.rate = 44100;
    // 25000000 * 100 ns is 2.5 s, and 2.5 * 44100 = 110250 samples.
    gScript.duration = 25000000; // 2.5 s
    SoundI* s = nullptr;
    ASSERT_EQ(open(asfFile(), &s, 0, kAsf), RESULT_OK);
    EXPECT_EQ(s->codec->decodeBlock, 65536u);
    uint32_t length = 0;
    ASSERT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
    EXPECT_EQ(length, 110250u);
}

TEST_F(SonoAsf, MarkersBecomeSyncPoints)
{
    gScript.rate = 8000;
    gScript.markers = {{"intro", 0}, {"chorus", 15000000}, {"end", 90000000}};
    SoundI* s = nullptr;
    ASSERT_EQ(open(asfFile(), &s, 0, kAsf), RESULT_OK);
    int n = 0;
    ASSERT_EQ(s->getNumSyncPoints(&n), RESULT_OK);
    ASSERT_EQ(n, 3);
    // Marker times turned into samples at 8000 Hz: 15000000 is 1.5 s, hence 12000, and 90000000 is
    // 9 s, hence 72000.
    const uint32_t expected[] = {0, 12000, 72000};
    const char* names[] = {"intro", "chorus", "end"};
    for (int i = 0; i < 3; ++i) {
        SyncPoint* p = nullptr;
        ASSERT_EQ(s->getSyncPoint(i, &p), RESULT_OK);
        char name[64] = {};
        uint32_t offset = 0;
        ASSERT_EQ(s->getSyncPointInfo(p, name, sizeof name, &offset, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(offset, expected[i]);
    }
}

TEST_F(SonoAsf, ReadsDeliverSamplesThenEndOrError)
{
    // Samples of different sizes must come out as one run of 12 bytes, with no gap at the
    // boundary.
    gScript.samples = {{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10, 11, 12}};
    SoundI* s = nullptr;
    ASSERT_EQ(open(asfFile(), &s, 0, kAsf), RESULT_OK);
    std::vector<uint8_t> all = decodeAll(s, 4);
    EXPECT_EQ(all, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    uint32_t got = 0;
    uint8_t buf[4];
    EXPECT_EQ(s->codec->read(buf, 4, &got), ERR_FILE_EOF);
    // The samples are used up by now, but the fake reports the error ahead of the end.
    gScript.readerError = true;
    s->codec->reset();
    EXPECT_EQ(s->codec->read(buf, 4, &got), ERR_FILE_BAD);
}

TEST_F(SonoAsf, SeekIntoTheLastTwoSecondsDropsTheRest)
{
    // 10 s at 1000 Hz, 16-bit stereo: 4 bytes a sample. A seek to 9500 ms goes to 8000 ms
    // and drops 1500 ms = 6000 bytes.
    for (int i = 0; i < 4; ++i)
        gScript.samples.push_back(std::vector<uint8_t>(2000, uint8_t(i)));
    SoundI* s = nullptr;
    ASSERT_EQ(open(asfFile(), &s, 0, kAsf), RESULT_OK);
    // Drops the start logged during the open, so that only the seek's own ranges are counted.
    gScript.ranges.clear();
    ASSERT_EQ(s->codec->setPosition(0, 9500, TIMEUNIT_MS), RESULT_OK);
    ASSERT_EQ(gScript.ranges.size(), 1u);
    // The reader counts in 100 ns units, 10000 to the millisecond.
    EXPECT_EQ(gScript.ranges[0], 8000ull * 10000);
    std::vector<uint8_t> all = decodeAll(s, 2000);
    // The fake restarts at sample 0, so dropping 6000 bytes removes the first three 2000-byte
    // samples and leaves the one filled with 3.
    ASSERT_EQ(all.size(), 2000u);
    EXPECT_EQ(all[0], 3);

    gScript.ranges.clear();
    // 3000 ms lies before the last two seconds of the 10 s file, so the range starts exactly
    // there.
    ASSERT_EQ(s->codec->setPosition(0, 3000, TIMEUNIT_MS), RESULT_OK);
    EXPECT_EQ(gScript.ranges, std::vector<uint64_t>{3000ull * 10000});
}

TEST_F(SonoAsf, SetRangeRetriesThen59AndUnseekable20)
{
    SoundI* s = nullptr;
    ASSERT_EQ(open(asfFile(), &s, 0, kAsf), RESULT_OK);
    gScript.ranges.clear();
    // Each refusal moves the start on by 1000000, or 100 ms. Three refusals mean four attempts,
    // from 1.0 s to 1.3 s.
    gScript.failSetRange = 3;
    ASSERT_EQ(s->codec->setPosition(0, 1000, TIMEUNIT_MS), RESULT_OK);
    EXPECT_EQ(gScript.ranges, (std::vector<uint64_t>{10000000, 11000000, 12000000, 13000000}));
    // More refusals than the codec has retries, so the seek fails.
    gScript.failSetRange = 100;
    EXPECT_EQ(s->codec->setPosition(0, 1000, TIMEUNIT_MS), ERR_OUTPUT_DRIVERCALL);

    // A fresh script also clears the refusals left over, so the next error can come only from the
    // seekable flag.
    gScript = Script{};
    gScript.seekable = false;
    SoundI* t = nullptr;
    ASSERT_EQ(open(asfFile(), &t, 0, kAsf), RESULT_OK);
    EXPECT_EQ(t->codec->setPosition(0, 1000, TIMEUNIT_MS), ERR_FILE_COULDNOTSEEK);
}

// --- The stream over an engine file ---------------------------------------------------------

TEST(SonoCROStream, SeekReadStatAndReferences)
{
    // Each byte equals its offset, so a value read tells the position.
    std::vector<uint8_t> bytes(100);
    for (int i = 0; i < 100; ++i)
        bytes[size_t(i)] = uint8_t(i);
    File* f = nullptr;
    ASSERT_EQ(createMemoryFile(&f), RESULT_OK);
    f->init(nullptr, uint32_t(bytes.size()), 0);
    ASSERT_EQ(f->open(bytes.data(), uint32_t(bytes.size()), false, nullptr), RESULT_OK);
    CROStream* s = CROStream::create(f);
    ASSERT_NE(s, nullptr);

    uint64_t at = 0;
    // The moves run in order on one stream: 10, then 10 + 5 = 15, then 100 - 20 = 80. Unknown
    // origins are refused and must leave the position at 80, which the read below confirms.
    struct { int64_t move; int origin; HResult r; uint64_t at; } seeks[] = {
        {10, 0, kS_OK, 10}, {5, 1, kS_OK, 15}, {-20, 2, kS_OK, 80}, {1, 3, kE_INVALIDARG, 80}, {-1, 7, kE_INVALIDARG, 80}};
    for (auto& c : seeks) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(s->Seek(c.move, c.origin, &at), c.r);
        if (c.r == kS_OK) {
            EXPECT_EQ(at, c.at);
        }
    }
    uint8_t b[4];
    uint32_t got = 0;
    EXPECT_EQ(s->Read(b, 4, &got), kS_OK);
    EXPECT_EQ(b[0], 80);
    // Two bytes before the end, so a read of 4 delivers 2. The new position is optional.
    s->Seek(-2, 2, nullptr);
    EXPECT_EQ(s->Read(b, 4, &got), kS_FALSE); // short: the file ended
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(s->Write(b, 1, &got), kE_NOTIMPL);

    StreamStat st;
    // Stat is accepted only with the flag that says no name is wanted.
    EXPECT_EQ(s->Stat(&st, 0), kE_INVALIDARG);
    ASSERT_EQ(s->Stat(&st, CROStream::STATFLAG_NONAME), kS_OK);
    EXPECT_EQ(st.type, 2u);
    EXPECT_EQ(st.size, 100u);

    void* o = nullptr;
    EXPECT_EQ(s->QueryInterface(kIID_IStream, &o), kS_OK);
    EXPECT_EQ(o, s);
    Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(s->QueryInterface(other, &o), kE_NOINTERFACE);
    EXPECT_EQ(o, nullptr);
    // One reference from create and one from the successful query; the refused query adds none and
    // clears its output.
    EXPECT_EQ(s->references(), 2u);
    // A release that is not the last returns this marker rather than the count; only the last one
    // returns 0.
    EXPECT_EQ(s->Release(), 0xBADu);
    EXPECT_EQ(s->Release(), 0u);
    // Released after the stream, which reads through this file.
    f->release();
}

} // namespace

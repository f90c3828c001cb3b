/*
 * Runs the sound library from opening a sound to reading, looping, tagging and grouping it, mostly
 * on WAV images built in memory and checked byte for byte. Tests on the SonoSound fixture get a
 * fresh system each, open sounds through its helpers, and must leave the library's byte count
 * where it was once the system is released. Codec tests register their own open callbacks to steer
 * and record the probe. A few tests need no system: sample and byte conversion, tags, codec
 * seeking and stream buffer sizes. Modes, length units and some results appear as plain numbers,
 * so what they do must be read from the checks.
 */
#include "audio/codec/Codec.h"
#include "audio/codec/Metadata.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/sounds/Sample.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/StreamSizing.h"
#include "audio/core/system/SystemI.h"
#include "platform/ByteOrder.h"

#include "../ShellCommand.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

std::string run(const std::string& cmd) { return testshell::Run(cmd).out; }

// Files written by the tests land in the build directory under a common "sono_" prefix.
std::string fixture(const std::string& name) { return std::string(VOSSIK_BINARY_DIR) + "/sono_" + name; }

// ASSERT_TRUE returns from this function alone, which is why it is void; when the file cannot be
// opened the calling test still runs on and fails at its own open.
void writeFile(const std::string& path, const std::vector<uint8_t>& d)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(d.data(), 1, d.size(), f);
    std::fclose(f);
}

// A PCM WAV image written field by field.
std::vector<uint8_t> makeWav(int channels, int bits, int rate, uint32_t frames, uint16_t tag = 1, int blockAlign = -1,
                             bool withData = true, uint32_t statedData = 0xFFFFFFFFu)
{
    // The division drops a remainder: one channel of 12 bits gives one byte per frame, enough to
    // build the odd header that CorruptFiles wants refused.
    uint32_t frameBytes = uint32_t(channels * bits / 8);
    uint32_t dataBytes = frames * frameBytes;
    // Without data the image is the bare 44-byte header, although its last field still states a
    // size.
    std::vector<uint8_t> d(44 + (withData ? dataBytes : 0));
    std::memcpy(&d[0], "RIFF", 4);
    // A RIFF size leaves out the four-byte tag and the size field itself, hence the 8.
    vossik::StoreLE32(&d[4], uint32_t(d.size() - 8));
    std::memcpy(&d[8], "WAVEfmt ", 8);
    vossik::StoreLE32(&d[16], 16);
    vossik::StoreLE16(&d[20], tag);
    vossik::StoreLE16(&d[22], uint16_t(channels));
    vossik::StoreLE32(&d[24], uint32_t(rate));
    vossik::StoreLE32(&d[28], uint32_t(rate) * frameBytes);
    // A negative blockAlign stands for the natural frame size; another value is written as given,
    // so a test can state a block that does not match the format.
    vossik::StoreLE16(&d[32], uint16_t(blockAlign < 0 ? int(frameBytes) : blockAlign));
    vossik::StoreLE16(&d[34], uint16_t(bits));
    std::memcpy(&d[36], withData ? "data" : "junk", 4);
    // 0xFFFFFFFF means "state the true size"; another value lets the header claim more or less
    // than the image holds.
    vossik::StoreLE32(&d[40], statedData == 0xFFFFFFFFu ? dataBytes : statedData);
    // The bytes run 3, 10, 17 and so on. As 7 is odd, the pattern repeats only after 256 bytes, so
    // data read a few bytes off does not compare equal.
    for (uint32_t i = 0; withData && i < dataBytes; ++i)
        d[44 + i] = uint8_t(i * 7 + 3);
    return d;
}

// Gives each test its own system and checks for leaks: the byte count is taken before the system
// is created and compared after it is released. Some tests leave a sound open on purpose or by
// design of the check, so releasing the system has to free those as well.
class SonoSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytesBefore = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        // The tests call the internal interface, which validate obtains from the public system
        // pointer.
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        ASSERT_EQ(sys->init(32, 0, nullptr), RESULT_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(sys->release(), RESULT_OK);
        EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
    }
    // An unexpected result is recorded but does not stop the test, since ASSERT cannot be used in
    // a function that returns a value. The pointer starts as null, so callers that go on to use
    // the sound assert that it is not null.
    SoundI* open(const void* name, uint32_t mode, CreateSoundInfo* info = nullptr, Result expect = RESULT_OK)
    {
        SoundI* s = nullptr;
        EXPECT_EQ(si->createSound(name, mode, info, &s), expect);
        return s;
    }
    // A bare pointer carries no size, so the record supplies the length; 0x800 tells createSound
    // that the name argument is the image itself.
    SoundI* openMemory(const std::vector<uint8_t>& image, uint32_t mode = 0, Result expect = RESULT_OK)
    {
        CreateSoundInfo info;
        info.length = uint32_t(image.size());
        return open(image.data(), mode | 0x800, &info, expect);
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    uint32_t bytesBefore = 0;
};

// The seconds stay text because they are pasted into the sox command as they are, without a
// rounding step in between.
struct SoxCase {
    int channels;
    const char* encoding; // sox options
    int bits;
    int format;
    int rate;
    const char* seconds;
};

TEST_F(SonoSound, LengthsAndDataMatchSox)
{
    if (run("command -v sox").empty())
        GTEST_SKIP() << "sox is not installed";
    // The last row asks for 0.00003 s at 48 kHz, about 1.4 frames, to cover a file with next to no
    // data. Channels and format together differ in each row, which keeps the file names apart.
    const SoxCase cases[] = {
        {1, "-b 8", 8, 1, 22050, "0.31"},   {2, "-b 16", 16, 2, 44100, "0.2173"}, {6, "-b 24", 24, 3, 48000, "0.1111"},
        {2, "-b 32", 32, 4, 32000, "0.05"}, {1, "-e floating-point -b 32", 32, 5, 48000, "0.0777"},
        {6, "-b 16", 16, 2, 22050, "0.3001"}, {1, "-b 16", 16, 2, 48000, "0.00003"},
    };
    for (const SoxCase& c : cases) {
        std::string path = fixture("sox_" + std::to_string(c.channels) + "_" + std::to_string(c.format) + ".wav");
        // "wavpcm" makes sox write the plain PCM header also for 24-bit and six-channel files,
        // where it would otherwise write the extensible one.
        std::string gen = "sox -n -r " + std::to_string(c.rate) + " " + c.encoding + " -c " + std::to_string(c.channels) +
                          " -t wavpcm " + path + " synth " + c.seconds + " sine 440 2>/dev/null";
        ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
        // soxi -s prints samples per channel, the same count getLength gives for unit 2; unit 1 is
        // milliseconds and unit 4 bytes.
        uint32_t expected = uint32_t(std::stoul(run("soxi -s " + path)));
        SCOPED_TRACE(path);
        SoundI* s = open(path.c_str(), 0);
        ASSERT_NE(s, nullptr);
        uint32_t len;
        ASSERT_EQ(s->getLength(&len, 2), RESULT_OK);
        EXPECT_EQ(len, expected);
        ASSERT_EQ(s->getLength(&len, 1), RESULT_OK);
        // The product is taken in 64 bits, since a count above 4,294,967 times 1000 no longer fits
        // in 32; the division then rounds down.
        EXPECT_EQ(len, uint32_t(uint64_t(expected) * 1000 / uint32_t(c.rate)));
        ASSERT_EQ(s->getLength(&len, 4), RESULT_OK);
        EXPECT_EQ(len, expected * uint32_t(c.bits / 8 * c.channels));
        int type, format, channels, bits;
        s->getFormat(&type, &format, &channels, &bits);
        EXPECT_EQ(type, 20);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bits, c.bits);
        std::string base = path.substr(path.rfind('/') + 1);
        char name[256];
        s->getName(name, sizeof name);
        EXPECT_EQ(std::string(name), base);
        if (c.bits == 16) {
            std::string raw = run("sox " + path + " -t raw -");
            ASSERT_EQ(raw.size(), size_t(len));
            void *p1, *p2;
            uint32_t l1, l2;
            ASSERT_EQ(s->lock(0, len, &p1, &p2, &l1, &l2), RESULT_OK);
            // A lock from offset 0 over the full length must come back in one piece, as the
            // comparison below reads len bytes from p1 alone.
            ASSERT_EQ(l1, len);
            EXPECT_EQ(0, std::memcmp(p1, raw.data(), len));
            s->unlock(p1, p2, l1, l2);
        }
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

TEST_F(SonoSound, OpenRules)
{
    CreateSoundInfo bad;
    bad.size = 120;
    // The file does not exist either, yet the answer is the parameter error: the record's size
    // field is checked before the name is looked up.
    open("x.wav", 0, &bad, ERR_INVALID_PARAM);
    open("/no/such/file.wav", 0, nullptr, ERR_FILE_NOTFOUND);
    open("HTTP://127.0.0.1:1/a", 0, nullptr, Result(52)); // the net file: nobody listens on that port
    open(nullptr, 0, nullptr, ERR_INVALID_PARAM);
    SoundI* none = nullptr;
    EXPECT_EQ(si->createSound("/no/such/file.wav", 0x80, nullptr, &none), ERR_FILE_NOTFOUND);
    EXPECT_EQ(si->createSound("a.wav", 0x10000, &bad, &none), ERR_INVALID_PARAM); // the record is checked at once

    std::vector<uint8_t> wav = makeWav(2, 16, 44100, 1000);
    CreateSoundInfo info;
    info.length = uint32_t(wav.size());
    info.suggestedSoundType = 13; // only the MPEG decoder and the tag reader are asked
    // The image is the same valid WAV that opens below with 20 as the suggested type, so it is the
    // suggestion that shuts the WAV reader out.
    open(wav.data(), 0x800, &info, ERR_FORMAT);
    info.suggestedSoundType = 20;
    SoundI* s = open(wav.data(), 0x800, &info);
    ASSERT_NE(s, nullptr);
    char name[16];
    s->getName(name, sizeof name);
    EXPECT_STREQ(name, "(null)"); // memory images have no file name
    s->release();

    // Raw mode: only the raw reader, with the record's format.
    CreateSoundInfo raw;
    raw.length = uint32_t(wav.size());
    raw.numChannels = 2;
    raw.format = FORMAT_PCM16;
    raw.defaultFrequency = 8000;
    s = open(wav.data(), 0x800 | 0x1000, &raw);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 16);
    // Raw mode does not skip the header: the image is 44 + 4000 = 4044 bytes, which gives 1011
    // frames, the first 11 of them made of header bytes.
    EXPECT_EQ(s->length, uint32_t(wav.size() / 4));
    s->release();
    raw.format = FORMAT_IMAADPCM; // not PCM
    open(wav.data(), 0x800 | 0x1000, &raw, ERR_FORMAT);

    std::vector<uint8_t> junk(300, 0x11);
    openMemory(junk, 0, ERR_FORMAT); // no codec takes it
}

// Two codecs that fail to open in different ways: an end-of-file error lets the probe try the next
// codec, while a bad-file error ends it.
Result failWith19(CodecState*, uint32_t, CreateSoundInfo*) { return ERR_FILE_BAD; }
Result failWith22(CodecState*, uint32_t, CreateSoundInfo*) { return ERR_FILE_EOF; }
int gTitleCalls = 0;
// Hands over a title and then declines the file, so the probe moves on to the WAV reader and the
// finished sound must still carry the tag. The length passed is 12, without the terminator.
Result titleReader(CodecState* s, uint32_t, CreateSoundInfo*)
{
    ++gTitleCalls;
    const char title[] = "Forest Theme";
    s->metadata(s, 2, const_cast<char*>("TITLE"), const_cast<char*>(title), uint32_t(sizeof title - 1), 3, 0);
    return ERR_FORMAT;
}

TEST_F(SonoSound, ProbeOrderErrorsAndTagNames)
{
    std::vector<uint8_t> wav = makeWav(1, 16, 22050, 100);
    PluginFactory* f = si->pluginFactory();
    CodecDescription eof;
    eof.name = "eof";
    eof.open = failWith22;
    eof.soundType = 500;
    f->registerCodec(&eof, nullptr, 50); // 22 moves on
    SoundI* s = openMemory(wav);
    ASSERT_NE(s, nullptr);
    s->release();

    CodecDescription tags;
    tags.name = "tags";
    tags.open = titleReader;
    tags.soundType = 1000;
    f->registerCodec(&tags, nullptr, 60);
    // Opened from disk this time, so the sound has a file name too, and the check shows that a
    // title tag is preferred to it.
    std::string path = fixture("titled.wav");
    writeFile(path, wav);
    s = open(path.c_str(), 0);
    ASSERT_NE(s, nullptr);
    char name[64];
    s->getName(name, sizeof name);
    EXPECT_STREQ(name, "Forest Theme");
    int total = 0;
    s->getNumTags(&total, nullptr);
    EXPECT_EQ(total, 1);
    s->release();

    CodecDescription broken;
    broken.name = "broken";
    broken.open = failWith19;
    broken.soundType = 501;
    f->registerCodec(&broken, nullptr, 70); // any other error ends the probe
    // The same image opened before, so the error proves that a codec registered at 70 is asked
    // ahead of the built-in WAV reader.
    openMemory(wav, 0, ERR_FILE_BAD);
}

// Forty codecs after the built-in ones, registered out of priority order: a probe of junk tries
// each once, in priority order, past the first thirty-two registered, and the last one's error
// ends the probe with that error.
std::vector<int> gProbed;
// Notes its own type and declines. 639 is 600 plus the last rank, 39, so the error that ends the
// probe comes after the other 39 have been asked.
Result recordProbe(CodecState* s, uint32_t, CreateSoundInfo*)
{
    const int type = Codec::fromState(s)->description.soundType;
    gProbed.push_back(type);
    return type == 639 ? ERR_FILE_BAD : ERR_FORMAT;
}

TEST_F(SonoSound, ProbeTriesEveryRegisteredCodecInPriorityOrder)
{
    PluginFactory* f = si->pluginFactory();
    int builtIn = 0;
    f->getNumCodecs(&builtIn);
    std::vector<CodecDescription> extra(40);
    for (int k = 0; k < 40; ++k) {
        // 7 and 40 share no factor, so the ranks 0, 7, 14, 21, 28, 35, 2 and so on hit each value
        // from 0 to 39 once.
        const int rank = (k * 7) % 40; // every rank once, out of order
        extra[size_t(k)].name = "probe";
        extra[size_t(k)].open = recordProbe;
        extra[size_t(k)].soundType = 600 + rank;
        ASSERT_EQ(f->registerCodec(&extra[size_t(k)], nullptr, 5000 + uint32_t(rank)), RESULT_OK);
    }
    CodecDescription* listed[8];
    // The array has room for 8 entries, yet the call returns the full count; the result is how
    // many there are, not how many were written.
    EXPECT_EQ(f->codecsInOrder(listed, 8), builtIn + 40);
    std::vector<uint8_t> junk(300, 0x11);
    gProbed.clear();
    openMemory(junk, 0, ERR_FILE_BAD);
    // Built-in codecs do not write to gProbed, so exactly the forty registered here are expected.
    ASSERT_EQ(gProbed.size(), 40u);
    for (int rank = 0; rank < 40; ++rank)
        EXPECT_EQ(gProbed[size_t(rank)], 600 + rank);
}

TEST(SonoSoundFormat, SamplesAndBytesBothWays)
{
    struct Row {
        int format, channels;
        uint32_t samples, bytes, backSamples;
    };
    // Bytes are rounded up to whole blocks, so the way back can give more samples than went in.
    // Format 6 packs 28 samples of a channel into 16 bytes: 15 samples take one block, which reads
    // back as 28. Format 7 packs 64 into 36: 65 samples take two blocks, 72 bytes, and read back
    // as 128. Formats 9 to 11 count bytes as samples, and format 0 gives zero both ways.
    const Row rows[] = {
        {0, 2, 100, 0, 0},        {1, 2, 100, 200, 100},   {2, 2, 100, 400, 100},   {3, 1, 7, 21, 7},
        {4, 6, 10, 240, 10},      {5, 2, 3, 24, 3},        {6, 1, 15, 16, 28},      {6, 2, 14, 16, 14},
        {7, 1, 65, 72, 128},      {7, 2, 64, 72, 64},      {8, 1, 29, 32, 56},      {9, 2, 1000, 1000, 1000},
        {10, 1, 77, 77, 77},      {11, 6, 5, 5, 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.format);
        EXPECT_EQ(samplesToBytes(r.samples, r.channels, r.format), r.bytes);
        EXPECT_EQ(bytesToSamples(r.bytes, r.channels, r.format), r.backSamples);
    }
    // Zero channels must give 0 samples instead of a division by zero.
    EXPECT_EQ(bytesToSamples(1000, 0, 2), 0u);
    // 0x7FFFFFFF * 8 is 0x3FFFFFFF8, of which the low word 0xFFFFFFF8 is returned.
    EXPECT_EQ(samplesToBytes(0x7FFFFFFF, 2, 4), uint32_t(uint64_t(0x7FFFFFFF) * 8)); // 64-bit product, low word
}

TEST_F(SonoSound, UserSoundsTakeTheirLengthFromTheRecord)
{
    CreateSoundInfo info;
    info.length = 10000;
    info.numChannels = 1;
    info.format = FORMAT_PCM16;
    info.defaultFrequency = 8000;
    // With 0x400 a null name is allowed, because the record describes the sound: 10000 bytes of
    // 16-bit mono make 5000 samples.
    SoundI* s = open(nullptr, 0x400 | 0x2000, &info);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 19);
    EXPECT_EQ(s->length, 5000u);

    // Lock wraps at the end; more than the whole sample is refused.
    void *p1, *p2;
    uint32_t l1, l2;
    // The sample holds 10000 bytes, so 1000 from 9500 split into 500 up to the end and 500 from
    // the start.
    ASSERT_EQ(s->lock(9500, 1000, &p1, &p2, &l1, &l2), RESULT_OK);
    auto* ss = static_cast<SampleSoftware*>(s);
    EXPECT_EQ(p1, ss->pcm + 9500);
    EXPECT_EQ(l1, 500u);
    EXPECT_EQ(p2, ss->pcm);
    EXPECT_EQ(l2, 500u);
    EXPECT_EQ(s->unlock(p1, p2, l1, l2), RESULT_OK);
    EXPECT_EQ(s->lock(0, 20000, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
    EXPECT_EQ(s->lock(0, 10, nullptr, &p2, &l1, &l2), ERR_INVALID_PARAM);
    s->release();

    info.numChannels = 0;
    open(nullptr, 0x400, &info, ERR_INVALID_PARAM);
    info.numChannels = 7;
    info.format = FORMAT_PCM16;
    open(nullptr, 0x400, &info, ERR_TOOMANYCHANNELS); // above the 6 input channels
}

TEST_F(SonoSound, PropertyEdges)
{
    std::vector<uint8_t> wav = makeWav(1, 16, 44100, 1000);
    SoundI* s = openMemory(wav);
    ASSERT_NE(s, nullptr);
    // Out-of-range values are pulled to the nearest limit rather than refused: volume 1.5 to 1,
    // pan -2 to -1, priority 300 to 256.
    s->setDefaults(22050, 1.5f, -2.0f, 300);
    float fr, vol, pan;
    int prio;
    s->getDefaults(&fr, &vol, &pan, &prio);
    EXPECT_EQ(fr, 22050.0f);
    EXPECT_EQ(vol, 1.0f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(prio, 256);
    // Negative variations become 0, and the valid 0.5 between them is still taken.
    s->setVariations(-1, 0.5f, -1);
    s->getVariations(&fr, &vol, &pan);
    EXPECT_EQ(fr, 0.0f);
    EXPECT_EQ(vol, 0.5f);
    EXPECT_EQ(pan, 0.0f);
    // A maximum below the minimum is refused as a whole, leaving the distances at 1 and 10000.
    EXPECT_EQ(s->set3DMinMaxDistance(5, 1), ERR_INVALID_PARAM);
    float mn, mx;
    s->get3DMinMaxDistance(&mn, &mx);
    EXPECT_EQ(mn, 1.0f);
    EXPECT_EQ(mx, 10000.0f);
    s->set3DConeSettings(400, -5, 2);
    float a, b, c;
    s->get3DConeSettings(&a, &b, &c);
    EXPECT_EQ(a, 360.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 1.0f);

    // The loop end is inclusive, so the last of 1000 samples is 999. That is also why the checks
    // below refuse a loop whose start equals its end.
    EXPECT_EQ(s->setLoopPoints(100, 2, 0, 2), RESULT_OK); // end 0: the last sample
    uint32_t ls, le;
    s->getLoopPoints(&ls, 2, &le, 2);
    EXPECT_EQ(ls, 100u);
    EXPECT_EQ(le, 999u);
    EXPECT_EQ(s->setLoopPoints(200, 2, 200, 2), ERR_INVALID_PARAM);
    EXPECT_EQ(s->setLoopPoints(0, 8, 10, 2), ERR_FORMAT);
    EXPECT_EQ(s->setLoopCount(-2), ERR_INVALID_PARAM);
    EXPECT_EQ(s->setLoopCount(-1), RESULT_OK);

    // When conflicting bits of one group are set together, a single one survives; in the three
    // cases here it is the lowest.
    s->setMode(2 | 4);
    uint32_t m;
    s->getMode(&m);
    EXPECT_EQ(m & 7, 2u);
    s->setMode(8 | 0x10);
    s->getMode(&m);
    EXPECT_EQ(m & 0x18, 8u);
    s->setMode(0x200000 | 0x4000000);
    s->getMode(&m);
    EXPECT_EQ(m & 0x4300000, 0x200000u);

    // The field is written directly to reach a state without a rate, where a conversion to
    // milliseconds would divide by zero.
    s->defaultFrequency = 0;
    uint32_t ms;
    s->getLength(&ms, 1);
    EXPECT_EQ(ms, 0xFFFFFFFFu); // no rate: no time
    s->defaultFrequency = 44100;

    char longName[300];
    // Filled with 'x' beforehand, so that a terminator missing from the result would show as a
    // long string.
    std::memset(longName, 'x', sizeof longName);
    s->getName(longName, 300);
    EXPECT_STREQ(longName, "(null)");

    // Sync points sort by offset and renumber.
    SyncPoint *p300, *p100, *p200;
    // The points go in as 300, 100, 200, so neither the order of adding nor its reverse passes the
    // sorted check below.
    ASSERT_EQ(s->addSyncPoint(300, 2, "c", &p300), RESULT_OK);
    ASSERT_EQ(s->addSyncPoint(100, 2, "a", &p100), RESULT_OK);
    ASSERT_EQ(s->addSyncPoint(200, 2, std::string(300, 'n').c_str(), &p200), RESULT_OK);
    EXPECT_EQ(s->addSyncPoint(5, 8, "bad", nullptr), ERR_INVALID_PARAM);
    SyncPoint* sp;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s->getSyncPoint(i, &sp), RESULT_OK);
        EXPECT_EQ(sp->offset, uint32_t(100 * (i + 1)));
        EXPECT_EQ(sp->index, i);
    }
    EXPECT_EQ(std::strlen(p200->name), 255u); // long names keep their terminator
    uint32_t off;
    char spName[8];
    EXPECT_EQ(s->getSyncPointInfo(p300, spName, sizeof spName, &off, 4), RESULT_OK);
    EXPECT_STREQ(spName, "c");
    // Asked for in bytes: sample 300 of a 16-bit mono sound is at 600.
    EXPECT_EQ(off, 600u);
    EXPECT_EQ(s->deleteSyncPoint(p100), RESULT_OK);
    // Deleting the first point moves the other two down, so an index kept from before a delete no
    // longer fits; the pointers stay usable.
    EXPECT_EQ(p200->index, 0);
    EXPECT_EQ(p300->index, 1);
    EXPECT_EQ(s->getSyncPoint(2, &sp), ERR_INVALID_PARAM);

    Sound* handle = s->handle();
    // From here on s must not be used; later calls go through the handle, which has to notice that
    // its sound is gone.
    EXPECT_EQ(handle->release(), RESULT_OK);
    EXPECT_EQ(handle->release(), ERR_INVALID_HANDLE); // nothing freed is read
    uint32_t len;
    EXPECT_EQ(handle->getLength(&len, 2), ERR_INVALID_HANDLE);
}

// The sync points are checked after every add and delete in the asserting build; here each kind of
// break is made by hand and named, and the list mended passes again.
TEST_F(SonoSound, CheckSyncPointsNamesABrokenList)
{
    std::vector<uint8_t> wav = makeWav(1, 16, 44100, 1000);
    SoundI* s = openMemory(wav);
    ASSERT_NE(s, nullptr);
    const char* why = nullptr;
    EXPECT_TRUE(s->checkSyncPoints(&why)) << why; // none yet
    SyncPoint *a, *b, *c;
    ASSERT_EQ(s->addSyncPoint(300, 2, "c", &c), RESULT_OK);
    ASSERT_EQ(s->addSyncPoint(100, 2, "a", &a), RESULT_OK);
    ASSERT_EQ(s->addSyncPoint(200, 2, "b", &b), RESULT_OK);
    ASSERT_TRUE(s->checkSyncPoints(&why)) << why;

    // Each break is undone before the next, so the message checked always belongs to the one fault
    // in the list.
    LinkedListNode* before = b->prev;
    b->prev = b;
    EXPECT_FALSE(s->checkSyncPoints(&why));
    EXPECT_STREQ(why, "the sync points' links disagree or their offsets are out of order");
    b->prev = before;

    b->priority = 400; // the sort key above the next point's
    EXPECT_FALSE(s->checkSyncPoints(&why));
    EXPECT_STREQ(why, "the sync points' links disagree or their offsets are out of order");
    b->priority = 200;

    // 250 still lies between the neighbours at 100 and 300, so the order is intact and only the
    // mismatch with the sort key of 200 can be reported.
    b->offset = 250; // the offset no longer its key
    EXPECT_FALSE(s->checkSyncPoints(&why));
    EXPECT_STREQ(why, "a sync point of another sound, or whose offset is not its sort key");
    b->offset = 200;

    ++s->numSyncPoints;
    EXPECT_FALSE(s->checkSyncPoints(&why));
    EXPECT_STREQ(why, "the sync points' count or tail sentinel is wrong");
    --s->numSyncPoints;

    EXPECT_TRUE(s->checkSyncPoints(&why)) << why;
    ASSERT_EQ(s->deleteSyncPoint(b), RESULT_OK);
    EXPECT_TRUE(s->checkSyncPoints(&why)) << why;
}

TEST_F(SonoSound, ReadDataInPiecesEqualsTheFile)
{
    std::vector<uint8_t> wav = makeWav(2, 16, 44100, 20000); // 80,000 bytes: several 16 KB pieces
    SoundI* s = openMemory(wav, 0x2000);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> got(80000);
    uint32_t n = 0;
    ASSERT_EQ(s->readData(got.data(), 80000, &n), RESULT_OK);
    EXPECT_EQ(n, 80000u);
    EXPECT_EQ(0, std::memcmp(got.data(), wav.data() + 44, 80000));
    // Reading at the end gives the end-of-file result and zero bytes, while the read that stopped
    // exactly at the end still returned RESULT_OK.
    EXPECT_EQ(s->readData(got.data(), 100, &n), ERR_FILE_EOF);
    EXPECT_EQ(n, 0u);
    // Seeking counts in frames: 10 of the 20000 remain, at 4 bytes each. A short read returns the
    // end-of-file result together with its 40 bytes, so callers must look at the count as well.
    ASSERT_EQ(s->seekData(19990), RESULT_OK);
    EXPECT_EQ(s->readData(got.data(), 100, &n), ERR_FILE_EOF);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(0, std::memcmp(got.data(), wav.data() + 44 + 79960, 40));
    s->release();
}

TEST_F(SonoSound, LoopEndFrames)
{
    std::vector<uint8_t> wav = makeWav(2, 16, 44100, 100);
    SoundI* s = openMemory(wav);
    ASSERT_NE(s, nullptr);
    auto* ss = static_cast<SampleSoftware*>(s);
    auto sample = [&](int i) { return reinterpret_cast<int16_t*>(ss->pcm)[i]; };
    // Frame 49 is the last one in the loop, so the frames borrowed for its end start at frame 50:
    // byte 200, or 16-bit value 100.
    ASSERT_EQ(s->setLoopPoints(10, 2, 49, 2), RESULT_OK);
    // Four stereo frames of 16 bytes are kept while no loop has touched them, to compare with once
    // the loop is switched off again.
    std::vector<int16_t> behind(8);
    std::memcpy(behind.data(), ss->pcm + 200, 16);
    ASSERT_EQ(s->setMode(4), RESULT_OK); // bidirectional: a mirror behind the loop end
    // The mirror runs backwards frame by frame but keeps the channels in place: frame 50 repeats
    // 49, frame 51 repeats 48, down to 46 for frame 53.
    for (int f = 0; f < 4; ++f)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(sample(100 + f * 2 + c), sample(100 - (f + 1) * 2 + c)) << f << c;
    ASSERT_EQ(s->setMode(1), RESULT_OK); // loop off puts the bytes back
    EXPECT_EQ(0, std::memcmp(ss->pcm + 200, behind.data(), 16));
    ASSERT_EQ(s->setMode(2), RESULT_OK); // normal: the loop start follows the end
    // Byte 40 is frame 10, the loop start, at 4 bytes per frame.
    EXPECT_EQ(0, std::memcmp(ss->pcm + 200, ss->pcm + 40, 16));
    s->release();
}

TEST(SonoMetadata, UniqueTagsAndUpdatedOnce)
{
    Metadata* m;
    ASSERT_EQ(Metadata::create(&m), RESULT_OK);
    m->addTag(4, "TITLE", "one", 3, 3, true);
    m->addTag(4, "TITLE", "two", 3, 3, true); // updates in place
    m->addTag(4, "ARTIST", "x", 1, 3, false);
    m->addTag(4, "ARTIST", "x", 1, 3, false); // not unique: a second tag
    int total, updated;
    // Three tags and not four, since the second TITLE replaced the first; none has been read yet,
    // so all three count as updated.
    m->getNumTags(&total, &updated);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(updated, 3);
    TagRecord t;
    ASSERT_EQ(m->getTag("TITLE", 0, &t), RESULT_OK);
    EXPECT_STREQ(static_cast<const char*>(t.data), "two");
    EXPECT_EQ(t.dataLength, 4u); // text keeps its terminator
    // Without a name, index -1 asks for the next tag not read since it was last updated. TITLE was
    // read by name just before, so the two ARTIST tags remain, and after them comes result 78.
    EXPECT_EQ(m->getTag(nullptr, -1, &t), RESULT_OK);
    EXPECT_STREQ(t.name, "ARTIST");
    EXPECT_EQ(m->getTag(nullptr, -1, &t), RESULT_OK);
    EXPECT_EQ(m->getTag(nullptr, -1, &t), Result(78));
    // Replacing the text marks TITLE as updated again, so it turns up once more.
    m->addTag(4, "TITLE", "three", 5, 3, true);
    EXPECT_EQ(m->getTag(nullptr, -1, &t), RESULT_OK);
    EXPECT_STREQ(static_cast<const char*>(t.data), "three");
    EXPECT_EQ(m->getTag(nullptr, -1, &t), Result(78));
    EXPECT_EQ(m->getTag(nullptr, 5, &t), Result(78));
    m->releaseAll();
}

// These catch what the codec's seek callback receives, so the test can check the converted
// position and unit.
uint32_t gSeekPos = 0, gSeekUnit = 0;
Result msSeek(CodecState*, int, uint32_t pos, uint32_t unit)
{
    gSeekPos = pos;
    gSeekUnit = unit;
    return RESULT_OK;
}

TEST(SonoCodec, SeekConvertsToTheCodecsUnit)
{
    PluginFactory* f;
    ASSERT_EQ(PluginFactory::create(&f), RESULT_OK);
    CodecDescription d;
    d.timeUnits = 1;
    d.setPosition = msSeek;
    Codec* c;
    ASSERT_EQ(f->createCodec(&d, &c), RESULT_OK);
    CodecWaveFormat wf{};
    wf.frequency = 44100;
    wf.channels = 2;
    wf.format = FORMAT_PCM16;
    c->state.waveFormat = &wf;
    // The codec works in milliseconds alone, so 44100 samples at 44100 Hz have to reach the
    // callback as 1000 in unit 1.
    EXPECT_EQ(c->setPosition(0, 44100, 2), RESULT_OK);
    EXPECT_EQ(gSeekPos, 1000u);
    EXPECT_EQ(gSeekUnit, 1u);
    // The codec carries its own description, and it is this one that setPosition consults, not d;
    // without a callback the seek is unsupported.
    c->description.setPosition = nullptr;
    EXPECT_EQ(c->setPosition(0, 10, 2), ERR_UNSUPPORTED);
    // The format lives on the test's stack, so the codec's pointer to it is cleared before the
    // codec is released.
    c->state.waveFormat = nullptr;
    c->release();
    f->release();
}

TEST_F(SonoSound, ALoadLeavesNothingOfTheBlocksFormerContents)
{
    // A loaded sample's block is not cleared before the load writes it. Whatever the load does
    // not write must read as zero all the same: the frames on either side, what the loop end
    // borrowed, and the data a load stopped short of. Blocks of the size are dirtied first so
    // that a byte left unwritten shows.
    const uint32_t k = SampleSoftware::kLoopFrames * 4;
    // All sixteen blocks are held together before the first is freed; freeing each at once could
    // hand back the same block every time. The returned pointers are for comparing addresses and
    // must not be read through.
    const auto dirtyBlocks = [](uint32_t bytes) {
        std::vector<void*> blocks;
        for (int i = 0; i < 16; ++i) {
            blocks.push_back(SONO_ALLOC(bytes));
            std::memset(blocks.back(), 0xA5, bytes);
        }
        for (void* b : blocks)
            SONO_FREE(b);
        return blocks;
    };
    const auto zero = [](const uint8_t* from, const uint8_t* to) {
        return std::all_of(from, to, [](uint8_t b) { return b == 0; });
    };
    struct CASE {
        const char* name;
        uint32_t mode;
        uint32_t held; // data bytes the file holds of the 4000 its header states
    };
    // A cut inside a frame drops the partial one: 2001 bytes held leave 2000, and 1503 leave 1500.
    const CASE cases[] = {{"whole, no loop", 0x1, 4000},
                          {"whole, looping", 0x2, 4000},
                          {"cut mid-frame, looping", 0x2, 2001},
                          {"cut mid-frame, looping both ways", 0x4, 1503}};
    int reused = 0; // loads whose block was a dirtied one: the heap decides, so only recorded
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = makeWav(2, 16, 8000, 1000);
        image.resize(44 + c.held);
        // The size must match what the load will ask for, data plus k on both sides plus 16, or
        // the heap has little reason to reuse a dirtied block.
        const std::vector<void*> dirty = dirtyBlocks(c.held / 4 * 4 + 2 * k + 16);
        SoundI* s = openMemory(image, c.mode);
        ASSERT_NE(s, nullptr);
        auto* sample = static_cast<SampleSoftware*>(s);
        reused += std::find(dirty.begin(), dirty.end(), sample->dataBlock) != dirty.end();
        const uint32_t bytes = sample->bufferBytes;
        EXPECT_EQ(bytes, c.held / 4 * 4);
        const uint8_t* pcm = sample->pcm;
        const uint8_t* end = sample->dataBlock + bytes + 2 * k + 16;
        if (c.mode == 0x2) { // the frames behind the loop end borrow the loop's first ones
            EXPECT_EQ(0, std::memcmp(pcm + bytes, pcm, k));
        }
        EXPECT_EQ(sample->savedAt != nullptr, c.mode != 0x1);
        // Puts back what the loop end had overwritten, so the frames behind the data can be
        // checked for zeros; the check of the borrowed frames therefore has to come first.
        sample->restoreLoopPointData();
        EXPECT_TRUE(zero(sample->dataBlock, pcm));
        EXPECT_EQ(0, std::memcmp(pcm, image.data() + 44, bytes));
        EXPECT_TRUE(zero(pcm + bytes, end));
        s->release();
    }
    RecordProperty("dirtied_blocks_reused", reused);

    // A load that wrote 10 bytes over dirt: the rest reads as zero, and the looping
    // sample's end borrows its first frames again from the cleared data.
    const std::vector<void*> dirty = dirtyBlocks(400 + 2 * k + 16);
    CodecWaveFormat wf{};
    wf.format = FORMAT_PCM16;
    wf.channels = 2;
    wf.frequency = 8000;
    wf.lengthPcm = 100;
    SampleSoftware* sample = nullptr;
    // 100 frames of 4 bytes give the 400 data bytes used below.
    ASSERT_EQ(si->createSample(0x2, &wf, &sample, false), RESULT_OK);
    std::memset(sample->pcm, 0xA5, 400); // dirt where the data goes, whichever block came
    std::memset(sample->pcm, 7, 10);
    sample->clearDataFrom(10);
    EXPECT_TRUE(std::all_of(sample->pcm, sample->pcm + 10, [](uint8_t b) { return b == 7; }));
    // The frames behind the end must equal the start as it is now, ten sevens and then zeros, not
    // as it was before the clearing.
    EXPECT_EQ(0, std::memcmp(sample->pcm + 400, sample->pcm, k));
    sample->restoreLoopPointData();
    EXPECT_TRUE(zero(sample->dataBlock, sample->pcm));
    EXPECT_TRUE(zero(sample->pcm + 10, sample->dataBlock + 400 + 2 * k + 16));
    sample->release(true);
}

TEST_F(SonoSound, CorruptFiles)
{
    // A data chunk that claims more than the file holds: a sample of what was read.
    std::vector<uint8_t> truncated = makeWav(1, 16, 8000, 1000, 1, -1, true, 4000);
    SoundI* s = openMemory(truncated);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length, 1000u);
    uint32_t start, end;
    s->getLoopPoints(&start, 2, &end, 2);
    EXPECT_EQ(end, 999u); // the loop ends with what was read
    void *p1, *p2;
    uint32_t l1, l2;
    ASSERT_EQ(s->lock(0, 2000, &p1, &p2, &l1, &l2), RESULT_OK);
    EXPECT_EQ(0, std::memcmp(p1, truncated.data() + 44, 2000));
    s->unlock(p1, p2, l1, l2);
    s->release();

    openMemory(makeWav(1, 16, 8000, 10, 1, -1, false), 0, ERR_FORMAT); // no "data"
    openMemory(makeWav(1, 16, 8000, 10, 2), 0, ERR_FORMAT);            // not PCM
    openMemory(makeWav(1, 12, 8000, 10), 0, ERR_FORMAT);
    openMemory(makeWav(0, 16, 8000, 10), 0, ERR_FORMAT);
    std::vector<uint8_t> header(makeWav(1, 16, 8000, 10));
    // Thirty bytes end inside the format chunk, whose fields run from byte 20 to 36.
    header.resize(30);
    openMemory(header, 0, ERR_FORMAT);

    std::vector<uint8_t> wide = makeWav(1, 16, 8000, 100, 1, 20000);
    openMemory(wide, 0, ERR_FORMAT); // no whole block fits a read piece: the header is damaged
    // With 0x2000 the open does not read the data, so the oversized block is found only by the
    // first readData.
    s = openMemory(wide, 0x2000);
    ASSERT_NE(s, nullptr);
    uint8_t buf[64];
    uint32_t n;
    EXPECT_EQ(s->readData(buf, sizeof buf, &n), ERR_FORMAT);
    s->release();
}

} // namespace

namespace {

TEST(SonoStreamSizing, BlocksReachTwoFiftySixAndBuffersHoldTwo)
{
    struct Row {
        uint32_t codecBlock, decode, ms;
        float freq;
        uint32_t length;
        bool software, subsounds;
        uint32_t block, buffer;
    };
    // Decode size 100 is tripled to 300, the first multiple to reach 256, just as 17 takes 16
    // steps to 272. At 44100 Hz, 400 ms are 17640 samples, rounded down to 15 blocks of 1152, or
    // 17280. A software sound of 10000 samples gets a buffer of its own length, unless it has
    // subsounds.
    const Row rows[] = {
        {0, 100, 400, 44100, 0xFFFFFFFFu, false, false, 300, 600},     // 100 -> 300, at least two blocks
        {1152, 0, 400, 44100, 0xFFFFFFFFu, false, false, 1152, 17280}, // the codec's block, 400 ms of them
        {0, 0, 400, 48000, 0xFFFFFFFFu, false, false, 19200, 38400},
        {4096, 16384, 400, 44100, 10000, true, false, 4096, 10000},    // fits whole
        {4096, 16384, 400, 44100, 10000, true, true, 4096, 16384},     // subsounds: no
        {17, 0, 0, 44100, 0xFFFFFFFFu, false, false, 272, 544},
    };
    for (const Row& r : rows) {
        SONO::StreamBufferSize s = SONO::streamBufferSize(r.codecBlock, r.decode, r.ms, r.freq, r.length, r.software, r.subsounds);
        EXPECT_EQ(s.block, r.block) << r.codecBlock << " " << r.decode;
        EXPECT_EQ(s.buffer, r.buffer) << r.codecBlock << " " << r.decode;
    }
}

} // namespace

namespace {

TEST_F(SonoSound, SubsoundAndSentenceMisuse)
{
    CreateSoundInfo info;
    info.length = 2000;
    info.numChannels = 1;
    info.format = FORMAT_PCM16;
    info.defaultFrequency = 8000;
    // Each of the 16-bit sounds is 2000 bytes of mono, so 1000 samples; the lengths checked below
    // are multiples of that.
    SoundI* parentSound = open(nullptr, 0x400 | 0x2000, &info);
    SoundI* a = open(nullptr, 0x400 | 0x2000, &info);
    SoundI* b = open(nullptr, 0x400 | 0x2000, &info);
    info.format = FORMAT_PCM8;
    SoundI* other = open(nullptr, 0x400 | 0x2000, &info);
    ASSERT_TRUE(parentSound && a && b && other);
    ASSERT_EQ(parentSound->setNumSubSounds(3), RESULT_OK);
    EXPECT_EQ(parentSound->setSubSound(3, a), ERR_INVALID_PARAM);
    ASSERT_EQ(parentSound->setSubSound(0, a), RESULT_OK);
    EXPECT_EQ(parentSound->setSubSound(1, a), Result(74)); // already has a parent
    const int order[] = {0, 1, 0};
    ASSERT_EQ(parentSound->setSubSoundSentence(order, 3), RESULT_OK);
    uint32_t entries, len;
    // Unit 0x80000 counts the entries of the sentence, not samples.
    parentSound->getLength(&entries, 0x80000);
    EXPECT_EQ(entries, 3u);
    parentSound->getLength(&len, 2);
    EXPECT_EQ(len, 2000u); // a twice, the empty slot counts 0
    EXPECT_EQ(parentSound->setSubSound(1, other), ERR_FORMAT);
    // Slot 1 is tried again and again with one property of b changed by hand; a refused call must
    // leave the slot empty and b without a parent, or the final attempt would fail.
    b->mode |= 0x200;
    EXPECT_EQ(parentSound->setSubSound(1, b), Result(76));
    b->mode &= ~(0x200u | 0x40u);
    EXPECT_EQ(parentSound->setSubSound(1, b), Result(51));
    b->mode |= 0x40;
    ASSERT_EQ(parentSound->setSubSound(1, b), RESULT_OK);
    parentSound->getLength(&len, 2);
    // The sentence was not set again: filling slot 1 is enough to raise the length to three
    // entries of 1000.
    EXPECT_EQ(len, 3000u);
    parentSound->sharedSubsoundObject = true;
    // While the flag is set even emptying a slot is refused.
    EXPECT_EQ(parentSound->setSubSound(2, nullptr), Result(75));
    parentSound->sharedSubsoundObject = false;
    const int bad[] = {0, 5};
    EXPECT_EQ(parentSound->setSubSoundSentence(bad, 2), ERR_INVALID_PARAM);
    EXPECT_EQ(parentSound->setSubSoundSentence(order, 0), ERR_INVALID_PARAM);
    EXPECT_EQ(other->setSubSoundSentence(nullptr, 1), ERR_INVALID_PARAM); // no subsounds
    SoundI* sub;
    EXPECT_EQ(parentSound->getSubSound(1, &sub), RESULT_OK);
    EXPECT_EQ(sub, b);
    EXPECT_EQ(parentSound->release(), RESULT_OK); // releases a and b with it
    // This one was never accepted as a subsound, so the parent does not release it.
    other->release();
}

} // namespace

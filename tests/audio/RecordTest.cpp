// Recording through a fake device: what reaches the sound, how much is taken per update
// with and without a rate converter, and the end of a recording.
#include "SonoScene.h"

#include "audio/core/sounds/Sample.h"
#include "audio/dsp/DSPResampler.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"

#include <cstdio>

using namespace SONO;
using namespace sonotest;

namespace {

// The device: a ring of bytes and the position it has written up to.
struct Device {
    // Static because the output calls these hooks through plain function pointers and passes
    // nothing that could lead back to a test's own device. The state therefore outlives a test,
    // and a test must fill the ring before its first update: lock divides by the ring's size.
    static std::vector<uint8_t> ring;
    static uint32_t position;
    static Result getPosition(Output*, RecordInfo*, uint32_t* p)
    {
        *p = position;
        return RESULT_OK;
    }
    // Hands out a byte range of the ring in up to two pieces, the second starting at the ring's
    // first byte. In a ring of 8,192 bytes, offset 8,000 and length 500 give 192 bytes at the end
    // and 308 at the start. A range that fits leaves the second piece null with length 0.
    static Result lock(Output*, RecordInfo*, uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2)
    {
        offset %= uint32_t(ring.size());
        *l1 = std::min<uint32_t>(length, uint32_t(ring.size()) - offset);
        *p1 = ring.data() + offset;
        *l2 = length - *l1;
        *p2 = *l2 ? ring.data() : nullptr;
        return RESULT_OK;
    }
};
std::vector<uint8_t> Device::ring;
uint32_t Device::position = 0;

class SonoRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
        out = scene.si->output();
        // The hooks replace those of the silent output, so they can go in once the scene has
        // started and its output exists.
        out->description.recordGetPosition = Device::getPosition;
        out->description.recordLock = Device::lock;
        Device::position = 0;
    }
    // Makes an empty mono sound to record into. The caller counts in frames while info.length is
    // in bytes, so 1000 frames of the default 16-bit format ask for 2000. EXPECT is used because
    // ASSERT cannot return from a function with a result; a failed creation shows up as the null
    // pointer returned.
    SoundI* target(uint32_t frames, int rate, int format = 2)
    {
        CreateSoundInfo info;
        info.length = frames * uint32_t(formatBytes(format));
        info.numChannels = 1;
        info.format = format;
        info.defaultFrequency = rate;
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(nullptr, 0x400 | 0x40, &info, &s), RESULT_OK);
        return s;
    }
    Scene scene;
    // Borrowed from the scene, which must outlive its use.
    Output* out = nullptr;
};

TEST_F(SonoRecording, EightBitDeviceDataIsUnsigned)
{
    // The filler is far from the 8-bit midpoint 0x80, so an update that took more than the 200
    // written frames would leave a loud sample at pcm[200]. The conversion expected is (byte -
    // 128) * 256: 0x80 gives 0 and 0x00 gives -32768.
    Device::ring.assign(8192, 0xFF);
    std::fill(Device::ring.begin(), Device::ring.begin() + 100, uint8_t(0x80));
    std::fill(Device::ring.begin() + 100, Device::ring.begin() + 200, uint8_t(0x00));
    SoundI* s = target(4096, 48000);
    RecordInfo* info = nullptr;
    // The ring length is in frames of the device's format, so the byte ring has to match it: 8192
    // frames of one byte here, 16384 of four in the float test below.
    ASSERT_EQ(out->recordStart(0, s, false, 48000, 1, 1, 8192, &info), RESULT_OK);
    EXPECT_EQ(info->converter, nullptr); // same rate: read directly
    Device::position = 200;
    ASSERT_EQ(out->recordUpdate(), RESULT_OK);
    EXPECT_EQ(info->writePosition, 200u);
    EXPECT_EQ(info->readPosition, 200u);
    auto* sample = dynamic_cast<SampleSoftware*>(s);
    ASSERT_NE(sample, nullptr);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(sample->pcm);
    EXPECT_EQ(pcm[0], 0);
    EXPECT_EQ(pcm[99], 0);
    EXPECT_EQ(pcm[100], -32768);
    EXPECT_EQ(pcm[199], -32768);
    EXPECT_EQ(pcm[200], 0); // not yet recorded
    // The device stands where reading stopped, which has to count as nothing to read and not as a
    // full ring.
    ASSERT_EQ(out->recordUpdate(), RESULT_OK); // nothing new
    EXPECT_EQ(info->writePosition, 200u);
}

TEST_F(SonoRecording, ConverterTakesWholeBlocksAndHoldsOneBack)
{
    Device::ring.assign(16384 * 4, 0);
    SoundI* s = target(48000, 44100);
    RecordInfo* info = nullptr;
    ASSERT_EQ(out->recordStart(0, s, false, 48000, 5, 1, 16384, &info), RESULT_OK);
    ASSERT_NE(info->converter, nullptr);
    // Taken from the converter, so the positions below stay on either side of its threshold if the
    // block size changes.
    const uint32_t block = uint32_t(info->converter->blockLength);
    Device::position = 3 * block - 1; // under three blocks: left for later
    ASSERT_EQ(out->recordUpdate(), RESULT_OK);
    EXPECT_EQ(info->writePosition, 0u);
    Device::position = 3 * block + block / 2; // 3.5 blocks: two are taken
    ASSERT_EQ(out->recordUpdate(), RESULT_OK);
    // Two device blocks scaled to the sound's rate, with the fraction dropped. A block of 512
    // frames, for example, would give 44100 * 1024 / 48000 = 940.8, so 940. The double keeps the
    // product from being cut short before the division.
    EXPECT_EQ(info->writePosition, uint32_t(44100.0 * 2 * block / 48000.0));
}

TEST_F(SonoRecording, EndOfTheSoundFinishesOrWraps)
{
    Device::ring.assign(8192 * 2, 0);
    SoundI* once = target(1000, 48000);
    SoundI* looped = target(1000, 48000);
    RecordInfo *a = nullptr, *b = nullptr;
    ASSERT_EQ(out->recordStart(0, once, false, 48000, 2, 1, 8192, &a), RESULT_OK);
    ASSERT_EQ(out->recordStart(0, looped, true, 48000, 2, 1, 8192, &b), RESULT_OK);
    EXPECT_EQ(out->recordTargets, 2);
    // Both recordings read the same 1500 frames into sounds of 1000: the first stops full at 1000,
    // the looped one goes round and stands at 1500 - 1000 = 500.
    Device::position = 1500;
    ASSERT_EQ(out->recordUpdate(), RESULT_OK);
    EXPECT_TRUE(a->finished);
    EXPECT_EQ(a->writePosition, 1000u);
    EXPECT_FALSE(b->finished);
    EXPECT_EQ(b->writePosition, 500u);
    ASSERT_EQ(scene.sys->update(), RESULT_OK); // removes the finished one
    EXPECT_EQ(out->recordTargets, 1);
    ASSERT_EQ(out->recordStop(b), RESULT_OK);
    EXPECT_EQ(out->recordTargets, 0);
    EXPECT_EQ(out->recordStop(nullptr), ERR_INVALID_PARAM);
}

// The recording list is checked after each start and stop in the asserting build; here it is
// broken by hand each way the check looks for, and passes again once mended.
TEST_F(SonoRecording, CheckRecordingsFindsABrokenList)
{
    Device::ring.assign(8192 * 2, 0);
    RecordInfo *a = nullptr, *b = nullptr;
    ASSERT_EQ(out->recordStart(0, target(1000, 48000), true, 48000, 2, 1, 8192, &a), RESULT_OK);
    ASSERT_EQ(out->recordStart(0, target(1000, 48000), true, 48000, 2, 1, 8192, &b), RESULT_OK);
    ASSERT_TRUE(out->checkRecordings());

    // Kept for the repair. The forward links stay whole, so a check that walked only those would
    // miss this fault.
    LinkedListNode* before = b->prev;
    b->prev = b; // a back link that skips a
    // EXPECT, not ASSERT, so that the list is mended even when the check fails; stopping or
    // tearing down needs whole links.
    EXPECT_FALSE(out->checkRecordings());
    b->prev = before;
    EXPECT_TRUE(out->checkRecordings());

    // The two counters are put wrong one at a time, each restored before the next, so a failed
    // expectation points to a single cause.
    ++out->recordTargets; // a count the list does not match
    EXPECT_FALSE(out->checkRecordings());
    --out->recordTargets;
    out->recordCount.fetch_add(1);
    EXPECT_FALSE(out->checkRecordings());
    out->recordCount.fetch_sub(1);

    ASSERT_EQ(out->recordStop(a), RESULT_OK);
    EXPECT_TRUE(out->checkRecordings());
    ASSERT_EQ(out->recordStop(b), RESULT_OK);
    EXPECT_TRUE(out->checkRecordings());
}

} // namespace

namespace {

// A back end with two record drivers whose start keeps what it was given and can refuse.
struct Drivers {
    static int count;
    static Result startResult;
    // Holds copies of the fields of interest, so a test can look at them without keeping the
    // engine's RecordInfo.
    static RecordInfo seen;
    static int starts, stops;
    static Result num(Output*, int* n)
    {
        *n = count;
        return RESULT_OK;
    }
    static Result name(Output*, int id, char* s, int len)
    {
        std::snprintf(s, size_t(len), "mic %d", id);
        return RESULT_OK;
    }
    // Counts and copies before answering, so a start that is refused is counted too.
    static Result start(Output*, RecordInfo* info, SoundI*, bool loop)
    {
        ++starts;
        seen.format = info->format;
        seen.channels = info->channels;
        seen.rate = info->rate;
        seen.ringLength = info->ringLength;
        seen.loop = loop;
        return startResult;
    }
    static Result stop(Output*, RecordInfo*)
    {
        ++stops;
        return RESULT_OK;
    }
};
int Drivers::count = 2;
Result Drivers::startResult = RESULT_OK;
RecordInfo Drivers::seen;
int Drivers::starts = 0, Drivers::stops = 0;

class SonoSystemRecording : public SonoRecording {
protected:
    void SetUp() override
    {
        SonoRecording::SetUp();
        // The statics keep what the last test left in them, such as a start result of
        // ERR_OUTPUT_INIT, so they are set again for every test. The base SetUp runs first because
        // it fetches the output whose hooks are replaced here.
        Drivers::count = 2;
        Drivers::startResult = RESULT_OK;
        Drivers::starts = Drivers::stops = 0;
        out->description.getRecordNumDrivers = Drivers::num;
        out->description.getRecordDriverInfo = Drivers::name;
        out->description.recordStart = Drivers::start;
        out->description.recordStop = Drivers::stop;
    }
    // Counts by walking the list itself, independent of the output's own counters. The list is
    // circular with out->recordings as its head, which is not counted, so an empty list gives 0.
    int linked()
    {
        int n = 0;
        for (LinkedListNode* p = out->recordings.next; p != &out->recordings; p = p->next)
            ++n;
        return n;
    }
};

TEST_F(SonoSystemRecording, StartTakesTheSoundsFormatAndChecksItsInput)
{
    // The rate and length differ from the other tests' values, so finding them in the driver's
    // copy shows they came from the sound. The ring length arrives in frames, 3000, not the 6000
    // bytes asked for at creation.
    SoundI* s = target(3000, 22050);
    const struct {
        int driver;
        bool haveSound;
        // With two drivers the valid numbers are 0 and 1, so 2 and -1 are the nearest misses on
        // either side. Just the last row may reach the driver, which the start count of 1
        // confirms.
        Result expected;
    } cases[] = {{0, false, ERR_INVALID_PARAM}, {2, true, ERR_INVALID_PARAM}, {-1, true, ERR_INVALID_PARAM}, {1, true, RESULT_OK}};
    for (const auto& c : cases) {
        EXPECT_EQ(scene.si->recordStart(c.driver, c.haveSound ? s : nullptr, true), c.expected) << c.driver;
    }
    EXPECT_EQ(Drivers::starts, 1);
    EXPECT_EQ(linked(), 1);
    EXPECT_EQ(Drivers::seen.format, 2);
    EXPECT_EQ(Drivers::seen.channels, 1);
    EXPECT_EQ(Drivers::seen.rate, 22050);
    EXPECT_EQ(Drivers::seen.ringLength, 3000u);
    EXPECT_TRUE(Drivers::seen.loop);
    char name[16];
    ASSERT_EQ(scene.si->getRecordDriverInfo(1, name, 16), RESULT_OK);
    EXPECT_STREQ(name, "mic 1");
    EXPECT_EQ(scene.si->getRecordDriverInfo(2, name, 16), ERR_INVALID_PARAM);
    int n = 0;
    ASSERT_EQ(scene.si->getRecordNumDrivers(&n), RESULT_OK);
    EXPECT_EQ(n, 2);

    ASSERT_EQ(scene.si->recordStop(1), RESULT_OK);
    EXPECT_EQ(Drivers::stops, 1);
    EXPECT_EQ(linked(), 0);

    Drivers::startResult = ERR_OUTPUT_INIT;
    EXPECT_EQ(scene.si->recordStart(0, s, false), ERR_OUTPUT_INIT);
    EXPECT_EQ(linked(), 0); // a refused start links nothing

    // The hooks go one after the other to show the order of the checks: with both gone the answer
    // is the invalid driver number, so the number is tested before the start hook is looked for.
    out->description.recordStart = nullptr;
    EXPECT_EQ(scene.si->recordStart(0, s, false), ERR_UNSUPPORTED);
    out->description.getRecordNumDrivers = nullptr;
    EXPECT_EQ(scene.si->recordStart(0, s, false), ERR_INVALID_PARAM); // no record driver at all
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoSystemRecording, ReleasingTheSoundStopsItsRecording)
{
    SoundI* kept = target(1000, 48000);
    SoundI* gone = target(1000, 48000);
    ASSERT_EQ(scene.si->recordStart(0, kept, true), RESULT_OK);
    ASSERT_EQ(scene.si->recordStart(1, gone, true), RESULT_OK);
    EXPECT_EQ(linked(), 2);
    // The recording points at its sound, so the release has to stop the driver and unlink the
    // entry, or the list would keep a pointer to a sound that is gone.
    ASSERT_EQ(gone->release(), RESULT_OK);
    EXPECT_EQ(linked(), 1);
    EXPECT_EQ(Drivers::stops, 1);
    // The cast holds because one entry is left: in an empty list next would be the head, which is
    // no RecordInfo.
    EXPECT_EQ(static_cast<RecordInfo*>(out->recordings.next)->sound, kept);
    ASSERT_EQ(scene.si->recordStop(0), RESULT_OK);
    EXPECT_EQ(kept->release(), RESULT_OK);
}

} // namespace

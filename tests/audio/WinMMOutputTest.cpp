// WinMM back end over a scripted fake of the wave-out and wave-in services.
#include "audio/output/OutputWinMM.h"
#include "audio/output/Output.h"
#include "audio/output/OutputPolled.h"
#include "audio/core/sounds/SoundI.h"
#include "FakeCallLog.h"
#include "SonoScene.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

using namespace SONO;
using sonotest::CallLog;

namespace {

// Stands in for the wave services: a call that matters to a test is written to the log as one line
// of text, and the answers come from the fields below, which a test sets beforehand. Opening a
// recording device also keeps the callback, so handBack can play the part of the device.
struct FakeWinMM final : WinMMApi {
    CallLog log;
    uint32_t devices = 2;
    // Which formats a device opens with; every one by default.
    std::function<bool(const WaveFormatExt&)> takes = [](const WaveFormatExt&) { return true; };
    // Looked at after takes, so a refused format gives MM_BADFORMAT whatever is set here.
    uint32_t openResult = MM_OK; // when the format is taken
    std::atomic<uint32_t> playedBytes{0};
    WaveInCallback callback = nullptr;
    void* instance = nullptr;
    // Written by waveInAddBuffer, which the back end may call from another thread while the test's
    // thread reads it in handBack.
    std::atomic<WaveHeader*> lastAdded{nullptr};
    int device = 0; // the handle's target

    // Uninstalls the fake so that no later test reaches a dead object. Tests declare the fake
    // before the output that uses it: locals die in reverse order, so the output's own close still
    // finds the fake installed.
    ~FakeWinMM() override { setWinMMApi(nullptr); }
    // The address only has to be a non-null token; the fake never reads through it.
    WaveDevice* handle() { return reinterpret_cast<WaveDevice*>(&device); }
    // The fake never writes the user field, so the number is the one the back end gave the buffer
    // when it set up the header.
    int index(const WaveHeader* h) { return int(h->user); }
    // The device hands back a filled buffer, as from its own thread.
    void handBack() { callback(handle(), MM_WIM_DATA, instance, lastAdded); }

    int32_t comInitialize() override { return 0; }
    void comUninitialize() override {}
    uint32_t waveOutGetNumDevs() override { return devices; }
    uint32_t waveOutGetDevCaps(uint32_t id, char* name) override
    {
        // Ids count from 0, so with two devices id 2 is the first one refused.
        if (id >= devices)
            return MM_ERROR;
        std::snprintf(name, MM_MAX_NAME, "Wave Out %c of the sound card", char('0' + id % 10)); // 31 characters
        return MM_OK;
    }
    uint32_t waveOutGetDevCapsW(uint32_t id, char16_t* name) override
    {
        char n[MM_MAX_NAME];
        if (waveOutGetDevCaps(id, n) != MM_OK)
            return MM_ERROR;
        for (int i = 0; i < int(MM_MAX_NAME); ++i)
            name[i] = char16_t(n[i]);
        return MM_OK;
    }
    uint32_t waveOutOpen(WaveDevice** d, uint32_t id, const WaveFormatExt& f) override
    {
        // Logged before the format is judged, so a refused attempt leaves a line too. The probe
        // test relies on this to see formats the device turned down.
        log.add("waveOutOpen %u tag=0x%X ch=%u rate=%u bits=%u align=%u avg=%u extra=%u %s", id, f.tag, f.channels, f.rate,
                f.bits, f.blockAlign, f.avgBytes, f.extraSize, f.isFloat() ? "float" : "pcm");
        *d = nullptr;
        if (!takes(f))
            return MM_BADFORMAT;
        if (openResult != MM_OK)
            return openResult;
        *d = handle();
        return MM_OK;
    }
    uint32_t waveOutPrepareHeader(WaveDevice*, WaveHeader* h) override
    {
        log.add("prepare out length=%u flags=%u loops=0x%X", h->length, h->flags, h->loops);
        return MM_OK;
    }
    uint32_t waveOutUnprepareHeader(WaveDevice*, WaveHeader*) override
    {
        log.add("unprepare out");
        return MM_OK;
    }
    uint32_t waveOutWrite(WaveDevice*, WaveHeader* h) override
    {
        log.add("write %u", h->length);
        return MM_OK;
    }
    uint32_t waveOutReset(WaveDevice*) override { return MM_OK; }
    uint32_t waveOutClose(WaveDevice*) override
    {
        log.add("waveOutClose");
        return MM_OK;
    }
    uint32_t waveOutGetPosition(WaveDevice*, uint32_t* bytes) override
    {
        *bytes = playedBytes;
        return MM_OK;
    }
    uint32_t waveInGetNumDevs() override { return 1; }
    // Shares the wave-out names and their id check, so a recording device is also called "Wave Out
    // 0 ...", and only the device count differs.
    uint32_t waveInGetDevCaps(uint32_t id, char* name) override { return waveOutGetDevCaps(id, name); }
    uint32_t waveInGetDevCapsW(uint32_t id, char16_t* name) override { return waveOutGetDevCapsW(id, name); }
    uint32_t waveInOpen(WaveDevice** d, uint32_t, const WaveFormatExt& f, WaveInCallback cb, void* inst) override
    {
        log.add("waveInOpen tag=0x%X ch=%u rate=%u bits=%u extra=%u valid=%u", f.tag, f.channels, f.rate, f.bits,
                f.extraSize, f.validBits);
        // Until this has run, callback is null and handBack must not be called.
        callback = cb;
        instance = inst;
        *d = handle();
        return MM_OK;
    }
    uint32_t waveInPrepareHeader(WaveDevice*, WaveHeader*) override { return MM_OK; }
    uint32_t waveInUnprepareHeader(WaveDevice*, WaveHeader* h) override
    {
        log.add("unprepare in %d", index(h));
        return MM_OK;
    }
    uint32_t waveInAddBuffer(WaveDevice*, WaveHeader* h) override
    {
        log.add("add %d", index(h));
        // Set after the log line; the next handBack passes this header to the callback.
        lastAdded = h;
        return MM_OK;
    }
    uint32_t waveInStart(WaveDevice*) override { return MM_OK; }
    uint32_t waveInReset(WaveDevice*) override { return MM_OK; }
    uint32_t waveInClose(WaveDevice*) override { return MM_OK; }
};

// Drives the back end through its description's function pointers alone, with no system or mixer
// around it. The destructor calls close in each case, also when init failed or was never called,
// as in the probe and driver name tests.
struct Detached {
    OutputPolled output;
    Detached() { output.description = *outputDescriptionWinMM(); }
    ~Detached() { output.description.close(&output); }
    OutputWinMM* mm() { return OutputWinMM::of(&output); }
    // Rate and format go in as pointers to the parameters, so a value written back by the back end
    // is lost on return. The ring is 4 blocks of 1024 frames.
    Result init(int format, int channels, int rate = 48000)
    {
        return output.description.init(&output, 0, 0, &rate, channels, &format, 1024, 4, nullptr);
    }
};

TEST(SonoWinMM, ProbesOfADeviceTakingOnly16BitStereo)
{
    FakeWinMM fake;
    fake.takes = [](const WaveFormatExt& f) { return f.bits == 16 && f.channels == 2 && f.tag == WAVE_TAG_PCM; };
    setWinMMApi(&fake);
    Detached d;
    // Starts with bits set so that the expected 0x10 proves the whole value is written, not merely
    // added to.
    uint32_t caps = 0xFFFF;
    ASSERT_EQ(d.output.description.getDriverCaps(&d.output, 0, &caps), RESULT_OK);
    EXPECT_EQ(caps, 0x10u);
    EXPECT_EQ(fake.log.with("waveOutClose").size(), 1u); // each opened probe is closed again
    // Eight 16-bit channels make a frame of 16 bytes, and 16 x 44100 = 705600 bytes a second. The
    // eight-channel and the float probes are expected in the extensible form with its 22 extra
    // bytes, the 8-bit stereo one as plain PCM.
    EXPECT_TRUE(fake.log.has("waveOutOpen 0 tag=0xFFFE ch=8 rate=44100 bits=16 align=16 avg=705600 extra=22 pcm"));
    EXPECT_TRUE(fake.log.has("waveOutOpen 0 tag=0xFFFE ch=2 rate=44100 bits=32 align=8 avg=352800 extra=22 float"));
    EXPECT_TRUE(fake.log.has("waveOutOpen 0 tag=0x1 ch=2 rate=44100 bits=8 align=2 avg=88200 extra=0 pcm"));
}

TEST(SonoWinMM, OpenResultsAndTheLoopingHeader)
{
    // A refused format must be told apart from a failed open: the first case has openResult MM_OK
    // and still ends in ERR_FORMAT. The code 7 must end like MM_ERROR.
    struct Case {
        uint32_t open;
        bool badFormat;
        Result result;
    } cases[] = {{MM_OK, true, ERR_FORMAT}, {MM_ALLOCATED, false, ERR_OUTPUT_ALLOCATED}, {MM_ERROR, false, ERR_OUTPUT_INIT},
                 {7, false, ERR_OUTPUT_INIT}, {MM_OK, false, RESULT_OK}};
    for (const Case& c : cases) {
        // A new fake for each case, so the log holds that case's calls alone.
        FakeWinMM fake;
        fake.openResult = c.open;
        if (c.badFormat)
            fake.takes = [](const WaveFormatExt&) { return false; };
        setWinMMApi(&fake);
        Detached d;
        EXPECT_EQ(d.init(2, 2), c.result);
        if (c.result == RESULT_OK) {
            EXPECT_TRUE(fake.log.has("waveOutOpen 0 tag=0x1 ch=2 rate=48000 bits=16 align=4 avg=192000 extra=0 pcm"));
            // One header over the whole ring (1024 x 4 frames of 4 bytes), looping forever.
            EXPECT_EQ(fake.log.with("prepare out"),
                      (std::vector<std::string>{"prepare out length=16384 flags=12 loops=0xFFFFFFFF"}));
            EXPECT_NE(d.mm()->header().data, nullptr);
        }
    }
}

TEST(SonoWinMM, LockSplitsAtTheRingsEnd)
{
    FakeWinMM fake;
    setWinMMApi(&fake);
    Detached d;
    ASSERT_EQ(d.init(2, 1), RESULT_OK); // 1024 x 4 mono 16-bit: 8192 bytes
    ASSERT_EQ(d.mm()->ringBytes(), 8192u);
    const uint8_t* ring = d.mm()->header().data;
    // Offset 7000 leaves 8192 - 7000 = 1192 bytes before the end, and the other 1808 start again
    // at the ring's first byte. Offset 8292 is taken round the ring to 100. A lock that ends
    // exactly at the ring's end has no second part, so its pointer is null and its length 0.
    struct Case {
        uint32_t offset, length;
        uint32_t first, l1, l2;
        bool second;
    } cases[] = {{7000, 3000, 7000, 1192, 1808, true}, {1000, 2000, 1000, 2000, 0, false},
                 {8192 + 100, 50, 100, 50, 0, false}, {0, 8192, 0, 8192, 0, false}};
    for (const Case& c : cases) {
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(d.output.description.lock(&d.output, c.offset, c.length, &p1, &p2, &l1, &l2), RESULT_OK);
        EXPECT_EQ(p1, ring + c.first);
        EXPECT_EQ(l1, c.l1);
        EXPECT_EQ(l2, c.l2);
        EXPECT_EQ(p2, c.second ? ring : nullptr);
    }
    // The played byte count grows past the ring; positions are in frames of the mix.
    fake.playedBytes = 8192 * 3 + 10;
    uint32_t pos = 0;
    ASSERT_EQ(d.output.description.getPosition(&d.output, &pos), RESULT_OK);
    // Mono 16-bit frames are 2 bytes: 24586 / 2 = 12293. The position is not wrapped to the ring's
    // 4096 frames.
    EXPECT_EQ(pos, (8192u * 3 + 10) / 2);
}

TEST(SonoWinMM, DriverNames)
{
    FakeWinMM fake;
    setWinMMApi(&fake);
    Detached d;
    int count = 0;
    ASSERT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 2);
    char name[64], small[6];
    ASSERT_EQ(d.output.description.getDriverInfo(&d.output, 1, name, sizeof name), RESULT_OK);
    EXPECT_STREQ(name, "Wave Out 1 of the sound card");
    // Six bytes hold five characters and the end, so the name is cut after the space and the call
    // still succeeds.
    ASSERT_EQ(d.output.description.getDriverInfo(&d.output, 1, small, sizeof small), RESULT_OK);
    EXPECT_STREQ(small, "Wave ");
    ASSERT_EQ(d.output.description.getRecordDriverInfo(&d.output, 0, small, sizeof small), RESULT_OK);
    EXPECT_STREQ(small, "Wave "); // length minus one, then the end
    char16_t wide[5];
    // The size counts 16-bit units, not bytes: 5 leaves room for four and the end.
    ASSERT_EQ(d.output.description.getDriverInfoW(&d.output, 0, wide, 5, nullptr), RESULT_OK);
    EXPECT_EQ(std::u16string(wide), u"Wave");
    EXPECT_EQ(d.output.description.getDriverInfo(&d.output, 2, name, sizeof name), ERR_INVALID_PARAM);
}

TEST(SonoWinMMThreads, RecordingRequeuesTheBufferBehind)
{
    FakeWinMM fake;
    setWinMMApi(&fake);
    Detached d;
    SoundI sound;
    sound.format = 2;
    sound.channels = 2;
    sound.length = 48000;
    sound.defaultFrequency = 48000;
    RecordInfo info;
    ASSERT_EQ(d.output.description.recordStart(&d.output, &info, &sound, true), RESULT_OK);
    // A second start while one recording runs is refused and must leave the first intact, as the
    // checks below go on using it.
    EXPECT_EQ(d.output.description.recordStart(&d.output, &info, &sound, true), ERR_UNSUPPORTED);
    EXPECT_EQ(info.ringLength, 24000u); // 100 buffers of 240 samples
    // 240 frames of two 16-bit channels: 240 x 4 = 960 bytes. The ring of 24000 frames is
    // therefore 96000 bytes, the bound that the locks below test.
    EXPECT_EQ(d.mm()->recordBufferBytes(), 960u);
    EXPECT_TRUE(fake.log.has("waveInOpen tag=0xFFFE ch=2 rate=48000 bits=16 extra=22 valid=16"));
    std::vector<std::string> added = fake.log.with("add ");
    // The buffer held out is number 99. When buffer 0 comes back 99 takes its place in the queue,
    // when 1 comes back 0 does, so requeueing runs one buffer behind.
    ASSERT_EQ(added.size(), 99u); // one held out
    EXPECT_EQ(added.back(), "add 98");

    // Buffers 0, 1 and 2 come back: 99, 0 and 1 go back into the queue.
    fake.log.clear();
    // The header handed in is the last one added, 98 at first, while the log must begin with
    // buffer 0: the expected order is that of the queue, not of these headers.
    for (int i = 0; i < 3; ++i)
        fake.handBack();
    // Requeueing happens on another thread, so the log may only be compared once all three are
    // counted.
    while (d.mm()->requeued() < 3)
        std::this_thread::yield();
    EXPECT_EQ(fake.log.lines(), (std::vector<std::string>{"unprepare in 0", "add 99", "unprepare in 1", "add 0",
                                                           "unprepare in 2", "add 1"}));
    uint32_t position = 0;
    ASSERT_EQ(d.output.description.recordGetPosition(&d.output, &info, &position), RESULT_OK);
    EXPECT_EQ(position, 3u * 240u);

    // Non-null pointers and lengths of 1 going in, so the checks show that a refused lock clears
    // all four.
    void *p1 = &position, *p2 = &position;
    uint32_t l1 = 1, l2 = 1;
    // Offset 96000 is the first byte past the ring. From 95000, 1000 bytes fit before the end and
    // 1000 wrap to the start.
    EXPECT_EQ(d.output.description.recordLock(&d.output, &info, 96000, 4, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l1, 0u);
    EXPECT_EQ(l2, 0u);
    ASSERT_EQ(d.output.description.recordLock(&d.output, &info, 95000, 2000, &p1, &p2, &l1, &l2), RESULT_OK);
    EXPECT_EQ(l1, 1000u);
    EXPECT_EQ(l2, 1000u);
    EXPECT_EQ(d.output.description.recordStop(&d.output, &info), RESULT_OK);
    // Stopping unprepares all 100 buffers, the one held out included; the other 3 lines come from
    // the buffers handed back since the log was cleared.
    EXPECT_EQ(fake.log.with("unprepare in").size(), 3u + 100u);
}

TEST(SonoWinMM, NoDevicesWithoutTheService)
{
    setWinMMApi(nullptr);
    Detached d;
    // Starts at -1 to show that 0 is really written: a missing service counts as no devices, not
    // as an error, and only init fails.
    int count = -1;
    ASSERT_EQ(d.output.description.getNumDrivers(&d.output, &count), RESULT_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(d.init(2, 2), ERR_OUTPUT_INIT);
}

// As the device plays block after block, the ring ahead of it holds what the WAV writer writes.
TEST(SonoWinMMThreads, RingReceivesWhatTheWavWriterWrites)
{
    const auto wav = sonotest::sineWav(2, 48000, 48000, 440.0);
    constexpr int kBlocks = 10;
    std::vector<uint8_t> expected;
    // Stops here if the helper failed, since the comparison at the end takes its length from the
    // written bytes and needs at least as many, 10 x 4096, in expected.
    ASSERT_NO_FATAL_FAILURE(sonotest::wavWriterReference(wav, kBlocks, "winmm_reference.wav", &expected));

    FakeWinMM fake;
    setWinMMApi(&fake);
    sonotest::Scene s;
    ASSERT_EQ(s.start(OUTPUT_WINMM, 2, nullptr, INIT_WAKE_POLLED_MIXER), RESULT_OK);
    s.play(s.sound(wav));
    EXPECT_TRUE(fake.log.has("write 16384")); // the looping header went to the device
    const OutputWinMM* mm = static_cast<OutputWinMM*>(s.si->output()->pluginData);
    // Points into the back end's own ring, so it may only be read before the release below.
    const uint8_t* ring = mm->header().data;
    std::vector<uint8_t> written;
    for (int k = 0; k < kBlocks; ++k) {
        // A block is 1024 frames of 4 bytes. At k = 4 the count is 20480, past the 16384 of the
        // ring, and the block to read is again the first.
        fake.playedBytes = uint32_t(k + 1) * 4096u; // grows past the ring
        ASSERT_EQ(s.sys->update(), RESULT_OK);
        const uint8_t* block = ring + size_t(k % 4) * 4096u;
        // Copied at once, because the same place in the ring is filled again four updates later.
        written.insert(written.end(), block, block + 4096);
    }
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
    // Released by hand, as the closing calls must be in the log before the checks below and the
    // scene's own end would come too late.
    s.release();
    EXPECT_TRUE(fake.log.has("unprepare out"));
    EXPECT_TRUE(fake.log.has("waveOutClose"));
}

} // namespace

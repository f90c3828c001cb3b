/*
 * Drives the audio system through creation, configuration, init, update, close and release,
 * checking results and the bookkeeping kept in the process-wide gGlobal. Fixture tests get a new
 * system from SetUp; TearDown releases it and demands that the memory counters return to their
 * starting values and that no system stays listed or initialised, so each of them is also a leak
 * check. Output, speaker mode, format and buffer size have to be chosen before init, which locks
 * them until close. Time and device count come through replaceable hooks, which the clock test
 * points at globals it can change between updates.
 */
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/base/FixedPool.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/output/Output.h"
#include "audio/output/OutputSoftware.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace SONO;

namespace {

// EXPECT does not stop the caller, so after a failed validation this returns whatever validate
// left in si, which starts as nullptr.
SystemI* internal(System* s)
{
    SystemI* si = nullptr;
    EXPECT_EQ(SystemI::validate(s, &si), RESULT_OK);
    return si;
}

class SonoSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Read before System_Create, so that the system's own allocation is part of the balance
        // checked in TearDown.
        bytesBefore = gGlobal->memory->currentBytes;
        blocksBefore = gGlobal->memory->currentBlocks;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        si = internal(sys);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when the ASSERT in SetUp has failed, and then there may be
        // no system to release.
        if (sys) {
            // Several tests end with the system still initialised, so this release also has to
            // close it; the checks below would otherwise find an initialised system and open
            // allocations.
            EXPECT_EQ(sys->release(), RESULT_OK);
        }
        EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
        EXPECT_EQ(gGlobal->memory->currentBlocks, blocksBefore);
        EXPECT_EQ(gGlobal->initialisedSystems, 0);
        EXPECT_TRUE(gGlobal->systemHead.isEmpty());
        // The hooks and the driver count outlive the system, so a fake clock left installed here
        // would carry over into the next test.
        osSetTimeSourceMs(nullptr);
        osSetDeviceCountSource(nullptr);
        osResetDriverListCount();
    }
    System* sys = nullptr;
    SystemI* si = nullptr;
    uint32_t bytesBefore = 0, blocksBefore = 0;
};

// Stands outside the fixture, whose own system would take one of the fifteen places and shift each
// expected index by one.
TEST(SonoSystemCreate, FifteenSystemsAndIndexReuse)
{
    uint32_t bytes = gGlobal->memory->currentBytes;
    std::vector<System*> systems(15);
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(System_Create(&systems[i]), RESULT_OK);
        // Indexes start at 1: the first system gets 1 and the fifteenth gets 15.
        EXPECT_EQ(internal(systems[i])->index(), i + 1);
    }
    System* extra = nullptr;
    // The sixteenth creation fails and must leave the caller's pointer null.
    EXPECT_EQ(System_Create(&extra), ERR_MEMORY);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(gGlobal->systemHead.count(), 15);
    // Memory cannot be set up again while systems exist, since their blocks belong to the current
    // setup.
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0), ERR_INITIALIZED);
    EXPECT_EQ(System_Create(nullptr), ERR_INVALID_PARAM);

    // systems[6] has index 7, so its release opens a gap in the middle of the range; the next
    // creation has to take that gap.
    EXPECT_EQ(systems[6]->release(), RESULT_OK);
    EXPECT_EQ(systems[6]->release(), ERR_INVALID_HANDLE); // released handle
    uint32_t v;
    EXPECT_EQ(systems[6]->getVersion(&v), ERR_INVALID_HANDLE);
    ASSERT_EQ(System_Create(&extra), RESULT_OK);
    EXPECT_EQ(internal(extra)->index(), 7);
    // The list is circular, so the head's prev is its last node. Index order and list order part
    // here: the system with index 7 now stands behind the one with index 15.
    EXPECT_EQ(static_cast<SystemI*>(gGlobal->systemHead.prev), internal(extra)); // appended
    // The new handle replaces the released one, so the loop below releases fifteen live systems.
    systems[6] = extra;
    for (System* s : systems)
        EXPECT_EQ(s->release(), RESULT_OK);
    EXPECT_EQ(gGlobal->memory->currentBytes, bytes);
}

TEST_F(SonoSystem, DefaultsAndSetterEdges)
{
    int rate, format, outCh, maxIn, resampler, bits;
    si->getSoftwareFormat(&rate, &format, &outCh, &maxIn, &resampler, &bits);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(outCh, 2);
    EXPECT_EQ(maxIn, 6);
    EXPECT_EQ(resampler, 1);
    EXPECT_EQ(bits, 16);
    uint32_t len;
    int count;
    ASSERT_EQ(sys->getDSPBufferSize(&len, &count), RESULT_OK);
    EXPECT_EQ(len, 1024u);
    EXPECT_EQ(count, 4);
    int mode;
    si->getSpeakerMode(&mode);
    EXPECT_EQ(mode, 2);
    uint32_t version;
    EXPECT_EQ(sys->getVersion(&version), RESULT_OK);
    EXPECT_EQ(version, 0x10200u);

    // The refused rates lie one below 8000 and one above 192000; the next two calls pass 17
    // channels, once for output and once for input.
    EXPECT_EQ(sys->setSoftwareFormat(7999, 2, 0, 0, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(sys->setSoftwareFormat(192001, 2, 0, 0, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(sys->setSoftwareFormat(44100, 2, 17, 0, 1), ERR_TOOMANYCHANNELS);
    EXPECT_EQ(sys->setSoftwareFormat(44100, 2, 0, 17, 1), ERR_TOOMANYCHANNELS);
    // Asking for 6 output channels moves the speaker mode from 2 to 0. Format 5 reads back as 32
    // bits, where format 2 gave 16, and the 0 passed for input channels reads back as the earlier
    // 6.
    EXPECT_EQ(sys->setSoftwareFormat(44100, 5, 6, 0, 3), RESULT_OK);
    si->getSoftwareFormat(&rate, &format, &outCh, &maxIn, &resampler, &bits);
    si->getSpeakerMode(&mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(outCh, 6);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(maxIn, 6);

    EXPECT_EQ(sys->setDSPBufferSize(512, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(sys->setDSPBufferSize(0, 4), ERR_INVALID_PARAM);
    EXPECT_EQ(sys->setDSPBufferSize(512, 4), RESULT_OK);
    sys->getDSPBufferSize(&len, &count);
    EXPECT_EQ(len, 512u);
    EXPECT_EQ(count, 4);

    // These callbacks only have to exist: the test looks at which of them are set and opens no
    // file through them.
    auto open = [](const char*, int, uint32_t*, void**, void**) -> Result { return RESULT_OK; };
    auto close = [](void*, void*) -> Result { return RESULT_OK; };
    auto read = [](void*, void*, uint32_t, uint32_t*, void*) -> Result { return RESULT_OK; };
    auto seek = [](void*, uint32_t, void*) -> Result { return RESULT_OK; };
    EXPECT_EQ(si->setFileSystem(open, close, read, seek, nullptr, nullptr, 4096), RESULT_OK);
    EXPECT_TRUE(si->userFileSystem());
    EXPECT_EQ(si->fileBlockAlign(), 4096);
    // The alignment argument -1 keeps the earlier 4096, while the callbacks themselves are
    // replaced.
    EXPECT_EQ(si->setFileSystem(open, close, read, nullptr, nullptr, nullptr, -1), RESULT_OK);
    EXPECT_FALSE(si->userFileSystem()); // no seek and no asynchronous read
    EXPECT_EQ(si->fileBlockAlign(), 4096);
}

TEST_F(SonoSystem, InitCloseReinitOnNoSound)
{
    EXPECT_EQ(sys->update(), ERR_UNINITIALIZED);
    EXPECT_EQ(sys->init(4096, 0, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(sys->init(-1, 0, nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND), RESULT_OK); // the default is SDL's device
    ASSERT_EQ(sys->init(256, 0, nullptr), RESULT_OK);
    EXPECT_EQ(sys->init(256, 0, nullptr), ERR_INITIALIZED);
    EXPECT_EQ(si->outputType(), OUTPUT_NOSOUND);
    EXPECT_EQ(gGlobal->initialisedSystems, 1);

    // Free list 255 ... 0, every channel in the master group.
    ASSERT_EQ(si->numChannels(), 256);
    // Counts down along the circular list: the first free node must be channel 255 and the last
    // channel 0. The final -1 proves that all 256 nodes were visited, which a list cut short would
    // not give.
    int expected = 255;
    for (LinkedListNode* n = si->freeChannels().next; n != &si->freeChannels(); n = n->next)
        EXPECT_EQ(static_cast<ChannelI*>(n)->index, expected--);
    EXPECT_EQ(expected, -1);
    ChannelGroupI* master;
    ASSERT_EQ(si->getMasterChannelGroup(&master), RESULT_OK);
    EXPECT_STREQ(master->name, "SONO master group");
    EXPECT_EQ(master->channelCount, 256);
    EXPECT_EQ(si->channel(17)->channelGroup, master);
    // The master group belongs to the system, so a caller's release is refused and the group stays
    // usable.
    EXPECT_EQ(master->release(), ERR_INVALID_HANDLE);
    EXPECT_STREQ(si->masterSoundGroup()->name, "SONO master group");
    // The emulated output follows the 256 channels asked for; the software output has its own
    // count of 32.
    EXPECT_EQ(si->emulatedOutput()->channels, 256);
    EXPECT_EQ(si->softwareOutput()->channels, 32);

    EXPECT_TRUE(si->streamThread().running());
    EXPECT_STREQ(si->streamThread().name(), "SONO stream thread");
    EXPECT_EQ(si->connectionPool().connections, 65);
    EXPECT_EQ(si->connectionPool().maxOutputs, 2);
    DSPI* head;
    ASSERT_EQ(si->getDSPHead(&head), RESULT_OK);
    EXPECT_STREQ(head->description.name, "SONO SoundCard Unit");
    EXPECT_EQ(head->kind, 6);
    // The head takes its sound from a single input, the channel group target, so everything the
    // groups mix reaches the output through that one unit.
    ASSERT_EQ(head->numInputs(), 1);
    EXPECT_EQ(head->input(0), si->channelGroupTarget());
    EXPECT_STREQ(si->channelGroupTarget()->description.name, "SONO ChannelGroup Target Unit");
    EXPECT_EQ(si->channelGroupTarget()->defaultFrequency, 48000.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(si->mixBuffer()) % 16, 0u);
    EXPECT_NE(gGlobal->soundGroupLock, nullptr);
    EXPECT_NE(gGlobal->fileThreadLock, nullptr);
    EXPECT_NE(gGlobal->loaderLock, nullptr);

    // Pre-init settings are refused now.
    EXPECT_EQ(sys->setOutput(OUTPUT_NOSOUND), ERR_INITIALIZED);
    EXPECT_EQ(sys->setSpeakerMode(2), ERR_INITIALIZED);
    EXPECT_EQ(sys->setSoftwareFormat(48000, 2, 0, 0, 1), ERR_INITIALIZED);
    EXPECT_EQ(sys->setDSPBufferSize(1024, 4), ERR_INITIALIZED);
    EXPECT_EQ(sys->getDriverCaps(0, nullptr, nullptr, nullptr, nullptr), ERR_INITIALIZED);

    // The NoSound mixer thread runs until close.
    auto* out = si->output();
    // The mixer thread raises the counter, so a value of 2 shows that it goes round its loop
    // rather than running once. Yielding gives it the processor meanwhile.
    while (out->counter < 2)
        std::this_thread::yield();
    EXPECT_EQ(sys->update(), RESULT_OK);

    EXPECT_EQ(sys->close(), RESULT_OK);
    EXPECT_FALSE(si->initialised());
    EXPECT_EQ(si->numChannels(), 0);
    EXPECT_EQ(gGlobal->initialisedSystems, 0);
    EXPECT_EQ(gGlobal->soundGroupLock, nullptr); // the last system frees the shared locks
    EXPECT_EQ(gGlobal->fileThreadLock, nullptr);

    // The same system can be initialised again after close, and the count of 16 shows that nothing
    // of the earlier 256 channels is left.
    ASSERT_EQ(sys->init(16, 0, nullptr), RESULT_OK);
    EXPECT_EQ(si->numChannels(), 16);
    EXPECT_EQ(sys->close(), RESULT_OK);
}

TEST_F(SonoSystem, InitWithNoChannelsOrNoStreamThread)
{
    // Zero channels is a valid request: there is no emulated output and the free list is empty,
    // yet update and close still work.
    ASSERT_EQ(sys->init(0, 1, nullptr), RESULT_OK);
    EXPECT_EQ(si->emulatedOutput(), nullptr);
    EXPECT_EQ(si->numChannels(), 0);
    EXPECT_TRUE(si->freeChannels().isEmpty());
    EXPECT_FALSE(si->streamThread().running()); // flag 1: the update runs the stream pass
    EXPECT_EQ(sys->update(), RESULT_OK);
    EXPECT_EQ(sys->close(), RESULT_OK);

    ASSERT_EQ(sys->init(4, 4, nullptr), RESULT_OK); // flag 4: no software mixer
    EXPECT_EQ(si->softwareOutput(), nullptr);
    DSPI* head;
    // The head unit is part of the software mixer, so with flag 4 there is none to return. The
    // system stays initialised here and is closed by the release in TearDown.
    EXPECT_EQ(si->getDSPHead(&head), ERR_INTERNAL);
}

Result failingStart(Output*) { return ERR_OUTPUT_INIT; }
// Succeeds, but writes a new rate and format through its pointers, so that the start failure that
// follows leaves init with changed settings to undo.
Result slowInit(Output*, int, uint32_t, int* rate, int, int* format, int, int, void*)
{
    *rate = 22050; // the back end may change the mix format
    *format = 5;
    return RESULT_OK;
}

TEST_F(SonoSystem, FailingInitRestoresSettingsAndFreesItsLocks)
{
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND), RESULT_OK);
    // Patched after setOutput, which provides the output object, and before init, which calls
    // these callbacks.
    si->output()->description.start = failingStart; // step 8 fails
    si->output()->description.init = slowInit;
    ASSERT_EQ(gGlobal->soundGroupLock, nullptr);
    EXPECT_EQ(sys->init(32, 0x2000000, nullptr), ERR_OUTPUT_INIT); // the downmixer switches to mode 6 first
    EXPECT_FALSE(si->initialised());
    int mode, rate, format, outCh;
    // By the time start fails, init has changed the mode to 6, the rate to 22050 and the format to
    // 5. All of them must read as they did before the call, along with the channel count and the
    // sorted speakers derived from the mode.
    si->getSpeakerMode(&mode);
    si->getSoftwareFormat(&rate, &format, &outCh, nullptr, nullptr, nullptr);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(outCh, 2);
    EXPECT_EQ(si->numSortedSpeakers(), 2);
    EXPECT_EQ(gGlobal->soundGroupLock, nullptr);
    EXPECT_EQ(gGlobal->initialisedSystems, 0);
    EXPECT_EQ(si->output(), nullptr); // closed
    // The patched callbacks went away with the closed output, so the same call now succeeds, and
    // this time mode 6 with its 8 channels stays.
    ASSERT_EQ(sys->init(32, 0x2000000, nullptr), RESULT_OK);
    si->getSpeakerMode(&mode);
    EXPECT_EQ(mode, 6);
    EXPECT_EQ(si->outputChannels(), 8);
}

TEST_F(SonoSystem, OtherOutputsRefuseAndDriversAreListed)
{
    // The other platform's, on their null interfaces: WASAPI finds no device enumerator.
    const struct {
        int type;
        Result init;
    } devices[] = {{OUTPUT_DSOUND, ERR_OUTPUT_INIT}, {OUTPUT_WINMM, ERR_OUTPUT_INIT}, {OUTPUT_WASAPI, ERR_COM},
                   {OUTPUT_ASIO, ERR_OUTPUT_INIT}};
    // Each round needs setOutput to succeed again, so a failed init must leave the system
    // uninitialised and open to new settings.
    for (const auto& d : devices) {
        ASSERT_EQ(sys->setOutput(d.type), RESULT_OK);
        // Starts at -1 so that a written 0 can be told from a count that was not set.
        int n = -1;
        EXPECT_EQ(sys->getNumDrivers(&n), RESULT_OK);
        EXPECT_EQ(n, 0) << d.type;
        EXPECT_EQ(sys->init(8, 0, nullptr), d.init) << d.type;
    }
    EXPECT_EQ(sys->setOutput(77), ERR_PLUGIN_MISSING);
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    int n = 0;
    EXPECT_EQ(sys->getNumDrivers(&n), RESULT_OK);
    EXPECT_EQ(n, 1);
    char name[64];
    EXPECT_EQ(sys->getDriverInfo(0, name, sizeof name, nullptr), RESULT_OK);
    EXPECT_STREQ(name, "NoSound Driver");
    EXPECT_EQ(sys->getDriverInfo(1, name, sizeof name, nullptr), ERR_INVALID_PARAM);
    uint32_t caps = 0;
    int lo, hi, mode;
    EXPECT_EQ(sys->getDriverCaps(0, &caps, &lo, &hi, &mode), RESULT_OK);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(sys->getDriverCaps(1, &caps, &lo, &hi, &mode), ERR_INVALID_PARAM);

    // Non-real-time NoSound: one pass per update, no mixer thread.
    ASSERT_EQ(sys->init(8, 0, nullptr), RESULT_OK);
    // Still 0 after init, and exactly 5 after five updates; a mixer thread of its own would make
    // such exact counts impossible.
    EXPECT_EQ(si->output()->counter.load(), 0u);
    for (int i = 0; i < 5; ++i)
        sys->update();
    EXPECT_EQ(si->output()->counter.load(), 5u);
}

// State behind the fake clock, the fake device list and the callback below.
uint32_t gNow = 0;
uint32_t nowMs() { return gNow; }
int gDevices = 1;
int gCallbacks = 0;
Result deviceCallback(System*, int kind, void*, void*)
{
    EXPECT_EQ(kind, 0);
    ++gCallbacks;
    return RESULT_OK;
}

TEST_F(SonoSystem, UpdateClockAndDeviceList)
{
    osSetTimeSourceMs(nowMs);
    osSetDeviceCountSource([] { return gDevices; });
    // Drops any device count remembered from an earlier test, which could otherwise pass for a
    // change in this one.
    osResetDriverListCount();
    // 256 ms before the 32-bit millisecond clock wraps.
    gNow = 0xFFFFFF00u;
    gCallbacks = 0;
    si->setCallback(deviceCallback);
    ASSERT_EQ(sys->init(4, 4, nullptr), RESULT_OK); // no software mixer: update counts samples
    // The first update has no earlier time to compare with, so it only sets the reference and
    // reports 0.
    EXPECT_EQ(sys->update(), RESULT_OK);
    EXPECT_EQ(si->lastUpdateElapsed(), 0u);
    gNow += 100;
    sys->update();
    EXPECT_EQ(si->lastUpdateElapsed(), 100u);
    // 100 ms at 48000 samples a second is 100 * 48 = 4800 samples.
    EXPECT_EQ(si->samplesMixed(), 4800u);
    // The clock moves from 0xFFFFFF64 to 40. After a wrap the new time itself counts as the
    // elapsed time, so the result is 40 ms and 40 * 48 = 1920 samples; a plain unsigned difference
    // would give 196.
    gNow = 40; // wrapped
    sys->update();
    EXPECT_EQ(si->lastUpdateElapsed(), 40u);
    EXPECT_EQ(si->samplesMixed(), 4800u + 1920u);

    // Device changes: the callback comes from update, at most once a second.
    gNow = 5000;
    sys->update(); // first look at the list
    gDevices = 2;
    int n;
    sys->getNumDrivers(&n); // forced test sees the change but never calls back
    EXPECT_EQ(gCallbacks, 0);
    sys->update();
    EXPECT_EQ(gCallbacks, 1);
    gDevices = 3;
    gNow += 500;
    sys->update();
    EXPECT_EQ(gCallbacks, 1); // less than a second since the last test
    // Now at 6000, a full 1000 ms after the test at 5000, which is enough. The update at 5500 did
    // not restart the interval.
    gNow += 500;
    sys->update();
    EXPECT_EQ(gCallbacks, 2);
    sys->update();
    EXPECT_EQ(gCallbacks, 2);

    float a = -1, total = -1;
    EXPECT_EQ(sys->getCPUUsage(nullptr, nullptr, nullptr, nullptr, nullptr), RESULT_OK);
    // Each result pointer may be null. The total includes the first figure, so it cannot be
    // smaller.
    EXPECT_EQ(sys->getCPUUsage(&a, nullptr, nullptr, nullptr, &total), RESULT_OK);
    EXPECT_GE(total, a);
}

// For a speaker mode, the speaker indexes in sorted order and the ascending angle key of each.
struct SortCase {
    int mode;
    std::vector<int> order;
    std::vector<float> keys;
};

TEST_F(SonoSystem, SpeakerSortByMode)
{
    const SortCase cases[] = {
        {2, {1, 0}, {3, 7}},
        {3, {0, 1, 5, 4}, {0, 2, 4, 6}},
        {6, {0, 2, 1, 7, 5, 4, 6}, {0.42263f, 1, 1.57737f, 3, 4, 6, 7}},
        {7, {0, 2, 1, 5, 4}, {0, 1, 2, 4, 6}},
        {5, {0, 2, 1, 5, 4}, {0, 1, 2, 4, 6}},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(sys->setSpeakerMode(c.mode), RESULT_OK);
        // The count can differ from the output channels: mode 6 sorts 7 speakers but has 8
        // channels, and index 3 is in none of the orders.
        ASSERT_EQ(si->numSortedSpeakers(), int(c.order.size()));
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(si->sortedSpeaker(int(i))->index, c.order[i]);
            EXPECT_NEAR(si->sortedSpeaker(int(i))->key, c.keys[i], 1e-4);
        }
    }
    ASSERT_EQ(sys->setSpeakerMode(2), RESULT_OK);
    // In mode 2 the keys are 3 and 7. They differ by 4, half of the 8 units in a full turn, so the
    // pair is exactly opposite.
    EXPECT_FALSE(si->sortedSpeaker(0)->pairNotOpposite);
    EXPECT_FALSE(si->sortedSpeaker(1)->pairNotOpposite);
    EXPECT_EQ(si->outputChannels(), 2);
    ASSERT_EQ(sys->setSpeakerMode(3), RESULT_OK);
    EXPECT_TRUE(si->sortedSpeaker(0)->pairNotOpposite); // 90 degrees apart
    EXPECT_EQ(si->outputChannels(), 4);

    // From (0, 1) through (1, 0) and (0, -1) to (-1, 0) the key climbs by 2 per quarter turn: 1,
    // 3, 5, 7. The origin has no direction and gets 0.
    EXPECT_FLOAT_EQ(speakerAngleKey(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(speakerAngleKey(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(speakerAngleKey(1, 0), 3.0f);
    EXPECT_FLOAT_EQ(speakerAngleKey(0, -1), 5.0f);
    EXPECT_FLOAT_EQ(speakerAngleKey(-1, 0), 7.0f);
    EXPECT_EQ(si->set3DSpeakerPosition(8, 0, 0, true), ERR_INVALID_PARAM);
}

TEST(SonoSystemPool, WholeLifecycleInsideOneBuffer)
{
    // 24 << 17 elements of 8 bytes make the 24 << 20 bytes passed below. Being static, the buffer
    // lives on for as long as the memory manager may point into it.
    static std::vector<uint64_t> buffer(24u << 17); // 24 MB
    ASSERT_EQ(Memory_Initialize(buffer.data(), 24 << 20, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
    PoolState* pool = gGlobal->memory->pool();
    ASSERT_NE(pool, nullptr);
    System* sys;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    // No device thread: the pool is read below while the system runs, and a mixing thread
    // would allocate in it meanwhile.
    ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ(sys->init(256, 0, nullptr), RESULT_OK);
    EXPECT_GT(gGlobal->memory->currentBytes, 0u);
    EXPECT_TRUE(poolCheck(pool, nullptr, nullptr));
    EXPECT_EQ(sys->release(), RESULT_OK);
    // With the pool in use the counters must end at exactly 0, and the walk below checks the same
    // from the pool's side: no chunk may still be in use.
    EXPECT_EQ(gGlobal->memory->currentBytes, 0u);
    EXPECT_EQ(gGlobal->memory->currentBlocks, 0u);
    PoolWalk w;
    ASSERT_TRUE(poolCheck(pool, &w, nullptr));
    EXPECT_EQ(w.inUseChunks, 0u);
    // Sets memory up again without the buffer, which is accepted because no system exists any
    // more.
    EXPECT_EQ(Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu), RESULT_OK);
}

} // namespace

namespace {

TEST_F(SonoSystem, CreateDSPByType)
{
    DSPI* u = nullptr;
    EXPECT_EQ(si->createDSPByType(18, &u), ERR_UNINITIALIZED); // no registry yet
    ASSERT_EQ(sys->init(4, 0, nullptr), RESULT_OK);
    ASSERT_EQ(si->createDSPByType(18, &u), RESULT_OK);
    EXPECT_STREQ(u->description.name, "SFX Reverb");
    // Each unit is released before u is used for the next one; a lost unit would show up in the
    // fixture's memory check.
    u->release();
    ASSERT_EQ(si->createDSPByType(1, &u), RESULT_OK);
    EXPECT_STREQ(u->description.name, "SONO Mixer unit");
    u->release();
    EXPECT_EQ(si->createDSPByType(14, &u), ERR_PLUGIN_MISSING); // no effect has type 14
    EXPECT_EQ(si->createDSPByType(2, nullptr), ERR_INVALID_PARAM);
}

} // namespace

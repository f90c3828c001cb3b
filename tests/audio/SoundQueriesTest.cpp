// What a sound answers about itself through the public handles: its owner, its custom rolloff
// (which the channels that play it take), its memory, and the tracker-song controls.
#include "ModuleWriter.h"
#include "SonoScene.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <vector>

using namespace SONO;

namespace {

// Gives the released-handle test a non-null address to start from, so that clearing the pointer
// can be seen.
const float kNoPoint = 0.0f;

class SonoSoundQueries : public sonotest::FreeingSceneTest {
protected:
    void SetUp() override
    {
        FreeingSceneTest::SetUp();
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, 0, 2, 8), RESULT_OK);
        sys = scene.sys;
    }
    // A silent user sound: 16-bit mono at 44.1 kHz.
    Sound* userSound(uint32_t frames, uint32_t mode)
    {
        CreateSoundInfo info;
        // The length is in bytes, two for each 16-bit mono frame: 44100 frames give 88200 bytes.
        // The caller releases the sound.
        info.length = frames * 2;
        info.numChannels = 1;
        info.format = 2;
        info.defaultFrequency = 44100;
        Sound* s = nullptr;
        EXPECT_EQ(sys->createSound(nullptr, 0x400 | 0x40 | mode, &info, &s), RESULT_OK);
        return s;
    }
    System* sys = nullptr;
};

TEST_F(SonoSoundQueries, CustomRolloffIsCheckedAndTakenByTheChannel)
{
    Sound* s = userSound(44100, MODE_3D | MODE_CUSTOM_ROLLOFF | MODE_LOOP_NORMAL);
    // distance, volume, a third value not read
    const float curve[3][3] = {{0, 1, 7}, {10, 0.5f, 7}, {20, 0, 7}};
    struct Case {
        const char* what;
        const float* points;
        int count;
        Result want;
    };
    // Equal distances are refused as well as falling ones: 5 followed by 5 is enough, so distances
    // must rise strictly.
    const float falling[2][3] = {{5, 1, 0}, {5, 0.5f, 0}};
    const float tooLoud[2][3] = {{0, 1, 0}, {5, 1.5f, 0}};
    const float firstLoud[2][3] = {{0, 2, 0}, {5, 0.5f, 0}}; // the first point's volume is not checked
    // A NaN compares false with everything, so a plain test for volume > 1 would let it through;
    // this row makes sure that it is refused.
    const float notANumber[2][3] = {{0, 1, 0}, {5, std::nanf(""), 0}};
    // The order matters. The refused rows come first, then two accepted ones that are replaced in
    // turn, and the real curve comes last so that it is the one in force for the checks and the
    // playback below.
    const Case cases[] = {
        {"negative count", &curve[0][0], -1, ERR_INVALID_PARAM},
        {"no points", nullptr, 2, ERR_INVALID_PARAM},
        {"distances not rising", &falling[0][0], 2, ERR_INVALID_PARAM},
        {"volume above 1", &tooLoud[0][0], 2, ERR_INVALID_PARAM},
        {"volume NaN", &notANumber[0][0], 2, ERR_INVALID_PARAM},
        {"first volume free", &firstLoud[0][0], 2, RESULT_OK},
        {"none", nullptr, 0, RESULT_OK},
        {"the curve", &curve[0][0], 3, RESULT_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s->set3DCustomRolloff(c.points, c.count), c.want) << c.what;
    const float* kept = nullptr;
    int count = 0;
    ASSERT_EQ(s->get3DCustomRolloff(&kept, &count), RESULT_OK);
    // The sound hands back the very pointer it was given, not a copy, so the points must stay
    // alive and unchanged for as long as the sound uses them. Here the curve is a local that
    // outlives the sound's release.
    EXPECT_EQ(kept, &curve[0][0]);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(s->get3DCustomRolloff(nullptr, nullptr), RESULT_OK) << "either out may be null";

    // A channel of the sound follows the curve: half way to the last point, half the first's.
    Channel ch;
    ASSERT_EQ(sys->playSound(-1, s, false, &ch), RESULT_OK);
    const float at[3] = {0, 0, 15};
    ASSERT_EQ(ch.set3DAttributes(at, nullptr), RESULT_OK);
    // The update runs between placing the channel and asking for its audibility, so that the new
    // position has been worked into the volume.
    ASSERT_EQ(sys->update(), RESULT_OK);
    float audibility = 0;
    ASSERT_EQ(ch.getAudibility(&audibility), RESULT_OK);
    // Distance 15 lies between the points (10, 0.5) and (20, 0). Linear interpolation gives 0.5 +
    // (0 - 0.5) * (15 - 10) / (20 - 10) = 0.25.
    EXPECT_NEAR(audibility, 0.25f, 1e-5f);
    ASSERT_EQ(ch.stop(), RESULT_OK);
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoSoundQueries, SoundKnowsItsSystemAndGroup)
{
    Sound* s = userSound(100, 0);
    System* owner = nullptr;
    EXPECT_EQ(s->getSystemObject(&owner), RESULT_OK);
    EXPECT_EQ(owner, sys);
    EXPECT_EQ(s->getSystemObject(nullptr), ERR_INVALID_PARAM);
    SoundI* si = nullptr;
    ASSERT_EQ(SoundI::validate(s, &si), RESULT_OK);
    SoundGroupI* group = nullptr;
    EXPECT_EQ(si->getSoundGroup(&group), RESULT_OK);
    // The sound was created without naming a group, so it must be in the system's master group.
    EXPECT_EQ(group, scene.si->masterSoundGroup());
    EXPECT_EQ(si->getSoundGroup(nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(s->release(), RESULT_OK);
}

// The counts a sound gives agree with what the engine's memory manager handed out for it: the
// data, the sync points and the stream's buffers all show, and nothing is counted twice.
TEST_F(SonoSoundQueries, MemoryInfoCountsWhatTheSoundHolds)
{
    const uint32_t before = gGlobal->memory->currentBytes;
    Sound* s = userSound(44100, 0);
    // Taken directly after the creation, so that the difference holds this sound's allocations and
    // not those of later calls.
    const uint32_t handedOut = gGlobal->memory->currentBytes - before;
    uint32_t total = 0, data = 0;
    ASSERT_EQ(s->getMemoryInfo(MEMBITS_ALL, 0, &total), RESULT_OK);
    ASSERT_EQ(s->getMemoryInfo(MEMBITS_SOUND, 0, &data), RESULT_OK);
    EXPECT_GE(data, 88200u) << "the 16-bit data";
    EXPECT_LE(total, handedOut) << "nothing counted that was not allocated";
    // Allows a shortfall of one fiftieth, or 2 percent: if 90000 bytes were handed out, the sound
    // must account for at least 90000 - 1800 = 88200.
    EXPECT_GE(total, handedOut - handedOut / 50) << "and all but a little of what was";
    uint32_t again = 0;
    ASSERT_EQ(s->getMemoryInfo(MEMBITS_ALL, 0, &again), RESULT_OK);
    EXPECT_EQ(again, total) << "a second query counts afresh, not on top";

    SoundI* internal = nullptr;
    ASSERT_EQ(SoundI::validate(s, &internal), RESULT_OK);
    SyncPoint* p = nullptr;
    ASSERT_EQ(internal->addSyncPoint(100, TIMEUNIT_PCM, "a", &p), RESULT_OK);
    ASSERT_EQ(internal->addSyncPoint(200, TIMEUNIT_PCM, "b", &p), RESULT_OK);
    MemoryTracker details;
    // Overwrites total with the count that now includes both sync points. The comparison with the
    // system's figure further down relies on this newer value.
    ASSERT_EQ(internal->getMemoryInfo(MEMBITS_ALL, 0, &total, &details), RESULT_OK);
    // Greater than twice the size minus one means at least two whole SyncPoint objects, one for
    // each point added above.
    EXPECT_GT(details.sum(MEMBITS_SYNCPOINT, 0), 2u * uint32_t(sizeof(SyncPoint)) - 1u);
    // The tracker's breakdown and the single total come from the same query, so their sums must
    // match exactly.
    EXPECT_EQ(details.sum(MEMBITS_ALL, 0), total);

    // A stream counts its double buffer and its stream channel.
    const std::vector<uint8_t> wav = sonotest::sineWav(1, 44100, 441000, 440.0);
    CreateSoundInfo info;
    // This length is the byte size of the whole WAV image, header included, unlike the raw sample
    // data of a user sound.
    info.length = uint32_t(wav.size());
    Sound* stream = nullptr;
    ASSERT_EQ(sys->createStream(wav.data(), 0x800 | 0x40, &info, &stream), RESULT_OK);
    uint32_t streamBytes = 0;
    ASSERT_EQ(stream->getMemoryInfo(MEMBITS_SOUND, 0, &streamBytes), RESULT_OK);
    EXPECT_GT(streamBytes, 8192u) << "its buffer";
    uint32_t file = 0, codec = 0;
    ASSERT_EQ(stream->getMemoryInfo(MEMBITS_FILE, 0, &file), RESULT_OK);
    ASSERT_EQ(stream->getMemoryInfo(MEMBITS_CODEC, 0, &codec), RESULT_OK);
    EXPECT_GT(file, 0u);
    EXPECT_GT(codec, 0u);

    // The system's count holds both sounds' and drops when they go.
    uint32_t withSounds = 0, without = 0;
    ASSERT_EQ(sys->getMemoryInfo(MEMBITS_ALL, 0, &withSounds), RESULT_OK);
    // A lower bound: total covers everything the first sound holds, while streamBytes leaves out
    // the stream's file and codec memory.
    EXPECT_GE(withSounds, total + streamBytes);
    EXPECT_LE(withSounds, gGlobal->memory->currentBytes);
    EXPECT_EQ(s->release(), RESULT_OK);
    EXPECT_EQ(stream->release(), RESULT_OK);
    ASSERT_EQ(sys->getMemoryInfo(MEMBITS_ALL, 0, &without), RESULT_OK);
    // Both sounds are gone, so the count must fall by more than the first one's share alone.
    // Reading it before the second release would not prove that.
    EXPECT_LT(without, withSounds - total);
    EXPECT_EQ(sys->getMemoryInfo(MEMBITS_ALL, 0, nullptr), RESULT_OK) << "the total is optional";
}

TEST_F(SonoSoundQueries, TrackerControlsReachTheSongOnly)
{
    modtest::Mod mod;
    mod.signature = "6CHN";
    // Six channels make 0 to 5 the valid indices, so 6 is the first one refused below.
    mod.channels = 6;
    mod.samples.push_back({modtest::sine8(64, 16), 0, 64, 0, 32});
    mod.pattern(0)[0][0] = {428, 1, 0, 0};
    const std::vector<uint8_t> bytes = mod.bytes();
    CreateSoundInfo info;
    info.length = uint32_t(bytes.size());
    Sound* song = nullptr;
    ASSERT_EQ(sys->createSound(bytes.data(), 0x800 | 0x40, &info, &song), RESULT_OK);
    int channels = 0;
    EXPECT_EQ(song->getMusicNumChannels(&channels), RESULT_OK);
    EXPECT_EQ(channels, 6);
    struct Speed {
        float set, read;
    };
    // Speeds are clamped, not refused: 1000 reads back as 100 and 0 as 0.01. The last row sets the
    // speed back to 1.
    for (Speed k : {Speed{2.0f, 2.0f}, Speed{1000.0f, 100.0f}, Speed{0.0f, 0.01f}, Speed{1.0f, 1.0f}}) {
        float speed = 0;
        EXPECT_EQ(song->setMusicSpeed(k.set), RESULT_OK);
        EXPECT_EQ(song->getMusicSpeed(&speed), RESULT_OK);
        EXPECT_FLOAT_EQ(speed, k.read) << k.set;
    }
    float volume = 0;
    EXPECT_EQ(song->setMusicChannelVolume(1, 0.25f), RESULT_OK);
    EXPECT_EQ(song->getMusicChannelVolume(1, &volume), RESULT_OK);
    EXPECT_FLOAT_EQ(volume, 0.25f);
    // The calls run in the order of the rows while the array is being filled, and the loop
    // afterwards merely compares their results. The variable volume is passed to some of them, so
    // it is read anew from the song before it is checked again.
    const struct {
        const char* what;
        Result got;
    } refused[] = {
        {"volume of channel 6 of 6", song->setMusicChannelVolume(6, 0.5f)},
        {"volume of channel -1", song->setMusicChannelVolume(-1, 0.5f)},
        {"volume above 1", song->setMusicChannelVolume(0, 1.5f)},
        {"volume NaN", song->setMusicChannelVolume(0, std::nanf(""))},
        {"reading channel 6 of 6", song->getMusicChannelVolume(6, &volume)},
        {"reading channel -1", song->getMusicChannelVolume(-1, &volume)},
        {"null volume", song->getMusicChannelVolume(1, nullptr)},
        {"null channel count", song->getMusicNumChannels(nullptr)},
        {"null speed", song->getMusicSpeed(nullptr)},
        {"speed NaN", song->setMusicSpeed(std::nanf(""))},
    };
    for (const auto& c : refused)
        EXPECT_EQ(c.got, ERR_INVALID_PARAM) << c.what;
    EXPECT_EQ(song->getMusicChannelVolume(1, &volume), RESULT_OK);
    EXPECT_FLOAT_EQ(volume, 0.25f) << "a refused call leaves the volume";

    // A sound that is no song has none of them, and reads speed 0.
    Sound* plain = userSound(100, 0);
    // Starts at 5 so that the 0 read below must have been written by the call, even though that
    // call fails with ERR_FORMAT.
    float speed = 5;
    // The handle is valid here, so the error tells of the kind of sound: ERR_FORMAT, not
    // ERR_INVALID_PARAM or ERR_INVALID_HANDLE.
    EXPECT_EQ(plain->getMusicNumChannels(&channels), ERR_FORMAT);
    EXPECT_EQ(plain->getMusicSpeed(&speed), ERR_FORMAT);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_EQ(plain->setMusicSpeed(2.0f), ERR_FORMAT);
    EXPECT_EQ(plain->setMusicChannelVolume(0, 1.0f), ERR_FORMAT);
    EXPECT_EQ(plain->release(), RESULT_OK);
    EXPECT_EQ(song->release(), RESULT_OK);
}

// A released sound's handle is refused by each query, and the outs are cleared.
TEST_F(SonoSoundQueries, ReleasedSoundHandleIsRefused)
{
    Sound* s = userSound(100, 0);
    ASSERT_EQ(s->release(), RESULT_OK);
    // The outs start with values that differ from their cleared state, so the null pointers and
    // the zero checked at the end can come from nothing but the refused calls.
    System* owner = sys;
    const float* points = &kNoPoint;
    int count = 7;
    uint32_t total = 7;
    float value = 7;
    // Every query is made here, while the array is filled, so the outs already hold their final
    // values when the loop compares the results. The arguments would be acceptable for a live
    // sound, which leaves the handle as the reason for refusal.
    const struct {
        const char* what;
        Result got;
    } cases[] = {
        {"getSystemObject", s->getSystemObject(&owner)},
        {"set3DCustomRolloff", s->set3DCustomRolloff(nullptr, 0)},
        {"get3DCustomRolloff", s->get3DCustomRolloff(&points, &count)},
        {"getMemoryInfo", s->getMemoryInfo(MEMBITS_ALL, 0, &total)},
        {"getMusicNumChannels", s->getMusicNumChannels(&count)},
        {"setMusicChannelVolume", s->setMusicChannelVolume(0, 1.0f)},
        {"getMusicChannelVolume", s->getMusicChannelVolume(0, &value)},
        {"setMusicSpeed", s->setMusicSpeed(1.0f)},
        {"getMusicSpeed", s->getMusicSpeed(&value)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, ERR_INVALID_HANDLE) << c.what;
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(total, 0u);
}

} // namespace

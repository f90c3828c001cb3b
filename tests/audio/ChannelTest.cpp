#include "audio/core/channels/ChannelGroupI.h"
#include "SonoScene.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/OsMisc.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/output/OutputSoftware.h"

#include "audio/output/OutputPolled.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <limits>
#include <vector>

using namespace SONO;

namespace {

std::atomic<uint32_t> gNow{1000};
uint32_t nowMs() { return gNow; }

struct CallbackLog {
    std::vector<std::pair<int, intptr_t>> calls;
} gLog;

Result logCallback(uint32_t, int type, intptr_t a, intptr_t)
{
    gLog.calls.push_back({type, a});
    return RESULT_OK;
}

class SonoChannels : public ::testing::Test {
protected:
    void start(int channels, int softwareVoices = 32, int speakerMode = 2, uint32_t flags = 0)
    {
        osSetTimeSourceMs(nowMs);
        gNow = 1000;
        bytesBefore = gGlobal->memory->currentBytes;
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
        si->setOutput(OUTPUT_NOSOUND); // polled: the tests drive its mixer clock
        si->setSoftwareChannels(softwareVoices);
        si->setSpeakerMode(speakerMode);
        ASSERT_EQ(sys->init(channels, flags, nullptr), RESULT_OK);
        ASSERT_EQ(sys->update(), RESULT_OK); // the first update measures no time
        gLog.calls.clear();
    }
    void TearDown() override
    {
        if (sys) {
            EXPECT_EQ(sys->release(), RESULT_OK);
            EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
        }
        osSetTimeSourceMs(nullptr);
        gGlobal->randomSeed = 0;
    }
    SoundI* makeSound(uint32_t frames = 44100, uint32_t mode = 0)
    {
        return sonotest::userSound(si, frames, mode);
    }
    ChannelI* play(SoundI* s, int index = -1, bool paused = false)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(index, s, paused, &c), RESULT_OK);
        return c;
    }
    void advance(uint32_t ms)
    {
        gNow += ms;
        EXPECT_EQ(sys->update(), RESULT_OK);
    }
    // Waits until the mixer thread has mixed every block the (test) clock has reached.
    void mixerCaughtUp()
    {
        auto* polled = static_cast<OutputPolled*>(si->output());
        uint32_t L = 0;
        int N = 0;
        si->getDSPBufferSize(&L, &N);
        int target = int((OutputPolled::clockPosition(si->sampleRate()) / L) % uint32_t(N));
        for (int i = 0; i < 2000 && polled->blockIndex.load() != target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(polled->blockIndex.load(), target);
    }
    // Moves the clock in steps shorter than a block, the mixer thread keeping up.
    void advanceMixed(uint32_t ms)
    {
        for (uint32_t done = 0; done < ms; done += 5) {
            gNow += 5;
            mixerCaughtUp();
        }
        EXPECT_EQ(sys->update(), RESULT_OK);
    }
    bool isVirtual(ChannelI* c) { return sonotest::isVirtual(c); }
    System* sys = nullptr;
    SystemI* si = nullptr;
    uint32_t bytesBefore = 0;
};

TEST_F(SonoChannels, HandlesStopAndReuse)
{
    start(4);
    SoundI* s = makeSound();
    ChannelI* c = play(s, 2);
    ASSERT_NE(c, nullptr);
    uint32_t h1 = c->handle;
    EXPECT_EQ(h1 >> 28, uint32_t(si->index()));
    EXPECT_EQ((h1 >> 16) & 0xFFF, 2u);
    ChannelI* found;
    EXPECT_EQ(ChannelI::validate(h1, &found), RESULT_OK);
    EXPECT_EQ(found, c);
    EXPECT_EQ(c->stop(), RESULT_OK);
    EXPECT_EQ(ChannelI::validate(h1, &found), ERR_INVALID_HANDLE); // stopped
    EXPECT_TRUE(c->isInList(si->freeChannels()));
    ChannelI* again = play(s, 2);
    ASSERT_EQ(again, c);
    EXPECT_EQ(ChannelI::validate(h1, &found), ERR_CHANNEL_STOLEN); // reused for another play
    EXPECT_EQ(ChannelI::validate(h1 & 0xFFFF0000u, &found), RESULT_OK); // count 0: the slot itself
    EXPECT_EQ(found, c);
    EXPECT_EQ(ChannelI::validate((h1 & 0x0FFFFFFFu) | (9u << 28), &found), ERR_INVALID_HANDLE);
    EXPECT_EQ(ChannelI::validate((h1 & 0xF000FFFFu) | (4u << 16), &found), ERR_INVALID_HANDLE);
    c->handle = (c->handle & 0xFFFF0000u) | 65535u;
    c->referenceStamp(true);
    EXPECT_EQ(c->handle & 0xFFFF, 1u); // 65535 wraps to 1
}

// playSound with index -2 and a channel handle: a live handle's channel is reused in place
// (same handle, the old sound stopped, its voices given back); any other handle takes a
// free channel as index -1 does.
TEST_F(SonoChannels, PlayOnAHeldChannelReusesItInPlace)
{
    enum class Held { Live, Stopped, None, Paused };
    struct Case {
        const char* name;
        Held held;
        bool inPlace;
    };
    const Case cases[] = {
        {"live", Held::Live, true},
        {"paused", Held::Paused, true},
        {"stopped", Held::Stopped, false},
        {"none", Held::None, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        start(4);
        SoundI* first = makeSound(44100);
        SoundI* second = makeSound(22050);
        Channel ch;
        if (k.held != Held::None) {
            ASSERT_EQ(sys->playSound(-1, first->handle(), k.held == Held::Paused, &ch), RESULT_OK);
            if (k.held == Held::Stopped) {
                ASSERT_EQ(ch.stop(), RESULT_OK);
            }
        }
        const uint32_t before = ch.handle;
        ChannelI* old = nullptr;
        ChannelI::validate(before & 0xFFFF0000u, &old);
        ASSERT_EQ(sys->playSound(-2, second->handle(), false, &ch), RESULT_OK);
        ChannelI* now = nullptr;
        ASSERT_EQ(ChannelI::validate(ch.handle, &now), RESULT_OK);
        EXPECT_EQ(now->currentSound, second);
        EXPECT_EQ(first->playingChannels, 0) << "the old sound still plays";
        EXPECT_EQ(second->playingChannels, 1);
        EXPECT_EQ(si->softwareOutput()->pool.used(), 1) << "voices of the old sound kept";
        EXPECT_EQ(int(si->usedChannels().count()), 1);
        if (k.inPlace) {
            EXPECT_EQ(ch.handle, before);
            EXPECT_EQ(now, old);
        } else {
            EXPECT_NE(ch.handle, before);
            ChannelI* stale = nullptr;
            if (before) {
                EXPECT_NE(ChannelI::validate(before, &stale), RESULT_OK);
            }
        }
        bool playing = false;
        EXPECT_EQ(ch.isPlaying(&playing), RESULT_OK);
        EXPECT_TRUE(playing);
        TearDown();
        sys = nullptr;
    }
}

TEST_F(SonoChannels, VolumeMuteSpeakersPositionAndPriority)
{
    start(4, 32, 3); // quad
    SoundI* s = makeSound(1000);
    ChannelI* c = play(s);
    ChannelReal* v = c->voices[0];
    EXPECT_EQ(c->setVolume(1.5f), RESULT_OK);
    EXPECT_EQ(c->volume, 1.0f);
    c->setVolume(0.25f);
    EXPECT_EQ(c->setMute(true), RESULT_OK);
    EXPECT_EQ(v->sentVolume, 0.0f);
    EXPECT_EQ(c->volume, 0.25f);
    c->setMute(false);
    EXPECT_EQ(v->sentVolume, 0.25f);

    const float levels[2] = {0.5f, 1.5f};
    EXPECT_EQ(c->setSpeakerLevels(4, levels, 1), RESULT_OK);
    EXPECT_EQ(v->lastSpeaker, 2); // back left is row 2 in quad
    EXPECT_EQ(c->speakerLevels[2][0], 0.5f);
    EXPECT_EQ(c->setSpeakerLevels(2, levels, 1), ERR_INVALID_SPEAKER);
    EXPECT_EQ(c->setSpeakerLevels(5, levels, 2), RESULT_OK);
    EXPECT_EQ(c->speakerLevels[3][1], 1.0f); // clamped
    EXPECT_EQ(c->setSpeakerLevels(0, nullptr, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(c->setSpeakerLevels(0, levels, 7), ERR_TOOMANYCHANNELS);

    c->setPosition(100, 2);
    EXPECT_EQ(c->setPosition(1000, 2), ERR_INVALID_POSITION);
    uint32_t pos;
    c->getPosition(&pos, 2);
    EXPECT_EQ(pos, 100u);
    EXPECT_EQ(c->setLoopPoints(10, 2, 10, 2), ERR_INVALID_PARAM);
    EXPECT_EQ(c->setLoopPoints(10, 8, 20, 2), ERR_FORMAT);
    EXPECT_EQ(c->setLoopPoints(10, 2, 20, 2), RESULT_OK);
    EXPECT_EQ(v->loopLength, 11u);
    EXPECT_EQ(c->setPriority(257), ERR_INVALID_PARAM);
    EXPECT_EQ(c->setLoopCount(-2), ERR_INVALID_PARAM);
    EXPECT_EQ(c->setDelay(4, 0, 0), ERR_INVALID_PARAM);
    c->setPan(-3.0f);
    EXPECT_EQ(c->pan, -1.0f);
    EXPECT_EQ(v->sentPanLR, -1.0f);
}

TEST_F(SonoChannels, EndDelayAndStopBits)
{
    start(4, 0); // virtual voices: they advance with the update clock
    SoundI* s = makeSound(4410); // 100 ms
    ChannelI* c = play(s);
    c->setCallback(logCallback);
    c->setDelay(0, 200, 0);
    EXPECT_EQ(c->stopEx(0x7F), RESULT_OK); // 0x20: an end delay keeps it playing
    bool playing = false;
    c->isPlaying(&playing);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(gLog.calls.empty());
    advance(150); // the sound ends; the delay runs
    c->isPlaying(&playing);
    EXPECT_TRUE(playing);
    advance(100);
    advance(10);
    EXPECT_TRUE(c->isInList(si->freeChannels()));
    ASSERT_EQ(gLog.calls.size(), 1u); // end callback once
    EXPECT_EQ(gLog.calls[0].first, 0);

    // 0x90: keeps the handle and the slot; 0x5F: everything back.
    c = play(s);
    uint32_t h = c->handle;
    c->setCallback(logCallback);
    gLog.calls.clear();
    ChannelReal* virt = nullptr;
    ASSERT_EQ(si->getFreeVirtualVoice(&virt), RESULT_OK);
    si->moveChannelToVoices(c, &virt, 1, 0x90);
    EXPECT_EQ(c->handle, h);
    EXPECT_FALSE(c->isInList(si->freeChannels()));
    EXPECT_TRUE(isVirtual(c));
    c->stopEx(0x5F);
    EXPECT_NE(c->handle, h);
    EXPECT_TRUE(c->isInList(si->freeChannels()));
    EXPECT_EQ(c->callback, nullptr);
    EXPECT_EQ(c->voices[0], nullptr);
    ChannelI* found;
    EXPECT_EQ(ChannelI::validate(h, &found), ERR_INVALID_HANDLE);
}

TEST_F(SonoChannels, VariationsDrawFromTheEngineSeed)
{
    start(4);
    SoundI* s = makeSound();
    s->setDefaults(44100, 0.5f, 0.0f, 128);
    s->setVariations(1000, 0.5f, 0.5f);
    gGlobal->randomSeed = 1;
    ChannelI* c = play(s);
    EXPECT_FLOAT_EQ(c->frequency, 44100.0f + 1000.0f * (41.0f / 16384.0f - 1.0f));
    EXPECT_FLOAT_EQ(c->volume, std::min(1.0f, 0.5f + 0.5f * (18467.0f / 16384.0f - 1.0f)));
    EXPECT_FLOAT_EQ(c->pan, std::max(-1.0f, 0.5f * (6334.0f / 8192.0f - 2.0f)));
    gGlobal->randomSeed = 0;
    s->setVariations(0, 0.5f, 0);
    c = play(s);
    EXPECT_FLOAT_EQ(c->volume, 0.5f + 0.5f * (38.0f / 16384.0f - 1.0f));
}

TEST_F(SonoChannels, VirtualSwapKeepsTheState)
{
    start(4);
    SoundI* s = makeSound(44100, 2);
    ChannelI* c = play(s);
    ASSERT_FALSE(isVirtual(c));
    ChannelGroupI* group;
    ASSERT_EQ(ChannelGroupI::create(si, "sfx", &group), RESULT_OK);
    c->setChannelGroup(group);
    c->setVolume(0.5f);
    c->setFrequency(22050);
    c->setPan(0.25f);
    c->setLoopPoints(100, 2, 1099, 2);
    c->setLoopCount(3);
    c->setPosition(500, 2);
    c->setMute(true);
    c->setPaused(true);
    c->setCallback(logCallback);

    ASSERT_EQ(c->forceVirtual(true), RESULT_OK);
    ASSERT_TRUE(isVirtual(c));
    auto check = [&] {
        ChannelReal* v = c->voices[0];
        EXPECT_EQ(c->volume, 0.5f);
        EXPECT_EQ(v->sentFrequency, 22050.0f);
        EXPECT_EQ(v->sentPanLR, 0.25f);
        EXPECT_EQ(v->position, 500u);
        EXPECT_EQ(v->loopStart, 100u);
        EXPECT_EQ(v->loopLength, 1000u);
        EXPECT_EQ(v->loopCount, 3);
        EXPECT_TRUE(c->flags & ChannelI::FLAG_MUTED);
        EXPECT_TRUE(c->flags & ChannelI::FLAG_PAUSED);
        EXPECT_TRUE(v->status & ChannelReal::STATUS_PAUSED);
        EXPECT_EQ(c->channelGroup, group);
    };
    check();
    c->forceVirtual(false);
    advance(0); // the virtual-voice pass gives it a real voice again
    EXPECT_FALSE(isVirtual(c));
    check();
    ASSERT_EQ(gLog.calls.size(), 2u);
    EXPECT_EQ(gLog.calls[0], (std::pair<int, intptr_t>{1, 1}));
    EXPECT_EQ(gLog.calls[1], (std::pair<int, intptr_t>{1, 0}));
    c->stop();
    group->release();
}

TEST_F(SonoChannels, EmulatedVoiceAdvances)
{
    start(4, 0); // no software voices: every channel is virtual
    SoundI* s = makeSound(44100);
    ChannelI* c = play(s);
    ChannelReal* v = c->voices[0];
    ASSERT_TRUE(isVirtual(c));
    c->flags &= ~ChannelI::FLAG_HELD;
    v->update(100);
    EXPECT_EQ(v->position, 4410u);
    c->frequency = -44100;
    v->update(100);
    v->update(100);
    EXPECT_EQ(v->position, 0u);
    bool playing;
    v->isPlaying(&playing);
    EXPECT_TRUE(playing); // backwards without a loop: rests at 0

    c->frequency = 44100;
    v->mode = 2;
    v->loopStart = 1000;
    v->loopLength = 1000;
    v->loopCount = 2;
    v->position = 1500;
    v->update(20); // 882 -> 2382: wraps to 1382
    EXPECT_EQ(v->position, 1382u);
    EXPECT_EQ(v->loopCount, 1);
    v->update(20); // 2264 -> 1264
    EXPECT_EQ(v->loopCount, 0);
    v->update(20); // passes the end with no loops left
    EXPECT_EQ(v->position, 2000u);
    v->isPlaying(&playing);
    EXPECT_FALSE(playing);

    v->status |= ChannelReal::STATUS_PLAYING;
    v->mode = 1;
    v->position = 0;
    c->startClock = si->mixerClock() + 1000;
    v->update(100);
    EXPECT_EQ(v->position, 0u); // starts in the future
    c->startClock = 0;
    v->mode = 0x80000001u;
    v->update(100);
    EXPECT_EQ(v->position, 0u); // a virtual voice that does not advance
    v->mode = 1;
    v->loopLength = 0;
    v->mode = 2; // a loop of length 0 plays as no loop
    v->position = 44000;
    v->update(100);
    v->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

// An offline render (the non-real-time WAV writer mixes a block in each update) keeps the time of
// what it has mixed, whatever the wall clock does between updates: stand still, as on a fast
// machine, or jump 250 ms, as on a loaded one. Of 64 or 200 plays of a 0.5 s tone fired together
// (32 real voices, the rest virtual), each ends with the tone and the render is the same under both
// clocks; a sound group's fade and an end delay keep that time too.
TEST(SonoOfflineRender, KeepsTheTimeMixed)
{
    constexpr uint32_t kBlock = 1024, kTone = 24000; // 0.5 s at 48 kHz
    const std::vector<uint8_t> tone = sonotest::sineWav(1, 48000, kTone, 440.0);
    const std::string path = sonotest::tempPath("offline_clock.wav");
    osSetTimeSourceMs(nowMs);
    struct Render {
        sonotest::Scene scene;
        Sound* sound = nullptr;
        uint32_t step;
        Render(int type, void* extra, uint32_t wallStep, const std::vector<uint8_t>& image) : step(wallStep)
        {
            gNow = 1000;
            EXPECT_EQ(scene.start(type, 2, extra, 0, 2, 256), RESULT_OK);
            CreateSoundInfo info;
            info.length = uint32_t(image.size());
            EXPECT_EQ(scene.sys->createSound(image.data(), 0x800 | 0x40, &info, &sound), RESULT_OK);
        }
        void updates(uint32_t n)
        {
            for (uint32_t i = 0; i < n; ++i) {
                gNow += step;
                ASSERT_EQ(scene.sys->update(), RESULT_OK);
            }
        }
    };
    const uint32_t toneUpdates = kTone / kBlock + 2; // every block of the tone mixed, and one update after it
    for (int plays : {64, 200}) {
        std::vector<uint8_t> renders[2];
        for (uint32_t step : {0u, 250u}) {
            SCOPED_TRACE(std::to_string(plays) + " plays, the wall clock " + std::to_string(step) + " ms an update");
            {
                Render r(OUTPUT_WAVWRITER_NRT, const_cast<char*>(path.c_str()), step, tone);
                ASSERT_NE(r.sound, nullptr);
                std::vector<Channel> channels(static_cast<size_t>(plays), Channel());
                for (Channel& c : channels)
                    ASSERT_EQ(r.scene.sys->playSound(-1, r.sound, false, &c), RESULT_OK);
                ASSERT_NO_FATAL_FAILURE(r.updates(toneUpdates));
                int playing = 0;
                for (Channel& c : channels) {
                    bool p = false;
                    c.isPlaying(&p); // a channel that ended is no channel any more
                    playing += p;
                }
                EXPECT_EQ(playing, 0);
            }
            renders[step != 0] = sonotest::readAll(path);
            // The tone to its end (16-bit stereo after the writer's 68-byte header), then silence.
            const std::vector<uint8_t>& w = renders[step != 0];
            ASSERT_GT(w.size(), 68u + (kTone + kBlock) * 4);
            uint32_t lastSound = 0;
            for (uint32_t f = 0; 68 + (f + 1) * 4 <= w.size(); ++f)
                if (vossik::LoadLE32(&w[68 + f * 4]) != 0)
                    lastSound = f;
            EXPECT_GE(lastSound, kTone - 64);
            EXPECT_LT(lastSound, kTone);
        }
        EXPECT_TRUE(renders[0] == renders[1]);
    }

    for (uint32_t step : {0u, 250u}) {
        SCOPED_TRACE("the wall clock " + std::to_string(step) + " ms an update");
        Render r(OUTPUT_NOSOUND_NRT, nullptr, step, tone);
        ASSERT_NE(r.sound, nullptr);
        SoundI* sound = nullptr;
        ASSERT_EQ(SoundI::validate(r.sound, &sound), RESULT_OK);
        SoundGroupI* group = nullptr;
        ASSERT_EQ(r.scene.si->createSoundGroup("two", &group), RESULT_OK);
        ASSERT_EQ(sound->setSoundGroup(group), RESULT_OK);
        group->maxAudible = 2;
        group->behaviour = SoundGroupI::BEHAVIOUR_MUTE;
        group->muteFadeSpeed = 0.1f; // 100 ms
        Channel first, second;
        ASSERT_EQ(r.scene.sys->playSound(-1, r.sound, false, &first), RESULT_OK);
        ASSERT_EQ(r.scene.sys->playSound(-1, r.sound, false, &second), RESULT_OK);
        ASSERT_EQ(first.setDelay(0, 200, 0), RESULT_OK); // heard ends, then 200 ms more
        ASSERT_NO_FATAL_FAILURE(r.updates(1));
        group->maxAudible = 1; // one of the two fades out over 100 ms of the mix
        ASSERT_NO_FATAL_FAILURE(r.updates(3)); // 64 ms
        ChannelI* a = nullptr;
        ChannelI* b = nullptr;
        ASSERT_EQ(ChannelI::validate(first.handle, &a), RESULT_OK);
        ASSERT_EQ(ChannelI::validate(second.handle, &b), RESULT_OK);
        const float fading = std::min(a->fadeLevel, b->fadeLevel);
        EXPECT_GT(fading, 0.2f);
        EXPECT_LT(fading, 0.6f);
        ASSERT_NO_FATAL_FAILURE(r.updates(2)); // 107 ms
        EXPECT_EQ(std::min(a->fadeLevel, b->fadeLevel), 0.0f);
        // The tone ends in the mix of update 24; 200 ms (10 updates) later the first channel goes.
        ASSERT_NO_FATAL_FAILURE(r.updates(toneUpdates - 6 + 8));
        bool playing = false;
        EXPECT_EQ(first.isPlaying(&playing), RESULT_OK);
        EXPECT_TRUE(playing);
        ASSERT_NO_FATAL_FAILURE(r.updates(3));
        playing = true;
        first.isPlaying(&playing);
        EXPECT_FALSE(playing);
    }
    osSetTimeSourceMs(nullptr);
}

TEST_F(SonoChannels, PlayStealsAndUpdateEnds)
{
    start(2);
    SoundI* s = makeSound(4410);
    s->openState = 1;
    ChannelI* c = reinterpret_cast<ChannelI*>(1);
    EXPECT_EQ(si->playSound(-1, s, false, &c), ERR_NOTREADY);
    EXPECT_EQ(c, nullptr);
    s->openState = 0;
    ChannelI* a = play(s);
    ChannelI* b = play(s);
    a->setPriority(10);
    b->setPriority(200); // least important
    ChannelI* third = play(s);
    EXPECT_EQ(third, b);

    a->setCallback(logCallback);
    advanceMixed(50);
    EXPECT_FALSE(a->isInList(si->freeChannels()));
    advanceMixed(60); // the 100 ms sound has ended
    EXPECT_TRUE(a->isInList(si->freeChannels()));
    ASSERT_EQ(gLog.calls.size(), 1u);
    EXPECT_EQ(gLog.calls[0].first, 0);
    advance(10);
    EXPECT_EQ(gLog.calls.size(), 1u);
}

// The channel lists are checked after every update in the asserting build; here each kind of
// break is made by hand and named, and the lists mended pass again.
TEST_F(SonoChannels, CheckChannelsNamesABrokenList)
{
    start(4);
    SoundI* s = makeSound(4410);
    ChannelI* a = play(s);
    ChannelI* b = play(s);
    a->setPriority(10);
    b->setPriority(200); // two keys well below the largest
    advance(10);         // the update keys them on the audibility list
    const char* why = nullptr;
    ASSERT_TRUE(si->checkChannels(&why)) << why;

    a->removeNode(); // off the used list and onto neither
    EXPECT_FALSE(si->checkChannels(&why));
    EXPECT_STREQ(why, "a channel is on neither the free nor the used list");
    a->data = a;
    a->addToTail(si->usedChannels());
    ASSERT_TRUE(si->checkChannels(&why)) << why;

    LinkedListNode* before = b->prev;
    b->prev = b;
    EXPECT_FALSE(si->checkChannels(&why));
    EXPECT_STREQ(why, "a channel list's links disagree or run past the channel count");
    b->prev = before;

    auto* first = static_cast<SortedLinkedListNode*>(si->audibilityList().next);
    ASSERT_NE(first->next, &si->audibilityList()); // both channels are keyed
    const uint32_t key = first->priority;
    first->priority = 0xFFFFFFFEu; // ahead of the next one's smaller key
    EXPECT_FALSE(si->checkChannels(&why));
    EXPECT_STREQ(why, "a sorted channel list is out of key order");
    first->priority = key;

    SortedLinkedListNode stray;
    stray.addSorted(si->audibilityList(), 0);
    EXPECT_FALSE(si->checkChannels(&why));
    EXPECT_STREQ(why, "a sorted channel list holds a node that is not its channel's own");
    stray.removeNode();

    EXPECT_TRUE(si->checkChannels(&why)) << why;
    advance(10);
}

TEST_F(SonoChannels, RealVoicesGoToTheMostImportant)
{
    start(8, 4, 2, 0x80); // flag 0x80: a silent channel goes virtual
    SoundI* s = makeSound(441000, 2);
    std::vector<ChannelI*> ch;
    for (int i = 0; i < 6; ++i)
        ch.push_back(play(s));
    EXPECT_TRUE(isVirtual(ch[4]));
    EXPECT_TRUE(isVirtual(ch[5]));
    const int priorities[6] = {50, 60, 0, 40, 1, 30};
    for (int i = 0; i < 6; ++i)
        ch[i]->setPriority(priorities[i]);
    ch[2]->setVolume(0.0f); // the most important by priority, but silent: forced virtual
    advance(10);
    // Real: priorities 1, 30, 40, 50; virtual: 0 (forced) and 60.
    EXPECT_TRUE(isVirtual(ch[2]));
    EXPECT_FALSE(isVirtual(ch[4]));
    EXPECT_FALSE(isVirtual(ch[5]));
    EXPECT_FALSE(isVirtual(ch[3]));
    EXPECT_FALSE(isVirtual(ch[0]));
    EXPECT_TRUE(isVirtual(ch[1]));
    EXPECT_EQ(si->softwareOutput()->pool.used(), 4);
}

// Model of the virtual-voice pass over channels in order of importance: a virtual channel
// takes free voices when enough are free; otherwise real channels counted from the
// least important end (never past the candidate) give theirs up only when that is enough,
// and the candidate search stops where that count stopped.
std::vector<bool> modelVoicePass(std::vector<bool> real, const std::vector<int>& width, int voices)
{
    const int n = int(real.size());
    int free = voices;
    for (int i = 0; i < n; ++i)
        free -= real[size_t(i)] ? width[size_t(i)] : 0;
    int scanEnd = n;
    for (int cand = 0; cand < n && cand != scanEnd;) {
        const size_t c = size_t(cand);
        if (real[c]) {
            ++cand;
            continue;
        }
        if (free >= width[c]) {
            real[c] = true;
            free -= width[c];
            continue;
        }
        int found = free, scan = scanEnd;
        std::vector<int> victims;
        while (found < width[c] && scan - 1 != cand) {
            --scan;
            if (real[size_t(scan)]) {
                victims.push_back(scan);
                found += width[size_t(scan)];
            }
        }
        if (found < width[c] || victims.empty()) {
            ++cand;
            continue;
        }
        scanEnd = scan;
        for (int v : victims) {
            real[size_t(v)] = false;
            free += width[size_t(v)];
        }
    }
    return real;
}

TEST_F(SonoChannels, VirtualVoicePassGivesVoicesOnlyWhereTheyMakeAChannelReal)
{
    struct Chan {
        int width, priority;
        bool stopBeforeUpdate;
    };
    struct Case {
        const char* what;
        int voices;
        std::vector<Chan> played; // in play order: real while voices are free
        std::vector<bool> realAfter; // in order of importance, stopped channels left out
    } cases[] = {
        {"a freed voice goes past a stereo channel it cannot serve", 2,
         {{1, 0, false}, {1, 3, true}, {2, 1, false}, {1, 2, false}}, {true, false, true}},
        {"one real channel is too few for a stereo one: nobody moves", 3,
         {{1, 0, false}, {1, 1, false}, {1, 3, false}, {2, 2, false}}, {true, true, false, true}},
        {"two mono channels give way to a stereo one", 3,
         {{1, 5, false}, {1, 6, false}, {1, 7, false}, {2, 0, false}}, {true, true, false, false}},
        {"a stereo channel gives way to a mono one; its second voice stays free", 2,
         {{2, 1, false}, {1, 0, false}, {1, 2, false}}, {true, false, false}},
        {"a stereo channel gives way to a stereo one", 3,
         {{1, 1, false}, {2, 3, false}, {2, 2, false}}, {true, true, false}},
        {"four voices, widths mixed", 4,
         {{2, 4, false}, {1, 5, false}, {1, 1, true}, {2, 0, false}, {1, 2, false}, {1, 3, false}},
         {true, true, true, false, false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start(16, k.voices);
        si->output()->description.sampleChannelLimit = [](Output*, uint32_t, int) { return 1; }; // split stereo
        CreateSoundInfo info;
        info.length = 44100 * 4;
        info.format = 2;
        info.defaultFrequency = 44100;
        SoundI* sounds[3] = {};
        for (int w : {1, 2}) {
            info.numChannels = w;
            ASSERT_EQ(si->createSound(nullptr, 0x400 | 0x40 | 2, &info, &sounds[w]), RESULT_OK);
            ASSERT_EQ(SystemI::voicesNeeded(sounds[w]), w);
        }
        std::vector<std::pair<int, ChannelI*>> kept; // priority, channel
        std::vector<int> width;
        for (const Chan& p : k.played) {
            ChannelI* c = play(sounds[p.width]);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(c->setPriority(p.priority), RESULT_OK);
            if (p.stopBeforeUpdate) {
                ASSERT_EQ(c->stop(), RESULT_OK);
            }
            else
                kept.push_back({p.priority, c});
        }
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<bool> before;
        for (const auto& [priority, c] : kept)
            before.push_back(!isVirtual(c));
        for (const auto& [priority, c] : kept)
            for (const Chan& p : k.played)
                if (p.priority == priority)
                    width.push_back(p.width);
        const std::vector<bool> expected = modelVoicePass(before, width, k.voices);
        EXPECT_EQ(expected, k.realAfter); // the table agrees with the model
        advance(10);
        int used = 0;
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(!isVirtual(kept[i].second), expected[i]) << "priority " << kept[i].first;
            used += expected[i] ? width[i] : 0;
        }
        EXPECT_EQ(si->softwareOutput()->pool.used(), used);
        for (SoundI* snd : sounds)
            if (snd)
                snd->release();
        EXPECT_EQ(sys->release(), RESULT_OK);
        EXPECT_EQ(gGlobal->memory->currentBytes, bytesBefore);
        sys = nullptr;
        si = nullptr;
    }
}

// Many channels of changing importance over a few real voices, as a level full of positioned
// effects gives them: victims restarted on virtual voices take new places in the audibility
// list, and the victim scan of the next candidate must still stop at the list's ends.
TEST_F(SonoChannels, VirtualVoicePassSurvivesChannelsChangingPlaces)
{
    start(24, 3, 2, 0x80);
    SoundI* flat = makeSound(441000, 2);
    SoundI* placed = makeSound(441000, 2 | 0x10); // 3D: its audibility follows its distance
    std::vector<ChannelI*> ch;
    for (int i = 0; i < 20; ++i) {
        ch.push_back(play(i % 2 ? placed : flat));
        ASSERT_NE(ch.back(), nullptr);
    }
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        for (ChannelI* c : ch) {
            c->setPriority(int(next() % 4));
            c->setVolume(float(next() % 101) / 100.0f);
            const float at[3] = {float(next() % 60) - 30.0f, 0.0f, float(next() % 60) - 30.0f};
            c->set3DAttributes(at, nullptr);
        }
        advance(10);
        // Never more real voices than there are; every channel still plays, real or virtual.
        ASSERT_LE(si->softwareOutput()->pool.used(), 3);
        for (ChannelI* c : ch) {
            bool playing = false;
            c->isPlaying(&playing);
            ASSERT_TRUE(playing) << "round " << round;
        }
    }
    for (ChannelI* c : ch)
        c->stop();
    flat->release();
    placed->release();
}

// A fight: a top-priority channel (the music) among placed effects started every update over
// four real voices. Victims moved to virtual voices take new places in the list, and the scan
// position with them, at times ahead of the next candidate: the victim scan must still never pass
// its candidate, so the top channel never gives its voice to a lesser one (a stream given its
// voice back seeks, a blocking wait on its file).
TEST_F(SonoChannels, TopPriorityChannelKeepsItsVoiceThroughACrowd)
{
    start(64, 4, 2, 0x80);
    SoundI* flat = makeSound(441000, 2);
    SoundI* placed = makeSound(441000, 2 | 0x10);
    ChannelI* music = play(flat);
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->setPriority(0), RESULT_OK);
    std::vector<ChannelI*> effects;
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 214013u + 2531011u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int round = 0; round < 300; ++round) {
        // Started paused and placed, as the engine starts its sounds, then let go.
        for (int k = 0; k < 3; ++k) {
            ChannelI* c = play(placed, -1, true);
            ASSERT_NE(c, nullptr);
            c->setPriority(127);
            const float at[3] = {float(next() % 60) - 30.0f, 0.0f, float(next() % 60) - 30.0f};
            c->set3DAttributes(at, nullptr);
            c->setPaused(false);
            effects.push_back(c);
        }
        while (effects.size() > 24) {
            effects.front()->stop();
            effects.erase(effects.begin());
        }
        advance(10);
        ASSERT_FALSE(isVirtual(music)) << "round " << round;
    }
    for (ChannelI* c : effects)
        c->stop();
    music->stop();
    flat->release();
    placed->release();
}

TEST_F(SonoChannels, SoundGroupLimits)
{
    start(8);
    SoundI* s = makeSound(441000, 2);
    SoundGroupI* g;
    ASSERT_EQ(si->createSoundGroup("limited", &g), RESULT_OK);
    s->setSoundGroup(g);
    g->maxAudible = 2;
    g->behaviour = 0;
    play(s);
    play(s);
    ChannelI* c = nullptr;
    EXPECT_EQ(si->playSound(-1, s, false, &c), Result(43));

    g->behaviour = 2;
    ChannelI* loud = nullptr;
    for (LinkedListNode* n = g->channels.next; n != &g->channels; n = n->next)
        loud = static_cast<ChannelI*>(n->data);
    ChannelI* quiet = static_cast<ChannelI*>(g->channels.next->data);
    quiet->setVolume(0.1f);
    if (loud == quiet)
        loud = static_cast<ChannelI*>(g->channels.prev->data);
    ChannelI* taken = play(s);
    EXPECT_EQ(taken, quiet); // plays on the least audible

    g->behaviour = 1;
    g->maxAudible = 2;
    g->muteFadeSpeed = 1.0f; // one second
    ChannelI* third = play(s);
    ChannelI* fourth = play(s);
    EXPECT_EQ(third->fadeLevel, 0.0f); // started muted by the group
    std::vector<ChannelI*> order;
    for (LinkedListNode* n = g->channels.next; n != &g->channels; n = n->next)
        order.push_back(static_cast<ChannelI*>(n->data));
    ASSERT_EQ(order.size(), 4u);
    advance(500);
    EXPECT_FLOAT_EQ(order[0]->fadeLevel, 1.0f);
    EXPECT_FLOAT_EQ(order[1]->fadeLevel, 1.0f);
    for (LinkedListNode* n = g->channels.next; n != &g->channels; n = n->next)
        (void)n;
    int faded = 0;
    for (ChannelI* x : {order[0], order[1], order[2], order[3]})
        if (x->fadeTarget == 0.0f)
            ++faded;
    EXPECT_EQ(faded, 2);
    g->muteFadeSpeed = 0.0f; // at once
    advance(1);
    int silent = 0;
    for (ChannelI* x : {third, fourth, loud, taken})
        if (x->fadeLevel == 0.0f)
            ++silent;
    EXPECT_EQ(silent, 2);
}

TEST_F(SonoChannels, ListenerRightVector)
{
    start(2);
    Vector3 fwd{1, 0, 0}, up{0, 1, 0}, pos{1, 2, 3};
    ASSERT_EQ(si->set3DListenerAttributes(0, &pos, nullptr, &fwd, &up), RESULT_OK);
    Listener* l;
    ASSERT_EQ(si->getListener(0, &l), RESULT_OK);
    EXPECT_EQ(l->right.x, 0.0f); // up x forward
    EXPECT_EQ(l->right.y, 0.0f);
    EXPECT_EQ(l->right.z, -1.0f);
    EXPECT_TRUE(l->moved);
    EXPECT_TRUE(l->turned);
    advance(1);
    EXPECT_FALSE(l->moved);
    EXPECT_EQ(si->set3DListenerAttributes(4, nullptr, nullptr, nullptr, nullptr), ERR_INVALID_PARAM);
    EXPECT_EQ(si->getListener(1, &l), ERR_INVALID_PARAM);
}

TEST_F(SonoChannels, ListenerRightHanded)
{
    osSetTimeSourceMs(nowMs);
    bytesBefore = gGlobal->memory->currentBytes;
    ASSERT_EQ(System_Create(&sys), RESULT_OK);
    ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
    ASSERT_EQ(sys->init(2, 2, nullptr), RESULT_OK);
    Vector3 fwd{0, 0, 1}, up{0, 1, 0};
    si->set3DListenerAttributes(0, nullptr, nullptr, &fwd, &up);
    Listener* l;
    si->getListener(0, &l);
    EXPECT_EQ(l->right.x, -1.0f); // z negated first
}

} // namespace

namespace {

TEST_F(SonoChannels, CallSurfaceChecksHandles)
{
    start(4);
    SoundI* s = makeSound(44100);
    Channel ch;
    ASSERT_EQ(sys->playSound(-1, s->handle(), false, &ch), RESULT_OK);
    EXPECT_NE(ch.handle, 0u);
    bool playing = false;
    EXPECT_EQ(ch.isPlaying(&playing), RESULT_OK);
    EXPECT_TRUE(playing);
    EXPECT_EQ(ch.setVolume(0.5f), RESULT_OK);
    EXPECT_EQ(ch.stop(), RESULT_OK);
    playing = true;
    EXPECT_EQ(ch.isPlaying(&playing), ERR_INVALID_HANDLE);
    EXPECT_FALSE(playing); // cleared first
    float hz = 1;
    EXPECT_EQ(ch.getFrequency(&hz), ERR_INVALID_HANDLE);
    EXPECT_EQ(hz, 0.0f);
    Channel none;
    EXPECT_EQ(sys->playSound(-1, nullptr, false, &none), ERR_INVALID_PARAM);
    EXPECT_EQ(none.handle, 0u);
}

} // namespace

namespace {

TEST_F(SonoChannels, GroupTreesMultiplyAndInherit)
{
    start(8);
    SoundI* s = makeSound(441000, 2);
    ChannelGroupI *master, *parent, *child;
    si->getMasterChannelGroup(&master);
    ASSERT_EQ(ChannelGroupI::create(si, "parent", &parent), RESULT_OK);
    ASSERT_EQ(ChannelGroupI::create(si, "child", &child), RESULT_OK);
    ASSERT_EQ(master->addGroup(parent), RESULT_OK);
    ASSERT_EQ(parent->addGroup(child), RESULT_OK);
    EXPECT_EQ(child->addGroup(parent), ERR_INVALID_PARAM); // would be a cycle
    EXPECT_EQ(child->addGroup(child), ERR_INVALID_PARAM);
    EXPECT_EQ(child->parent, parent);
    parent->setVolume(0.5f);
    child->setVolume(0.5f);
    EXPECT_FLOAT_EQ(child->effectiveVolume, 0.25f);
    // Out of range and not a number clamp into 0..1; NaN is silence.
    const struct {
        float set, want;
    } clamps[] = {{-1.0f, 0.0f}, {7.0f, 1.0f}, {std::nanf(""), 0.0f}, {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& row : clamps) {
        EXPECT_EQ(child->setVolume(row.set), RESULT_OK);
        EXPECT_EQ(child->volume, row.want) << row.set;
        EXPECT_FLOAT_EQ(child->effectiveVolume, 0.5f * row.want) << row.set;
    }
    child->setVolume(0.5f);
    parent->setPitch(2.0f);
    child->setPitch(0.5f);
    ChannelI* c = play(s);
    c->setChannelGroup(child);
    EXPECT_FLOAT_EQ(c->voices[0]->sentFrequency, 44100.0f); // 2 x 0.5
    child->setPitch(1.0f);
    EXPECT_FLOAT_EQ(c->voices[0]->sentFrequency, 88200.0f);

    // Pause: the user's own bit survives the group's.
    ChannelI* d = play(s);
    d->setChannelGroup(child);
    parent->setPausedInternal(true, true);
    EXPECT_TRUE(c->voices[0]->status & ChannelReal::STATUS_PAUSED);
    c->setPaused(true); // the user pauses it too
    parent->setPausedInternal(false, true);
    EXPECT_TRUE(c->voices[0]->status & ChannelReal::STATUS_PAUSED);
    EXPECT_FALSE(d->voices[0]->status & ChannelReal::STATUS_PAUSED);

    // Added under a paused parent: paused at once, its own byte stays 0.
    ChannelGroupI* late;
    ASSERT_EQ(ChannelGroupI::create(si, "late", &late), RESULT_OK);
    ChannelI* e = play(s);
    e->setChannelGroup(late);
    parent->setPausedInternal(true, true);
    parent->addGroup(late);
    EXPECT_TRUE(e->voices[0]->status & ChannelReal::STATUS_PAUSED);
    EXPECT_FALSE(late->paused);
    master->addGroup(late);
    EXPECT_FALSE(e->voices[0]->status & ChannelReal::STATUS_PAUSED);

    // Release moves children and channels to the master group.
    EXPECT_EQ(parent->release(), RESULT_OK);
    EXPECT_EQ(child->parent, master);
    EXPECT_EQ(master->release(), ERR_INVALID_HANDLE);
    EXPECT_EQ(child->release(), RESULT_OK);
    EXPECT_EQ(c->channelGroup, master);
    EXPECT_EQ(late->release(), RESULT_OK);
}

// The group tree is checked after every move in the asserting build; here each kind of break is
// made by hand and named, and the tree mended passes again.
TEST_F(SonoChannels, CheckTreeNamesABrokenGroup)
{
    start(8);
    SoundI* s = makeSound(44100, 2);
    ChannelGroupI *master, *parent, *child;
    si->getMasterChannelGroup(&master);
    ASSERT_EQ(ChannelGroupI::create(si, "parent", &parent), RESULT_OK);
    ASSERT_EQ(ChannelGroupI::create(si, "child", &child), RESULT_OK);
    ASSERT_EQ(master->addGroup(parent), RESULT_OK);
    ASSERT_EQ(parent->addGroup(child), RESULT_OK);
    ChannelI* a = play(s);
    ChannelI* b = play(s);
    a->setChannelGroup(child);
    b->setChannelGroup(child);
    const char* why = nullptr;
    ASSERT_TRUE(master->checkTree(&why)) << why;

    child->parent = master; // listed under parent, pointing elsewhere
    EXPECT_FALSE(master->checkTree(&why));
    EXPECT_STREQ(why, "a child group's parent is not the group that lists it");
    child->parent = parent;

    LinkedListNode* before = b->groupNode.prev;
    b->groupNode.prev = &b->groupNode;
    EXPECT_FALSE(master->checkTree(&why));
    EXPECT_STREQ(why, "a channel group's child or channel list's links disagree");
    b->groupNode.prev = before;

    ++child->channelCount;
    EXPECT_FALSE(master->checkTree(&why));
    EXPECT_STREQ(why, "a channel group's count is not the channels it lists");
    --child->channelCount;

    a->channelGroup = parent; // listed by child, believing itself in parent
    EXPECT_FALSE(master->checkTree(&why));
    EXPECT_STREQ(why, "a channel group lists a channel that is not in it");
    a->channelGroup = child;

    EXPECT_TRUE(master->checkTree(&why)) << why;
    EXPECT_EQ(parent->release(), RESULT_OK); // child and its channels move up to the master group
    EXPECT_TRUE(master->checkTree(&why)) << why;
}

TEST_F(SonoChannels, ReleasingASoundGroupMovesItsSounds)
{
    start(8);
    SoundI* s = makeSound(441000, 2);
    SoundGroupI* g;
    ASSERT_EQ(si->createSoundGroup("quiet", &g), RESULT_OK);
    s->setSoundGroup(g);
    ChannelI* c = play(s);
    c->fadeLevel = c->fadeTarget = 0.0f;
    int playing = 0;
    g->getNumPlaying(&playing);
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(si->masterSoundGroup()->release(), ERR_INVALID_HANDLE);
    EXPECT_EQ(g->release(), RESULT_OK);
    EXPECT_EQ(s->soundGroup, si->masterSoundGroup());
    EXPECT_EQ(c->fadeLevel, 1.0f);
}

} // namespace

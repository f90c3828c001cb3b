// Files of several subsounds opened as streams, and non-blocking opens of such files: a stream
// keeps one stream per subsound, all reading its codec into its buffer; getSubSound moves the
// codec to the subsound asked for and refills, at once or on the loader thread.
#include "SonoScene.h"
#include "ThreeRampsCodec.h"

#include "audio/core/sounds/Sample.h"
#include "audio/core/sounds/Stream.h"
#include "audio/core/base/OsMisc.h"
#include "audio/output/Output.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

class SonoSubsoundStreams : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Flag 1: update runs the stream pass, so every refill happens between two blocks.
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr, 1), RESULT_OK);
        scene.si->output()->description.update = nullptr; // the tests mix each block themselves
        ASSERT_EQ(registerThreeRamps(scene.si), RESULT_OK);
    }
    SoundI* open(uint32_t mode, const std::vector<int>& included, int initial = 0)
    {
        CreateSoundInfo info;
        info.length = uint32_t(image.size());
        info.decodeBufferSize = 1024;
        info.initialSubsound = initial;
        info.inclusionList = included.empty() ? nullptr : const_cast<int*>(included.data());
        info.inclusionListCount = int(included.size());
        SoundI* s = nullptr;
        EXPECT_EQ(scene.si->createSound(image.data(), 0x40 | 0x800 | mode, &info, &s), RESULT_OK);
        return s;
    }
    // Plays a sound until it ends and gives the left side as the sample values it carried.
    std::vector<int> playOut(SoundI* s)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        std::vector<int> frames;
        if (!c)
            return frames;
        c->setFrequency(48000.0f);
        c->setPaused(false);
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < 8; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                frames.push_back(int(std::lround(block[2 * i] / std::sqrt(0.5) * 32768.0)));
            EXPECT_EQ(scene.sys->update(), RESULT_OK);
        }
        bool playing = true;
        EXPECT_TRUE(c->isPlaying(&playing) != RESULT_OK || !playing);
        return frames;
    }
    // The frames of a file subsound: its ramp, then silence; the first 64 frames ramp up.
    static void expectRamp(const std::vector<int>& got, int index, const char* what)
    {
        for (size_t i = 64; i < got.size(); ++i) {
            const int want = i < ThreeRamps::kLengths[index] ? 10000 * index + int(i) : 0;
            ASSERT_EQ(got[i], want) << what << ": subsound " << index << ", frame " << i;
        }
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 5000 && !done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    }
    Scene scene;
    std::vector<uint8_t> image = {'S', 'U', 'B', '3', 0, 0, 0, 0, 0, 0, 0, 0};
};

TEST_F(SonoSubsoundStreams, StreamKeepsASubsoundTableAndSwitchesThroughGetSubSound)
{
    struct Case {
        std::vector<int> included;
        int initial;
        std::vector<int> order; // getSubSound calls, each played out
    };
    const Case cases[] = {
        {{}, 0, {2, 1, 0, 2}},
        {{2, 0}, 1, {0, 1, 0}},
        {{1, 2, 1}, 2, {1, 0, 2}},
    };
    for (const Case& k : cases) {
        const std::vector<int> files = k.included.empty() ? std::vector<int>{0, 1, 2} : k.included;
        SoundI* s = open(0x80, k.included, k.initial);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->isStream());
        ASSERT_EQ(s->numSubsounds, int(files.size()));
        for (size_t j = 0; j < files.size(); ++j) {
            SoundI* sub = s->subsounds[j];
            ASSERT_TRUE(sub && sub->isStream()) << j;
            EXPECT_EQ(sub->parent, s);
            EXPECT_EQ(sub->length, ThreeRamps::kLengths[files[j]]) << j;
        }
        // The parent stands at its initial subsound and plays it.
        EXPECT_EQ(s->subsoundIndex, k.initial);
        EXPECT_EQ(s->length, ThreeRamps::kLengths[files[size_t(k.initial)]]);
        expectRamp(playOut(s), files[size_t(k.initial)], "parent");
        for (int index : k.order) {
            SoundI* sub = nullptr;
            ASSERT_EQ(s->getSubSound(index, &sub), RESULT_OK);
            ASSERT_EQ(sub, s->subsounds[index]);
            EXPECT_EQ(s->subsoundIndex, index);
            expectRamp(playOut(sub), files[size_t(index)], "switched");
        }
        SoundI* none = s;
        EXPECT_EQ(s->getSubSound(int(files.size()), &none), ERR_INVALID_PARAM);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

TEST_F(SonoSubsoundStreams, ReleasingOneSubsoundStreamLeavesTheOthersPlaying)
{
    SoundI* s = open(0x80, {});
    ASSERT_NE(s, nullptr);
    SoundI* gone = s->subsounds[1];
    ASSERT_EQ(gone->release(), RESULT_OK);
    EXPECT_EQ(s->subsounds[1], nullptr);
    SoundI* sub = nullptr;
    ASSERT_EQ(s->getSubSound(2, &sub), RESULT_OK);
    expectRamp(playOut(sub), 2, "after a release");
    EXPECT_EQ(s->release(), RESULT_OK);
}

// A non-blocking stream switches on the loader: the subsound and its parent answer 56 (open
// state 5) until the loader has moved the codec and refilled, then play the subsound.
TEST_F(SonoSubsoundStreams, NonBlockingSwitchIsNotReadyUntilTheLoaderIsDone)
{
    SoundI* s = open(0x80 | 0x10000, {});
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }));
    ASSERT_EQ(s->numSubsounds, 3);
    SoundI* sub = nullptr;
    {
        // The switch refills under the stream update lock: holding it keeps the loader waiting.
        CriticalSectionLock hold(scene.si->streamUpdateLock());
        ASSERT_EQ(s->getSubSound(2, &sub), RESULT_OK);
        EXPECT_EQ(sub->openState.load(), 5);
        EXPECT_EQ(s->openState.load(), 5);
        SoundI* again = nullptr;
        EXPECT_EQ(s->getSubSound(2, &again), ERR_NOTREADY);
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, sub, false, &c), ERR_NOTREADY);
        EXPECT_EQ(c, nullptr);
    }
    ASSERT_TRUE(waitFor([&] { return sub->openState.load() == 0 && s->openState.load() == 0; }));
    expectRamp(playOut(sub), 2, "after the loader");
    EXPECT_EQ(s->release(), RESULT_OK);
}

// A non-blocking sample open of such a file fills its shell as the parent of one sample per
// subsound.
TEST_F(SonoSubsoundStreams, NonBlockingSampleOpenMakesTheShellTheParent)
{
    const struct {
        std::vector<int> included;
        int expected; // open state at the end
    } cases[] = {{{}, 0}, {{2, 0}, 0}, {{3}, 2}};
    for (const auto& k : cases) {
        SoundI* s = open(0x10000, k.included);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(waitFor([&] { int st = s->openState.load(); return st == 0 || st == 2; }));
        ASSERT_EQ(s->openState.load(), k.expected);
        if (k.expected == 0) {
            const std::vector<int> files = k.included.empty() ? std::vector<int>{0, 1, 2} : k.included;
            ASSERT_EQ(s->numSubsounds, int(files.size()));
            for (size_t j = 0; j < files.size(); ++j) {
                auto* sub = dynamic_cast<SampleSoftware*>(s->subsounds[j]);
                ASSERT_NE(sub, nullptr);
                EXPECT_EQ(sub->parent, s);
                ASSERT_EQ(sub->length, ThreeRamps::kLengths[files[j]]);
                const auto* pcm = reinterpret_cast<const int16_t*>(sub->pcm);
                EXPECT_EQ(pcm[sub->length - 1], int16_t(10000 * files[j] + int(sub->length) - 1));
            }
            ChannelI* c = nullptr;
            EXPECT_EQ(scene.si->playSound(-1, s, false, &c), Result(77));
            expectRamp(playOut(s->subsounds[0]), files[0], "subsound of a non-blocking open");
        } else {
            EXPECT_EQ(s->numSubsounds, 0);
        }
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

// A stream's sentence plays its entries' subsounds one after another through the one codec and
// buffer, sample-exact across refills; a loop wraps to entry 0 and counts down.
TEST_F(SonoSubsoundStreams, StreamSentencePlaysTheConcatenation)
{
    struct Case {
        std::vector<int> entries;
        uint32_t loopMode;
        int loopCount, laps;
        int startEntry;
    };
    const Case cases[] = {
        {{2, 1, 0}, 0x1, -1, 1, 0},
        {{2, 1, 0}, 0x2, 1, 2, 0},
        {{0, 0, 1}, 0x1, -1, 1, 0},
        {{2, 0, 1}, 0x1, -1, 1, 1},
    };
    for (const Case& k : cases) {
        SoundI* s = open(0x80, {});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->setMode(k.loopMode), RESULT_OK);
        ASSERT_EQ(s->setLoopCount(k.loopCount), RESULT_OK);
        ASSERT_EQ(s->setSubSoundSentence(k.entries.data(), int(k.entries.size())), RESULT_OK);
        std::vector<int> whole;
        uint32_t skip = 0;
        for (size_t e = 0; e < k.entries.size(); ++e) {
            const int file = k.entries[e];
            if (int(e) < k.startEntry)
                skip += ThreeRamps::kLengths[file];
            for (uint32_t i = 0; i < ThreeRamps::kLengths[file]; ++i)
                whole.push_back(10000 * file + int(i));
        }
        ASSERT_EQ(s->length, whole.size());
        std::vector<int> model(whole.begin() + skip, whole.end());
        for (int lap = 1; lap < k.laps; ++lap)
            model.insert(model.end(), whole.begin(), whole.end());
        ChannelI* c = nullptr;
        ASSERT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        ASSERT_EQ(c->setPosition(uint32_t(k.startEntry), TIMEUNIT_SENTENCE_SUBSOUND), RESULT_OK);
        uint32_t entry = 99;
        ASSERT_EQ(c->getPosition(&entry, TIMEUNIT_SENTENCE), RESULT_OK);
        EXPECT_EQ(entry, uint32_t(k.startEntry));
        // Past the entry, or past the last entry: refused, and the channel stays.
        const uint32_t entryLength = ThreeRamps::kLengths[k.entries[size_t(k.startEntry)]];
        EXPECT_EQ(c->setPosition(entryLength, TIMEUNIT_SENTENCE_PCM), ERR_INVALID_POSITION);
        EXPECT_EQ(c->setPosition(uint32_t(k.entries.size()), TIMEUNIT_SENTENCE_SUBSOUND), ERR_INVALID_POSITION);
        uint32_t at = 0;
        ASSERT_EQ(c->getPosition(&at, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_EQ(at, skip);
        c->setFrequency(48000.0f);
        c->setPaused(false);
        std::vector<int> got;
        std::vector<float> block(1024 * 2);
        for (int b = 0; b < int(model.size() / 1024) + 2; ++b) {
            ASSERT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                got.push_back(int(std::lround(block[2 * i] / std::sqrt(0.5) * 32768.0)));
            ASSERT_EQ(scene.sys->update(), RESULT_OK);
            // The stream's position in the sentence units follows the model.
            if (got.size() < model.size()) {
                const uint32_t at = uint32_t((skip + got.size()) % whole.size());
                uint32_t e = 0, inside = 0, pcm = 0;
                int want = 0;
                uint32_t left = at;
                while (left >= ThreeRamps::kLengths[k.entries[size_t(want)]]) {
                    left -= ThreeRamps::kLengths[k.entries[size_t(want)]];
                    ++want;
                }
                ASSERT_EQ(c->getPosition(&pcm, TIMEUNIT_PCM), RESULT_OK);
                ASSERT_EQ(c->getPosition(&e, TIMEUNIT_SENTENCE), RESULT_OK);
                ASSERT_EQ(c->getPosition(&inside, TIMEUNIT_SENTENCE_PCM), RESULT_OK);
                EXPECT_EQ(pcm, at) << "block " << b;
                EXPECT_EQ(e, uint32_t(want)) << "block " << b;
                EXPECT_EQ(inside, left) << "block " << b;
            }
        }
        model.resize(got.size(), 0);
        for (size_t i = 64; i < got.size(); ++i)
            ASSERT_EQ(got[i], model[i]) << "frame " << i << " of sentence starting " << k.entries[0];
        bool playing = true;
        EXPECT_TRUE(c->isPlaying(&playing) != RESULT_OK || !playing);
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

// A new sentence on a non-blocking stream restarts on the loader: open state 5 for the stream
// and its first entry until the buffer holds the first entry.
TEST_F(SonoSubsoundStreams, NonBlockingSentenceRestartsThroughTheLoader)
{
    SoundI* s = open(0x80 | 0x10000, {});
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0; }));
    const int entries[] = {1, 2};
    {
        CriticalSectionLock hold(scene.si->streamUpdateLock()); // the loader waits for it
        ASSERT_EQ(s->setSubSoundSentence(entries, 2), RESULT_OK);
        EXPECT_EQ(s->openState.load(), 5);
        EXPECT_EQ(s->subsounds[1]->openState.load(), 5);
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, false, &c), ERR_NOTREADY);
    }
    ASSERT_TRUE(waitFor([&] { return s->openState.load() == 0 && s->subsounds[1]->openState.load() == 0; }));
    std::vector<int> got = playOut(s);
    for (size_t i = 64; i < got.size(); ++i) {
        const uint32_t first = ThreeRamps::kLengths[1];
        const int want = i < first ? 10000 + int(i) : i < first + ThreeRamps::kLengths[2] ? 20000 + int(i - first) : 0;
        ASSERT_EQ(got[i], want) << "frame " << i;
    }
    EXPECT_EQ(s->release(), RESULT_OK);
}

} // namespace

// Files of several subsounds opened as samples: a parent that holds one sample per subsound
// (all, or those an inclusion list names) and plays only through a sentence, which runs its
// entries one after another.
#include "SonoScene.h"

#include "ThreeRampsCodec.h"

#include "audio/core/sounds/Sample.h"
#include "audio/output/ChannelSoftware.h"
#include "audio/output/Output.h"

#include <cstring>

using namespace SONO;
using namespace sonotest;

namespace {

class SonoSubsounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 5, nullptr), RESULT_OK); // float mix
        ASSERT_EQ(registerThreeRamps(scene.si), RESULT_OK);
    }
    Result open(const std::vector<int>& included, SoundI** s)
    {
        CreateSoundInfo info;
        info.length = uint32_t(image.size());
        info.inclusionList = included.empty() ? nullptr : const_cast<int*>(included.data());
        info.inclusionListCount = int(included.size());
        return scene.si->createSound(image.data(), 0x40 | 0x800, &info, s);
    }
    // A parent of the whole file playing `entries` as its sentence.
    SoundI* sentence(const std::vector<int>& entries, uint32_t loopMode = 0x1)
    {
        SoundI* s = nullptr;
        EXPECT_EQ(open({}, &s), RESULT_OK);
        if (!s)
            return nullptr;
        EXPECT_EQ(s->setMode(loopMode), RESULT_OK);
        EXPECT_EQ(s->setSubSoundSentence(entries.data(), int(entries.size())), RESULT_OK);
        return s;
    }
    // A sample of subsound `index` that no parent holds any more.
    SoundI* looseSample(int index, SoundI** holder)
    {
        EXPECT_EQ(open({index}, holder), RESULT_OK);
        SoundI* sub = (*holder)->subsounds[0];
        EXPECT_EQ((*holder)->setSubSound(0, nullptr), RESULT_OK);
        return sub;
    }
    // Mixes blocks of float stereo and gives the left side as the sample value it carries.
    std::vector<int> mixFrames(int blocks)
    {
        std::vector<float> block(1024 * 2);
        std::vector<int> frames;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_EQ(scene.si->output()->mix(block.data(), 1024), RESULT_OK);
            for (int i = 0; i < 1024; ++i)
                frames.push_back(int(std::lround(block[2 * i] / std::sqrt(0.5) * 32768.0)));
        }
        return frames;
    }
    ChannelI* play(SoundI* s, float frequency = 48000.0f) // 48 kHz: a step of one frame
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, true, &c), RESULT_OK);
        if (c) {
            EXPECT_EQ(c->setFrequency(frequency), RESULT_OK);
        }
        return c;
    }
    Scene scene;
    std::vector<uint8_t> image = {'S', 'U', 'B', '3', 0, 0, 0, 0, 0, 0, 0, 0};
};

// The frames of a sentence as its entries' samples hold them, one after another.
std::vector<int> concatenation(SoundI* s)
{
    std::vector<int> frames;
    for (int k = 0; k < s->sentenceCount; ++k) {
        auto* sub = dynamic_cast<SampleSoftware*>(s->subsounds[s->sentence[k]]);
        if (!sub)
            break;
        const auto* pcm = reinterpret_cast<const int16_t*>(sub->pcm);
        frames.insert(frames.end(), pcm, pcm + sub->length);
    }
    return frames;
}

// Every frame from 64 on (the first ones ramp up from silence) as the model has it; silence
// past the model's end.
void expectFrames(const std::vector<int>& got, std::vector<int> model, const char* what)
{
    model.resize(got.size(), 0);
    for (size_t i = 64; i < got.size(); ++i)
        ASSERT_EQ(got[i], model[i]) << what << ", frame " << i;
}

TEST_F(SonoSubsounds, ParentHoldsOneSamplePerIncludedSubsound)
{
    struct Case {
        std::vector<int> included, expected;
    };
    const Case cases[] = {{{}, {0, 1, 2}}, {{2, 0}, {2, 0}}, {{1}, {1}}};
    for (const Case& k : cases) {
        SoundI* s = nullptr;
        ASSERT_EQ(open(k.included, &s), RESULT_OK);
        ASSERT_EQ(s->numSubsounds, int(k.expected.size()));
        for (size_t j = 0; j < k.expected.size(); ++j) {
            const int index = k.expected[j];
            auto* sub = dynamic_cast<SampleSoftware*>(s->subsounds[j]);
            ASSERT_NE(sub, nullptr) << j;
            EXPECT_EQ(sub->parent, s);
            ASSERT_EQ(sub->length, ThreeRamps::kLengths[index]);
            const auto* pcm = reinterpret_cast<const int16_t*>(sub->pcm);
            for (uint32_t i = 0; i < sub->length; ++i)
                ASSERT_EQ(pcm[i], int16_t(10000 * index + int(i))) << "subsound " << index << " frame " << i;
        }
        // The parent has no data: without a sentence it does not play, nor do its subsounds
        // make it play.
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, false, &c), Result(77));
        EXPECT_EQ(c, nullptr);
        // Each subsound plays as a sample of its own.
        ASSERT_EQ(scene.si->playSound(-1, s->subsounds[0], false, &c), RESULT_OK);
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

TEST_F(SonoSubsounds, InclusionOutsideTheFileIsRefused)
{
    for (const std::vector<int>& included : {std::vector<int>{3}, std::vector<int>{0, -1}}) {
        SoundI* s = nullptr;
        EXPECT_EQ(open(included, &s), ERR_INVALID_PARAM);
        EXPECT_EQ(s, nullptr);
    }
}

TEST_F(SonoSubsounds, SentencePlaysItsEntriesOneAfterAnother)
{
    struct Case {
        const char* what;
        std::vector<int> entries;
        uint32_t loopMode;
        int loopCount;
        int startEntry; // played from this entry's first frame
        int laps;       // times the whole sentence plays
    };
    const Case cases[] = {
        {"once", {2, 1, 0}, 0x1, -1, 0, 1},
        {"a loop of count 1 wraps to entry 0 once", {2, 1, 0}, 0x2, 1, 0, 2},
        {"a loop of count 2", {1, 0}, 0x2, 2, 0, 3},
        {"loop count 0 plays once", {0, 1}, 0x2, 0, 0, 1},
        {"an entry twice", {1, 1, 2}, 0x1, -1, 0, 1},
        {"from entry 1", {2, 0, 1}, 0x1, -1, 1, 1},
    };
    for (const Case& k : cases) {
        SoundI* s = sentence(k.entries, k.loopMode);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->setLoopCount(k.loopCount), RESULT_OK);
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr) << k.what;
        ASSERT_EQ(c->setPosition(uint32_t(k.startEntry), TIMEUNIT_SENTENCE_SUBSOUND), RESULT_OK) << k.what;
        ASSERT_EQ(c->setPaused(false), RESULT_OK);
        const std::vector<int> whole = concatenation(s);
        ASSERT_EQ(whole.size(), s->length) << k.what;
        uint32_t skip = 0;
        for (int e = 0; e < k.startEntry; ++e)
            skip += ThreeRamps::kLengths[k.entries[e]];
        std::vector<int> model(whole.begin() + skip, whole.end());
        for (int lap = 1; lap < k.laps; ++lap)
            model.insert(model.end(), whole.begin(), whole.end());
        const int blocks = int(model.size() / 1024) + 2;
        auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
        ASSERT_NE(v, nullptr);
        std::vector<int> got;
        for (int b = 0; b < blocks; ++b) {
            std::vector<int> block = mixFrames(1);
            got.insert(got.end(), block.begin(), block.end());
            // The position follows the model: it rests at the end once the play is over.
            uint32_t at = 0;
            ASSERT_EQ(c->getPosition(&at, TIMEUNIT_PCM), RESULT_OK);
            const size_t made = got.size();
            if (made < model.size())
                EXPECT_EQ(at, (skip + made) % whole.size()) << k.what << ", block " << b;
            else
                EXPECT_EQ(at, s->length) << k.what << ", block " << b;
            if (made < model.size()) {
                EXPECT_FALSE(v->waveTable->getFinished()) << k.what << ", block " << b;
            }
        }
        expectFrames(got, model, k.what);
        EXPECT_TRUE(v->waveTable->getFinished()) << k.what;
        EXPECT_EQ(s->release(), RESULT_OK);
    }
}

// Backward play runs each entry down to its second frame, steps one frame down into the
// entry before, and ends at the sentence's first frame.
TEST_F(SonoSubsounds, BackwardSentenceEndsBeforeItsFirstEntry)
{
    SoundI* s = sentence({1, 0, 2});
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s, -48000.0f);
    ASSERT_NE(c, nullptr);
    const uint32_t last = ThreeRamps::kLengths[1] + ThreeRamps::kLengths[0] - 1; // entry 1's last frame
    ASSERT_EQ(c->setPosition(last, TIMEUNIT_PCM), RESULT_OK);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    const std::vector<int> whole = concatenation(s);
    std::vector<int> model;
    const uint32_t entry1 = ThreeRamps::kLengths[1];
    for (uint32_t p = last; p > entry1; --p)
        model.push_back(whole[p]);
    for (uint32_t p = entry1 - 1; p > 0; --p)
        model.push_back(whole[p]);
    std::vector<int> got = mixFrames(2);
    expectFrames(got, model, "backward");
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    EXPECT_TRUE(v->waveTable->getFinished());
    uint32_t at = 1;
    ASSERT_EQ(c->getPosition(&at, TIMEUNIT_PCM), RESULT_OK);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(s->release(), RESULT_OK);
}

TEST_F(SonoSubsounds, SentenceUnitsPlaceTheChannel)
{
    const std::vector<int> entries = {2, 0, 1};
    std::vector<uint32_t> offset = {0};
    for (int e : entries)
        offset.push_back(offset.back() + ThreeRamps::kLengths[e]);
    struct Case {
        int startEntry;
        uint32_t position, unit;
        Result result;
        int entry;       // where the position lands
        uint32_t inside; // frames into that entry
    };
    const Case cases[] = {
        {0, 1, TIMEUNIT_SENTENCE_SUBSOUND, RESULT_OK, 1, 0},
        {0, 2, TIMEUNIT_SENTENCE, RESULT_OK, 2, 0},
        {0, 3, TIMEUNIT_SENTENCE_SUBSOUND, ERR_INVALID_POSITION, 0, 0},
        {1, 100, TIMEUNIT_SENTENCE_PCM, RESULT_OK, 1, 100},
        {1, 200, TIMEUNIT_SENTENCE_PCMBYTES, RESULT_OK, 1, 100},
        {1, 10, TIMEUNIT_SENTENCE_MS, RESULT_OK, 1, 480},
        {1, 999, TIMEUNIT_SENTENCE_PCM, RESULT_OK, 1, 999},
        {1, 1000, TIMEUNIT_SENTENCE_PCM, ERR_INVALID_POSITION, 1, 0},
        {2, 300, TIMEUNIT_SENTENCE_PCM, ERR_INVALID_POSITION, 2, 0},
        {2, 299, TIMEUNIT_SENTENCE_PCM, RESULT_OK, 2, 299},
        {0, 2600, TIMEUNIT_PCM, RESULT_OK, 1, 100},
        {0, 3800, TIMEUNIT_PCM, ERR_INVALID_POSITION, 0, 0},
    };
    SoundI* s = sentence(entries);
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s);
    ASSERT_NE(c, nullptr);
    for (const Case& k : cases) {
        ASSERT_EQ(c->setPosition(uint32_t(k.startEntry), TIMEUNIT_SENTENCE_SUBSOUND), RESULT_OK);
        EXPECT_EQ(c->setPosition(k.position, k.unit), k.result) << k.position << " in unit " << k.unit;
        // A refused position leaves the channel at its entry's start.
        const int entry = k.result == RESULT_OK ? k.entry : k.startEntry;
        const uint32_t inside = k.result == RESULT_OK ? k.inside : 0;
        const struct {
            uint32_t unit, expected;
        } reads[] = {
            {TIMEUNIT_PCM, offset[size_t(entry)] + inside},
            {TIMEUNIT_SENTENCE_PCM, inside},
            {TIMEUNIT_SENTENCE_PCMBYTES, inside * 2},
            {TIMEUNIT_SENTENCE_MS, uint32_t(inside * 1000ull / 48000ull)},
            {TIMEUNIT_SENTENCE, uint32_t(entry)},
            {TIMEUNIT_SENTENCE_SUBSOUND, uint32_t(entries[size_t(entry)])},
        };
        for (const auto& r : reads) {
            uint32_t got = 0xDEAD;
            ASSERT_EQ(c->getPosition(&got, r.unit), RESULT_OK);
            EXPECT_EQ(got, r.expected) << "unit " << r.unit << " after " << k.position << " in unit " << k.unit;
        }
    }
    // The play starts where the last position put it: entry 1's first frame.
    ASSERT_EQ(c->setPosition(1, TIMEUNIT_SENTENCE_SUBSOUND), RESULT_OK);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    const std::vector<int> whole = concatenation(s);
    expectFrames(mixFrames(1), std::vector<int>(whole.begin() + offset[1], whole.end()), "from entry 1");

    // Without a sentence the sentence units are refused.
    SoundI* plain = s->subsounds[0];
    ChannelI* p = play(plain);
    ASSERT_NE(p, nullptr);
    for (uint32_t unit : {TIMEUNIT_SENTENCE_MS, TIMEUNIT_SENTENCE_PCM, TIMEUNIT_SENTENCE_PCMBYTES, TIMEUNIT_SENTENCE,
                          TIMEUNIT_SENTENCE_SUBSOUND}) {
        uint32_t got = 0;
        EXPECT_EQ(p->getPosition(&got, unit), ERR_INVALID_PARAM) << unit;
        EXPECT_EQ(p->setPosition(0, unit), ERR_INVALID_PARAM) << unit;
    }
    EXPECT_EQ(s->release(), RESULT_OK);
}

// An entry without a subsound ends the voice silent where the play reaches it; the group's
// other voices keep sounding.
TEST_F(SonoSubsounds, EntryWithoutSubsoundEndsTheVoiceSilent)
{
    SoundI* s = sentence({0, 1, 2});
    ASSERT_NE(s, nullptr);
    SoundI* removed = s->subsounds[1];
    ASSERT_EQ(s->setSubSound(1, nullptr), RESULT_OK);
    EXPECT_EQ(s->length, ThreeRamps::kLengths[0] + ThreeRamps::kLengths[2]);
    SoundI* other = sentence({2});
    ASSERT_NE(other, nullptr);
    ChannelI* c = play(s);
    ChannelI* d = play(other);
    ASSERT_TRUE(c && d);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    ASSERT_EQ(d->setPaused(false), RESULT_OK);
    std::vector<int> model = concatenation(other);
    for (uint32_t i = 0; i < ThreeRamps::kLengths[0]; ++i)
        model[i] += int(i); // entry 0 of the first, then nothing of it
    expectFrames(mixFrames(3), model, "missing entry");
    auto* v = dynamic_cast<ChannelSoftware*>(c->voices[0]);
    EXPECT_TRUE(v->waveTable->getFinished());
    EXPECT_EQ(removed->release(), RESULT_OK);
    EXPECT_EQ(s->release(), RESULT_OK);
    EXPECT_EQ(other->release(), RESULT_OK);
}

// A new subsound of another length moves a channel playing the sentence by the difference when
// its entry lies before the channel's; the play goes on from the same frame of its entry.
TEST_F(SonoSubsounds, SetSubSoundKeepsThePlayingChannelInPlace)
{
    struct Case {
        int blocks;      // mixed before the change
        int index;       // the subsound replaced
        int replacement; // by a sample of this file subsound
        int32_t shift;   // expected move of the channel
    };
    const Case cases[] = {
        {1, 0, 1, int32_t(ThreeRamps::kLengths[1]) - int32_t(ThreeRamps::kLengths[0])},
        {1, 2, 0, 0},
        {2, 1, 0, int32_t(ThreeRamps::kLengths[0]) - int32_t(ThreeRamps::kLengths[1])},
        {2, 2, 1, 0},
    };
    for (const Case& k : cases) {
        SoundI* s = sentence({0, 1, 2});
        ASSERT_NE(s, nullptr);
        ChannelI* c = play(s);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->setPaused(false), RESULT_OK);
        mixFrames(k.blocks);
        uint32_t before = 0;
        ASSERT_EQ(c->getPosition(&before, TIMEUNIT_PCM), RESULT_OK);
        ASSERT_EQ(before, uint32_t(1024 * k.blocks));
        SoundI* holder = nullptr;
        SoundI* fresh = looseSample(k.replacement, &holder);
        ASSERT_NE(fresh, nullptr);
        SoundI* old = s->subsounds[k.index];
        ASSERT_EQ(s->setSubSound(k.index, fresh), RESULT_OK);
        uint32_t after = 0;
        ASSERT_EQ(c->getPosition(&after, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_EQ(int64_t(after), int64_t(before) + k.shift) << "subsound " << k.index << " after " << k.blocks;
        EXPECT_EQ(c->voices[0]->loopStart, 0u);
        EXPECT_EQ(c->voices[0]->loopLength, s->length);
        const std::vector<int> whole = concatenation(s);
        ASSERT_EQ(whole.size(), s->length);
        const std::vector<int> got = mixFrames(1);
        for (size_t i = 0; i < got.size() && after + i < whole.size(); ++i)
            ASSERT_EQ(got[i], whole[after + i]) << "subsound " << k.index << " after " << k.blocks << ", frame " << i;
        EXPECT_EQ(old->release(), RESULT_OK);
        EXPECT_EQ(s->release(), RESULT_OK);
        EXPECT_EQ(holder->release(), RESULT_OK);
    }
}

// An entry shrinking under a channel's position (it lies at or after the channel's entry, so the
// channel does not move) leaves the position past the sentence's end: the read starts again at
// the end, inside the data, and goes on backward into the entries before.
TEST_F(SonoSubsounds, EntryShrinkingUnderTheReadKeepsItInsideTheData)
{
    SoundI* s = sentence({0, 2});
    ASSERT_NE(s, nullptr);
    ChannelI* c = play(s, -48000.0f);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->setPosition(s->length - 1, TIMEUNIT_PCM), RESULT_OK);
    ASSERT_EQ(c->setPaused(false), RESULT_OK);
    mixFrames(1);
    SoundI* holder = nullptr;
    SoundI* shorter = looseSample(1, &holder);
    ASSERT_NE(shorter, nullptr);
    SoundI* old = s->subsounds[2];
    ASSERT_EQ(s->setSubSound(2, shorter), RESULT_OK);
    ASSERT_LT(s->length, ThreeRamps::kLengths[0] + 1024u); // now ends before the position
    const std::vector<int> got = mixFrames(1);
    // From the end: frame 300 of the new entry is its guard frame; then 299..1, one frame down
    // into entry 0, and on down.
    const std::vector<int> whole = concatenation(s);
    for (size_t i = 1; i < got.size(); ++i) {
        const uint32_t at = s->length - uint32_t(i) - (i >= ThreeRamps::kLengths[1] ? 1u : 0u);
        ASSERT_EQ(got[i], whole[at]) << "frame " << i;
    }
    EXPECT_EQ(old->release(), RESULT_OK);
    EXPECT_EQ(s->release(), RESULT_OK);
    EXPECT_EQ(holder->release(), RESULT_OK);
}

} // namespace

// Files of several subsounds opened as samples: a parent that holds one sample per subsound
// (all, or those an inclusion list names) and does not play by itself.
#include "SonoScene.h"

#include "audio/codec/Codec.h"
#include "audio/core/PluginFactory.h"
#include "audio/file/File.h"
#include "audio/core/Sample.h"

#include <cstring>

using namespace SONO;
using namespace sonotest;

namespace {

// A codec of three mono 16-bit subsounds at 48 kHz for files starting "SUB3": ramps of 1,000,
// 300 and 2,500 frames, frame i of subsound k holding 10,000 x k + i.
struct ThreeRamps {
    static constexpr int kCount = 3;
    static constexpr uint32_t kLengths[kCount] = {1000, 300, 2500};
    static CodecWaveFormat formats[kCount];
    static int current;
    static uint32_t frame;

    static Result open(CodecState* s, uint32_t, CreateSoundInfo*)
    {
        Codec* c = Codec::fromState(s);
        char magic[4] = {};
        uint32_t got = 0;
        if (!c->file || c->file->seek(0) != RESULT_OK || c->file->read(magic, 1, 4, &got) != RESULT_OK || got != 4 ||
            std::memcmp(magic, "SUB3", 4) != 0)
            return ERR_FORMAT;
        for (int k = 0; k < kCount; ++k) {
            CodecWaveFormat& wf = formats[k];
            std::memset(&wf, 0, sizeof wf);
            wf.format = 2;
            wf.channels = 1;
            wf.frequency = 48000;
            wf.lengthPcm = kLengths[k];
            wf.lengthBytes = kLengths[k] * 2;
            wf.blockAlign = 2;
            wf.loopEnd = int(kLengths[k]) - 1;
            wf.mode = 0x40;
        }
        s->waveFormat = formats;
        s->numSubsounds = kCount;
        c->soundType = 19;
        current = 0;
        frame = 0;
        return RESULT_OK;
    }
    static Result read(CodecState*, void* buffer, uint32_t size, uint32_t* read)
    {
        auto* out = static_cast<int16_t*>(buffer);
        uint32_t n = 0;
        for (; n < size / 2 && frame < kLengths[current]; ++n, ++frame)
            out[n] = int16_t(10000 * current + int(frame));
        *read = n * 2;
        return n ? RESULT_OK : ERR_FILE_EOF;
    }
    static Result setPosition(CodecState*, int subsound, uint32_t position, uint32_t)
    {
        current = subsound;
        frame = position;
        return RESULT_OK;
    }
};
CodecWaveFormat ThreeRamps::formats[ThreeRamps::kCount];
int ThreeRamps::current = 0;
uint32_t ThreeRamps::frame = 0;

class SonoSubsounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scene.start(OUTPUT_NOSOUND_NRT, 2, nullptr), RESULT_OK);
        CodecDescription d;
        d.name = "Three ramps";
        d.version = 0x10000;
        d.timeUnits = TIMEUNIT_PCM;
        d.open = ThreeRamps::open;
        d.read = ThreeRamps::read;
        d.setPosition = ThreeRamps::setPosition;
        ASSERT_EQ(scene.si->pluginFactory()->registerCodec(&d, nullptr, 100), RESULT_OK);
    }
    Result open(const std::vector<int>& included, SoundI** s)
    {
        CreateSoundInfo info;
        info.length = uint32_t(image.size());
        info.inclusionList = included.empty() ? nullptr : const_cast<int*>(included.data());
        info.inclusionListCount = int(included.size());
        return scene.si->createSound(image.data(), 0x40 | 0x800, &info, s);
    }
    Scene scene;
    std::vector<uint8_t> image = {'S', 'U', 'B', '3', 0, 0, 0, 0, 0, 0, 0, 0};
};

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
        // The parent has no data: it does not play, nor do its subsounds make it play.
        ChannelI* c = nullptr;
        EXPECT_EQ(scene.si->playSound(-1, s, false, &c), Result(77));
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

} // namespace

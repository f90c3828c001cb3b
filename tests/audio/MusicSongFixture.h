#pragma once
// The tracker players' test fixture: an audio system on the non-real-time no-sound output at
// 44100 Hz, songs opened from memory with their codec kept open, and readers of their state.
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/SoundI.h"
#include "audio/core/SystemI.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace modtest {

class SonoMusicSong : public ::testing::Test {
protected:
    static constexpr uint32_t kMeasure = 0x4000;

    void SetUp() override
    {
        ASSERT_EQ(SONO::System_Create(&sys), SONO::RESULT_OK);
        ASSERT_EQ(sys->setOutput(SONO::OUTPUT_NOSOUND_NRT), SONO::RESULT_OK);
        int rate = 0, format = 0, channels = 0, inputs = 0, resampler = 0;
        sys->getSoftwareFormat(&rate, &format, &channels, &inputs, &resampler, nullptr);
        ASSERT_EQ(sys->setSoftwareFormat(44100, format, channels, inputs, resampler), SONO::RESULT_OK);
        ASSERT_EQ(sys->init(16, 0, nullptr), SONO::RESULT_OK);
        ASSERT_EQ(SONO::SystemI::validate(sys, &si), SONO::RESULT_OK);
    }
    void TearDown() override
    {
        for (SONO::SoundI* s : sounds)
            s->release();
        if (sys)
            sys->release();
    }

    // Opens a song of the given sound type from memory; null when it fails. rate and voices 0
    // leave the song's own.
    SONO::MusicSong* openSong(const std::vector<uint8_t>& bytes, int type, SONO::Result* result = nullptr,
                              uint32_t mode = kMeasure, int rate = 0, int voices = 0)
    {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.defaultFrequency = rate;
        info.maxPolyphony = voices;
        info.suggestedSoundType = type;
        SONO::SoundI* s = nullptr;
        SONO::Result r = si->createSound(bytes.data(), 0x800 | 0x40 | 0x2000 | mode, &info, &s);
        if (result)
            *result = r;
        if (r != SONO::RESULT_OK)
            return nullptr;
        sounds.push_back(s);
        return static_cast<SONO::MusicSong*>(s->codec->state.pluginData);
    }

    static void ticks(SONO::MusicSong* song, int n)
    {
        for (int i = 0; i < n; ++i)
            song->update(true);
    }

    // The first values of a sample's sound, as signed numbers.
    static std::vector<int> sampleValues(const SONO::MusicSong* song, int index, uint32_t bytes, bool sixteen)
    {
        SONO::SoundI* sound = song->samples[index].sound;
        std::vector<int> out;
        if (!sound)
            return out;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        if (sound->lock(0, bytes, &p1, &p2, &l1, &l2) != SONO::RESULT_OK)
            return out;
        const auto* b = static_cast<const uint8_t*>(p1);
        for (uint32_t i = 0; i + (sixteen ? 1 : 0) < l1; i += sixteen ? 2 : 1)
            out.push_back(sixteen ? int(int16_t(b[i] | b[i + 1] << 8)) : int(int8_t(b[i])));
        sound->unlock(p1, p2, l1, l2);
        return out;
    }

    SONO::System* sys = nullptr;
    SONO::SystemI* si = nullptr;
    std::vector<SONO::SoundI*> sounds;
};

} // namespace modtest

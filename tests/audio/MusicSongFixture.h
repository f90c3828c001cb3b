#pragma once
// The tracker players' test fixture: an audio system on the non-real-time no-sound output at
// 44100 Hz, songs opened from memory with their codec kept open, and readers of their state.
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/codec/music/MusicSong.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace modtest {

// Magnitude of one frequency in a window of a channel of 44.1 kHz stereo (Hann-weighted).
inline double magnitudeAt(const std::vector<float>& stereo, int channel, size_t first, size_t count, double hz)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count));
        const double x = stereo[(first + i) * 2 + size_t(channel)] * w;
        re += x * std::cos(2 * M_PI * hz * double(i) / 44100.0);
        im -= x * std::sin(2 * M_PI * hz * double(i) / 44100.0);
    }
    return std::hypot(re, im);
}

// Which of two pitches a tick of rendered stereo (frames per tick given) plays: 0 the first, 1
// the second, -1 neither clearly (the louder less than four times the other, or near silence).
inline int pitchOfTick(const std::vector<float>& stereo, int tick, size_t tickFrames, double first, double second)
{
    const size_t margin = tickFrames / 8; // clear of the ramps at a trigger
    const size_t from = size_t(tick) * tickFrames + margin, count = tickFrames - 2 * margin;
    const double a = magnitudeAt(stereo, 0, from, count, first), b = magnitudeAt(stereo, 0, from, count, second);
    if (std::max(a, b) < 1.0)
        return -1;
    return a > 4 * b ? 0 : b > 4 * a ? 1 : -1;
}

// Root mean square of the left channel over a tick, clear of its first and last eighth.
inline double levelOfTick(const std::vector<float>& stereo, int tick, size_t tickFrames)
{
    const size_t margin = tickFrames / 8;
    double sum = 0;
    for (size_t i = size_t(tick) * tickFrames + margin; i < size_t(tick + 1) * tickFrames - margin; ++i)
        sum += double(stereo[2 * i]) * stereo[2 * i];
    return std::sqrt(sum / double(tickFrames - 2 * margin));
}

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

    // Frames of interleaved stereo through the render loop.
    static std::vector<float> render(SONO::MusicSong* song, uint32_t frames)
    {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        uint32_t written = 0;
        EXPECT_EQ(song->read(out.data(), frames * 8, &written), SONO::RESULT_OK);
        EXPECT_EQ(written, frames * 8);
        return out;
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

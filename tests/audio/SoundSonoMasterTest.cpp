/*
 * Drives SOUNDSONOMASTER, a template that opens a sound file from the game folder, through its
 * setters, CreateSound and ReleaseSound. The fixture starts the sound system and writes a
 * one-second beep.wav, so a test can name that file, choose its options and then open it. Options
 * are set before CreateSound, and the mode, type hint and length that the template gives
 * afterwards are compared with fixed values. A failed opening shows as a null sound with length 0
 * and as captured reports, which are compared word for word.
 */
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "SonoScene.h"
#include "audio/api/Sono.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/sound/SoundSonoManager.h"
#include "audio/sound/SoundSonoMaster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vossik;

namespace {

// A mono 16-bit WAV image of the given frames at 44.1 kHz.
std::string MonoWav(uint32_t frames)
{
    const std::vector<uint8_t> d =
        sonotest::pcm16Wav(1, 44100, frames, [](uint32_t i, int) { return int16_t((i % 100) * 300 - 15000); });
    return std::string(d.begin(), d.end());
}

class SoundSonoTemplate : public GAMEFOLDERTEST {
protected:
    void SetUp() override
    {
        GAMEFOLDERTEST::SetUp();
        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
        Write("data/sound/beep.wav", MonoWav(44100)); // one second
    }
    void TearDown() override
    {
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        GAMEFOLDERTEST::TearDown();
    }
    ERRORCAPTURE errors;
};

TEST_F(SoundSonoTemplate, OpenModeFollowsPositionAndLoopAndTheHintTheExtension)
{
    struct ModeCase {
        bool positional, loop;
        uint32_t mode;
    };
    // Two independent choices on a common base of 0x8000040: a positional sound has 0x10 where
    // others have 0x8, and a looping one has 0x2 where others have 0x1. Positional and looping
    // thus gives 0x8000052, neither gives 0x8000049.
    for (ModeCase c : {ModeCase{true, true, 0x8000052u}, ModeCase{false, false, 0x8000049u},
                       ModeCase{true, false, 0x8000051u}, ModeCase{false, true, 0x800004Au}}) {
        SOUNDSONOMASTER m("m", nullptr);
        m.SetPlayerDistVolume(c.positional);
        m.SetLoop(c.loop);
        EXPECT_EQ(m.BaseOpenMode(), c.mode) << c.positional << c.loop;
    }
    struct HintCase {
        const char* path;
        int hint;
    };
    // Upper and lower case count the same, and an extension without a hint gives 0. In the last
    // path .ogg decides although the name ends in .wav.
    for (HintCase c : {HintCase{"data/sound/x.MP3", 13}, HintCase{"data/sound/x.ogg", 14}, HintCase{"data/sound/X.Wav", 20},
                       HintCase{"data/sound/x.flac", 0}, HintCase{"data/sound/a.ogg.wav", 14}}) {
        EXPECT_EQ(SOUNDSONOMASTER::SoundTypeHint(c.path), c.hint) << c.path;
    }
}

TEST_F(SoundSonoTemplate, AWavOpensThroughTheFileAccessWithItsLength)
{
    SOUNDSONOMASTER m("beep", nullptr);
    m.SetFileName(LITESTRING("beep.wav"));
    m.SetPlayerDistVolume(true);
    m.SetLoop(true);
    m.CreateSound();
    ASSERT_NE(m.GetSound(), nullptr);
    // 44100 frames at 44.1 kHz are 1000 ms; the length is in milliseconds, while the loop points
    // of the engine's sound below are in frames.
    EXPECT_EQ(m.GetLength(), 1000u);
    EXPECT_EQ(m.OpenedMode(), 0x8000052u);
    EXPECT_EQ(m.OpenedTypeHint(), 20);
    // The loop runs to the last sample.
    SONO::SoundI* si = nullptr;
    // Reaches the engine's own object behind the handle to read its loop in frames. The pointer is
    // used until ReleaseSound and not after it.
    ASSERT_EQ(SONO::SoundI::validate(m.GetSound(), &si), SONO::RESULT_OK);
    EXPECT_EQ(si->loopStart, 0u);
    EXPECT_EQ(si->loopStart + si->loopLength, 44100u);

    m.SetLoopEnd(3000 - 2000); // 1000 ms: a valid end inside the sound
    m.SetLoopStart(5000);      // past the end: refused
    EXPECT_EQ(m.GetLoopStart(), 0);
    // Minus one takes the end mark away, and the loop again covers all 44100 frames.
    m.SetLoopEnd(-1);
    EXPECT_EQ(m.GetLoopEnd(), -1);
    EXPECT_EQ(si->loopStart + si->loopLength, 44100u);
    // The refused loop start was dropped without a report.
    EXPECT_TRUE(errors.Take().empty());
    m.ReleaseSound();
    EXPECT_EQ(m.GetSound(), nullptr);
}

TEST_F(SoundSonoTemplate, PreloadToMemoryOpensFromTheCopy)
{
    SOUNDSONOMASTER m("beep", nullptr);
    m.SetFileName(LITESTRING("beep.wav"));
    m.SetPreloadToMemory(true);
    m.CreateSound();
    ASSERT_NE(m.GetSound(), nullptr);
    // Masks out the one bit of interest, since the rest of the mode is covered by other tests.
    EXPECT_EQ(m.OpenedMode() & SONO::MODE_OPEN_MEMORY, uint32_t(SONO::MODE_OPEN_MEMORY));
    EXPECT_EQ(m.GetLength(), 1000u);
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundSonoTemplate, AMissingFileLeavesNoSoundAndReportsIt)
{
    struct Case {
        bool preload;
        std::vector<std::string> reports;
    };
    // Without preloading, the failed opening gives one report. With it, the failed read into
    // memory is reported first and CreateSound still adds its own, so the order of the two texts
    // is part of the check.
    const Case cases[] = {
        {false, {std::string("SOUNDSONOMASTER::CreateSound> Error loading master sound:data/sound/none.wav (") +
                 SONO_ErrorString(23) + ")"}},
        {true,
         {"SOUNDSONOMASTER::CreatePreloadToMemoryBuffer> could not open the sound file data/sound/none.wav",
          std::string("SOUNDSONOMASTER::CreateSound> Error loading master sound:data/sound/none.wav (") +
              SONO_ErrorString(23) + ")"}},
    };
    for (const Case& c : cases) {
        SOUNDSONOMASTER m("none", nullptr);
        m.SetFileName(LITESTRING("none.wav"));
        m.SetPreloadToMemory(c.preload);
        m.CreateSound();
        EXPECT_EQ(m.GetSound(), nullptr);
        EXPECT_EQ(m.GetLength(), 0u);
        // Taking the reports also empties the list, so the second case starts with none left from
        // the first.
        EXPECT_EQ(errors.Take(), c.reports) << c.preload;
    }
}

TEST_F(SoundSonoTemplate, StreamsOpenWithTheirBits)
{
    struct Case {
        bool accurate, preload;
        uint32_t extra;
    };
    // The accurate option adds 0x4000 and preloading adds 0x10000 to the plain mode 0x8000049; the
    // first row shows that streaming alone adds neither.
    for (Case c : {Case{false, false, 0}, Case{true, false, 0x4000}, Case{false, true, 0x10000}}) {
        SOUNDSONOMASTER m("beep", nullptr);
        m.SetFileName(LITESTRING("beep.wav"));
        m.SetStream(true);
        m.SetStreamMpegAccurate(c.accurate);
        m.SetPreloadStream(c.preload);
        // Asked before CreateSound, so the answer follows from the settings alone: a stream that
        // isn't preloaded is opened per play.
        EXPECT_EQ(m.StreamsPerPlay(), !c.preload);
        m.CreateSound();
        ASSERT_NE(m.GetSound(), nullptr);
        EXPECT_EQ(m.OpenedMode(), 0x8000049u | c.extra);
        EXPECT_EQ(m.GetLength(), 1000u);
    }
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

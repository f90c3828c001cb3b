/*
 * Checks how a sound template behaves while it is configured: its defaults, its attribute table,
 * which values its setters take, the path made from a file name, and copying. The tests drive
 * SOUNDMASTER through its setters and read the outcome back, so a refused value shows as an
 * unchanged getter, not as an error code. Loop and stream settings count only while their switch
 * is on, which the loop and copy tests look at from both sides. The keys test also swaps the
 * global file system before it names a file, because naming the file is what gives the template
 * its track.
 */
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "core/interfaces/IFileSystem.h"
#include "Resources/files/FileSystem.h"
#include "audio/sound/SoundMaster.h"
#include "core/kernel/App.h"
#include "core/objects/AttInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vossik;

namespace {

class SoundTemplate : public GAMEFOLDERTEST {
protected:
    // Lives as long as one test; the copy test asks it at the end whether either copy reported an
    // error.
    ERRORCAPTURE errors;
};

TEST_F(SoundTemplate, AFreshTemplateHasTheDocumentedDefaults)
{
    SOUNDMASTER m("steps", nullptr);
    EXPECT_EQ(m.GetVolumeRange().x, 0.5f);
    EXPECT_EQ(m.GetVolumeRange().y, 0.5f);
    EXPECT_EQ(m.GetRateRange().x, 1.0f);
    EXPECT_EQ(m.GetRateRange().y, 1.0f);
    EXPECT_EQ(m.GetGroup(), kSoundGroupSample);
    EXPECT_EQ(m.GetPriority(), 128);
    EXPECT_EQ(255 - m.GetPriority(), 127);
    EXPECT_EQ(m.GetExclusiveGroup(), -1);
    EXPECT_FLOAT_EQ(m.GetPauseFadeTime(), 0.3f);
    // The whole word is compared, so a switch kept in it that changes its default fails here even
    // if no getter in this test reads it.
    EXPECT_EQ(m.GetFlags(), 0x101u);
    EXPECT_TRUE(m.GetUseGlobalRate());
    EXPECT_TRUE(m.GetPauseWithGame());
    EXPECT_EQ(m.GetVolumeDecayMode(), kSoundDecayLineal);
    EXPECT_FALSE(m.GetLoop());
    EXPECT_FALSE(m.GetStream());
    // Without their switches the loop and stream settings read as their neutral values.
    EXPECT_EQ(m.GetLoopStart(), 0);
    EXPECT_EQ(m.GetLoopEnd(), -1);
    EXPECT_FALSE(m.GetPreloadStream());
    EXPECT_EQ(m.GetLength(), 0u);
}

TEST_F(SoundTemplate, AttributeTableRowsAreInOrderWithTheirTypes)
{
    struct Row {
        const char* name;
        int32_t type;
    };
    const Row rows[] = {
        {"FileName", ATT_STRING},      {"VolumeRange", ATT_V2},         {"RateRange", ATT_V2},
        {"UseGlobalRate", ATT_BOOL},   {"Group", ATT_ENUM},             {"PreloadToMemory", ATT_BOOL},
        {"StreamMpegAccurate", ATT_BOOL}, {"PlayerDistVolume", ATT_BOOL}, {"MinPlayerDist", ATT_FLOAT},
        {"MaxPlayerDist", ATT_FLOAT},  {"UseProjectedDistance", ATT_BOOL}, {"VolumeDecayMode", ATT_ENUM},
        {"Priority", ATT_INT},         {"SingleInstance", ATT_BOOL},    {"ExclusiveGroup", ATT_INT},
        {"DieOnDetach", ATT_BOOL},     {"DieFadeTime", ATT_FLOAT},      {"FadeOnPause", ATT_BOOL},
        {"PauseWithGame", ATT_BOOL},   {"PauseFadeTime", ATT_FLOAT},    {"CanPauseStream", ATT_BOOL},
        {"Loop", ATT_BOOL},            {"LoopStart", ATT_INT},          {"LoopEnd", ATT_INT},
        {"Stream", ATT_BOOL},          {"PreloadStream", ATT_BOOL},
    };
    const int count = int(sizeof(rows) / sizeof(rows[0]));
    ASSERT_EQ(count, 26);
    for (int i = 0; i < count; ++i) {
        // An ASSERT, because a null name must stop the loop before it compares strings or reads
        // further through the table.
        ASSERT_NE(SOUNDMASTER::s_attributes[i].name, nullptr) << i;
        EXPECT_STREQ(SOUNDMASTER::s_attributes[i].name, rows[i].name) << i;
        EXPECT_EQ(SOUNDMASTER::s_attributes[i].type, rows[i].type) << rows[i].name;
    }
    // Row 26, right after the last attribute, has to close the table; an attribute added at the
    // end without a row above fails here.
    EXPECT_EQ(SOUNDMASTER::s_attributes[count].type, ATT_END);
    // The enumeration tables: 30-character rows ending with an empty one.
    const char* groups = SOUNDMASTER::s_attributes[4].enumNames;
    // The names lie in one flat block of fixed-width fields, not behind an array of pointers: row
    // 2 starts 2 * 30 = 60 characters in.
    EXPECT_STREQ(groups + 0 * kEnumNameField, "sample");
    EXPECT_STREQ(groups + 1 * kEnumNameField, "music");
    EXPECT_STREQ(groups + 2 * kEnumNameField, "cinematic");
    EXPECT_STREQ(groups + 3 * kEnumNameField, "");
    const char* decay = SOUNDMASTER::s_attributes[11].enumNames;
    EXPECT_STREQ(decay, "LINEAL");
    EXPECT_STREQ(decay + kEnumNameField, "LOG");
}

TEST_F(SoundTemplate, VolumeRangeAcceptsOnlyOrderedRangesInsideZeroToOne)
{
    struct Case {
        float lo, hi;
        bool taken;
    };
    // Equal ends make a valid range. The NaN row matters because ordered comparisons with NaN are
    // false, so a setter that merely looks for "too low", "too high" or "reversed" would let it
    // through.
    const Case cases[] = {
        {0.2f, 0.8f, true}, {0.8f, 0.2f, false}, {0.0f, 1.0f, true}, {-0.1f, 0.5f, false},
        {0.5f, 1.1f, false}, {0.3f, 0.3f, true}, {NAN, 0.5f, false},
    };
    for (const Case& c : cases) {
        SOUNDMASTER m("s", nullptr);
        // A known range goes in first, so a refused one shows as 0.4 to 0.6 still standing, which
        // differs from the default of 0.5 to 0.5.
        m.SetVolumeRange(VECTOR2(0.4f, 0.6f));
        m.SetVolumeRange(VECTOR2(c.lo, c.hi));
        const VECTOR2 want = c.taken ? VECTOR2(c.lo, c.hi) : VECTOR2(0.4f, 0.6f);
        EXPECT_EQ(m.GetVolumeRange().x, want.x) << c.lo << " " << c.hi;
        EXPECT_EQ(m.GetVolumeRange().y, want.y) << c.lo << " " << c.hi;
    }
    // Picks spread over the range and stay inside it.
    SOUNDMASTER m("s", nullptr);
    m.SetVolumeRange(VECTOR2(0.2f, 0.8f));
    float lo = 1, hi = 0;
    // With even picks, one lands below 0.3 with a chance of 0.1 / 0.6, or one in six; that 400
    // picks all miss is practically impossible, so the spread checks below do not fail by chance.
    for (int i = 0; i < 400; ++i) {
        const float v = SOUNDMASTER::PickFromRange(m.GetVolumeRange());
        ASSERT_GE(v, 0.2f);
        ASSERT_LE(v, 0.8f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.3f);
    EXPECT_GT(hi, 0.7f);
    // A reversed range is not an error here: the pick is simply its first value.
    EXPECT_EQ(SOUNDMASTER::PickFromRange(VECTOR2(0.7f, 0.2f)), 0.7f);
}

TEST_F(SoundTemplate, LoopPointsNeedTheLoopAndKeepStartBeforeEnd)
{
    SOUNDMASTER m("s", nullptr);
    m.SetLoopStart(100);
    m.SetLoopEnd(900);
    EXPECT_EQ(m.GetLoopStart(), 0);
    EXPECT_EQ(m.GetLoopEnd(), -1);
    // Switching the loop on does not bring back the 100 and 900 given earlier; they were dropped,
    // not kept for later.
    m.SetLoop(true);
    EXPECT_EQ(m.GetLoopStart(), 0);
    EXPECT_EQ(m.GetLoopEnd(), -1);

    struct Step {
        bool start; // else end
        int32_t value;
        int32_t wantStart, wantEnd;
    };
    // The steps build on each other, so their order matters. With the end at 3000, starts of 5000
    // and 3000 are refused and 1000 is taken; ends of 1000 and 500 then fail against that start.
    // An end of -1 leaves the loop open, after which the start of 5000 refused earlier is
    // accepted.
    const Step steps[] = {
        {false, 3000, 0, 3000}, {true, 5000, 0, 3000}, {true, 3000, 0, 3000}, {true, 1000, 1000, 3000},
        {true, -5, 1000, 3000}, {false, 1000, 1000, 3000}, {false, 500, 1000, 3000}, {false, -1, 1000, -1},
        {true, 5000, 5000, -1},
    };
    for (const Step& s : steps) {
        if (s.start)
            m.SetLoopStart(s.value);
        else
            m.SetLoopEnd(s.value);
        EXPECT_EQ(m.GetLoopStart(), s.wantStart) << (s.start ? "start " : "end ") << s.value;
        EXPECT_EQ(m.GetLoopEnd(), s.wantEnd) << (s.start ? "start " : "end ") << s.value;
    }
    // Off and on again: a fresh block.
    m.SetLoop(false);
    EXPECT_EQ(m.GetLoopStart(), 0);
    m.SetLoop(true);
    EXPECT_EQ(m.GetLoopStart(), 0);
    EXPECT_EQ(m.GetLoopEnd(), -1);

    // The preload setting follows the same rule as the loop points: ignored while the stream
    // switch is off, and forgotten when the stream is switched off and on again.
    m.SetPreloadStream(true);
    EXPECT_FALSE(m.GetPreloadStream());
    m.SetStream(true);
    m.SetPreloadStream(true);
    EXPECT_TRUE(m.GetPreloadStream());
    m.SetStream(false);
    m.SetStream(true);
    EXPECT_FALSE(m.GetPreloadStream());
}

TEST_F(SoundTemplate, FileNameMakesTheSlashedPathBelowTheSoundFolderCutTo510)
{
    struct Case {
        std::string name, path;
    };
    const std::string longName(600, 'a');
    // The folder prefix "data/sound/" takes 11 of the 510 characters, so 499 of the 600 letters
    // survive in the path. An empty name leaves the bare folder.
    const Case cases[] = {
        {"amb\\wind.ogg", "data/sound/amb/wind.ogg"},
        {"steps.wav", "data/sound/steps.wav"},
        {"", "data/sound/"},
        {longName, "data/sound/" + longName.substr(0, 510 - 11)},
    };
    for (const Case& c : cases) {
        SOUNDMASTER m("s", nullptr);
        m.SetFileName(LITESTRING(c.name.c_str()));
        // The name itself stays as given, uncut and with its backslash; only the path is changed.
        // CStr may be null for the empty name, which must not reach the string comparison.
        EXPECT_STREQ(m.GetFileName().CStr() ? m.GetFileName().CStr() : "", c.name.c_str());
        EXPECT_EQ(std::string(m.GetFullPath().CStr()), c.path) << c.name.substr(0, 20);
        EXPECT_EQ(std::string(m.GetKeysFileName()), c.path);
    }
}

TEST_F(SoundTemplate, KeysFileBesideTheSoundGivesTheTemplateItsTrack)
{
    Write("data/sound/steps.cfg", "OnStart=x = 1\n");
    FILESYSTEM files;
    // The global must be put back before the local file system goes away. The checks in between
    // are EXPECTs, so a failed one still reaches the line that restores it.
    IFILESYSTEM* previous = g_FileSystem;
    g_FileSystem = &files;
    SOUNDMASTER m("s", nullptr);
    m.SetFileName(LITESTRING("steps.wav"));
    EXPECT_EQ(m.TrackCount(), 1);
    SOUNDMASTER none("t", nullptr);
    none.SetFileName(LITESTRING("quiet.wav"));
    EXPECT_EQ(none.TrackCount(), 0);
    g_FileSystem = previous;
}

TEST_F(SoundTemplate, CopyTakesEveryAttributeAndTheBlocksOnlyWithTheirSwitches)
{
    // Values such as priority 10 against 128 or group music against sample differ from the
    // defaults, so a field the copy skips shows in b.
    SOUNDMASTER a("a", nullptr);
    a.SetFileName(LITESTRING("x\\y.ogg"));
    a.SetVolumeRange(VECTOR2(0.1f, 0.9f));
    a.SetRateRange(VECTOR2(0.5f, 2.0f));
    a.SetGroup(kSoundGroupMusic);
    a.SetUseGlobalRate(false);
    a.SetSingleInstance(true);
    a.SetPriority(10);
    a.SetExclusiveGroup(3);
    a.SetDieFadeTime(1.5f);
    a.SetMinPlayerDist(2);
    a.SetMaxPlayerDist(10);
    a.SetLoop(true);
    a.SetLoopStart(200);
    a.SetLoopEnd(800);
    a.SetStream(true);
    a.SetPreloadStream(true);
    SOUNDMASTER b("b", nullptr);
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_EQ(std::string(b.GetFullPath().CStr()), "data/sound/x/y.ogg");
    EXPECT_EQ(b.GetVolumeRange().y, 0.9f);
    EXPECT_EQ(b.GetRateRange().y, 2.0f);
    EXPECT_EQ(b.GetGroup(), kSoundGroupMusic);
    EXPECT_EQ(b.GetFlags(), a.GetFlags());
    EXPECT_EQ(b.GetPriority(), 10);
    EXPECT_EQ(b.GetExclusiveGroup(), 3);
    EXPECT_EQ(b.GetDieFadeTime(), 1.5f);
    EXPECT_EQ(b.GetMaxPlayerDist(), 10.0f);
    EXPECT_EQ(b.GetLoopStart(), 200);
    EXPECT_EQ(b.GetLoopEnd(), 800);
    EXPECT_TRUE(b.GetPreloadStream());

    // The second copy goes onto a template that already has loop and stream blocks; b must lose
    // them, not keep the old 800 and preload setting.
    a.SetLoop(false);
    a.SetStream(false);
    ASSERT_TRUE(b.CopyFrom(&a));
    EXPECT_FALSE(b.GetLoop());
    EXPECT_EQ(b.GetLoopEnd(), -1);
    EXPECT_FALSE(b.GetPreloadStream());
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace

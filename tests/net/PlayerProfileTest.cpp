// The player profile's record and file: the layout against a Python struct model, the reset, the
// save into a fresh folder through a temporary file, refused files, a full disk, achievements in
// the record, level results and the revive counter.
#include "NetTestHelpers.h"
#include "ProfileFixture.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "game/common/GameProfiles.h"
#include "platform/ByteOrder.h"
#include "platform/Utf.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik_test {
namespace {

std::vector<uint8_t> ModelRecord(int width, int height, int full)
{
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " + std::string(VOSSIK_SOURCE_DIR) + "/tests/net/profile_record_model.py " +
                       std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(full));
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < r.out.size() && r.out[i] != '\n'; i += 2)
        out.push_back(uint8_t(std::stoi(r.out.substr(i, 2), nullptr, 16)));
    return out;
}

struct SCREEN {
    SCREEN(uint16_t w, uint16_t h, bool full)
    {
        renderer.width = w;
        renderer.height = h;
        renderer.fullscreen = full;
        saved = g_Renderer;
        g_Renderer = &renderer;
    }
    ~SCREEN() { g_Renderer = saved; }
    IRENDERER renderer;
    IRENDERER* saved;
};

TEST_F(ProfileTest, FirstSaveWritesTheModelRecordIntoNewFolders)
{
    SCREEN screen(1024, 768, false);
    TESTPROFILE profile;
    profile.record.screenWidth = 0x55; // whatever the caller left there is stamped over
    ASSERT_FALSE(std::filesystem::exists(folder + "/Preferences"));
    EXPECT_TRUE(profile.SaveProfile());
    const std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 600u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5),
              (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x03, 0x00}));
    EXPECT_EQ(bytes, ModelRecord(1024, 768, 0));
    EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp"));
    EXPECT_EQ(profile.saveResults, std::vector<int32_t>{0});
    EXPECT_TRUE(profile.shown.empty());

    SCREEN full(1920, 1080, true);
    EXPECT_TRUE(profile.SaveProfile());
    EXPECT_EQ(FileBytes(), ModelRecord(1920, 1080, 1));
}

// A profile's data folder is the user folder's "Data", made again whenever the user folder changes
// (the name is converted once per folder), with UTF-8 names converted to their units.
TEST_F(ProfileTest, TheDataFolderFollowsTheUserFolder)
{
    const auto data = [] { return TESTPROFILE().GetDataFolder(); };
    const std::u16string first = FromUtf8(folder + "/Data");
    EXPECT_EQ(data(), first);
    EXPECT_EQ(data(), first);
    PLAYERPROFILEPC::SetUserFolderOverride("/tmp/caf\xc3\xa9-\xe4\xb8\xad");
    EXPECT_EQ(data(), u"/tmp/caf\u00e9-\u4e2d/Data");
    PLAYERPROFILEPC::SetUserFolderOverride(folder);
    EXPECT_EQ(data(), first);
}

TEST_F(ProfileTest, ResetLeavesTheStampAchievementsAndTail)
{
    const std::vector<uint8_t> filled(600, 0xAB);
    PROFILERECORD record = PROFILERECORD::FromBytes(filled.data());
    record.Reset();
    const std::array<uint8_t, 600> bytes = record.ToBytes();
    const std::vector<uint8_t> model = ModelRecord(0, 0, 0);
    for (int i = 0; i < 600; ++i) {
        const bool kept = i < 136 || i >= 596;
        EXPECT_EQ(bytes[size_t(i)], kept ? 0xAB : model[size_t(i)]) << "byte " << i;
    }
}

// Any 600 bytes read into the record and written out again come back the same, NaNs and the bytes
// nothing reads included; every field sits where the file keeps it.
TEST_F(ProfileTest, TheRecordsBytesGoThroughItsFieldsUnchanged)
{
    std::vector<uint8_t> bytes(600);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 214013u + 2531011u;
        b = uint8_t(x >> 16);
    }
    StoreLE32(bytes.data() + 148 + 4, 0x7FA00001u); // a signalling NaN in level 1's second value
    StoreLE32(bytes.data() + 140, 0xFFC00000u);     // a quiet NaN for the sound volume
    const PROFILERECORD record = PROFILERECORD::FromBytes(bytes.data());
    const std::array<uint8_t, 600> again = record.ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), bytes);

    // Each field against the offset the model layout gives it.
    EXPECT_EQ(record.screenWidth, LoadLE16(&bytes[0]));
    EXPECT_EQ(record.screenHeight, LoadLE16(&bytes[2]));
    EXPECT_EQ(record.fullScreen, bytes[4]);
    EXPECT_EQ(record.achievements[0], bytes[5]);
    EXPECT_EQ(record.achievements[127], bytes[132]);
    EXPECT_EQ(record.spare, bytes[133]);
    EXPECT_EQ(uint16_t(record.reserved), LoadLE16(&bytes[134]));
    EXPECT_EQ(FloatToBits(record.thirdVolume), LoadLE32(&bytes[136]));
    EXPECT_EQ(FloatToBits(record.musicVolume), LoadLE32(&bytes[144]));
    EXPECT_EQ(FloatToBits(record.Level(1).values[0]), LoadLE32(&bytes[148]));
    EXPECT_EQ(FloatToBits(record.Level(12).values[STATS_LEVELTIME]), LoadLE32(&bytes[148 + 11 * 32 + 28]));
    EXPECT_EQ(record.profileFlags, LoadLE32(&bytes[532]));
    EXPECT_EQ(uint32_t(record.nextLevel), LoadLE32(&bytes[536]));
    EXPECT_EQ(uint8_t(record.reviveCounter), bytes[540]);
    EXPECT_EQ(record.charactersPlayed[3], bytes[544]);
    EXPECT_EQ(record.relicsFound[0], bytes[545]);
    EXPECT_EQ(record.relicsFound[29], bytes[574]);
    EXPECT_EQ(record.levelsWatched[11], bytes[586]);
    EXPECT_EQ(record.endingWatched, bytes[587]);
    EXPECT_EQ(uint32_t(record.frontEndSetting), LoadLE32(&bytes[588]));
    EXPECT_EQ(uint32_t(record.lastSetting), LoadLE32(&bytes[592]));
    EXPECT_EQ(record.untouched[3], bytes[599]);

    // Through the profile: the file read, saved and read again gives the file's bytes (the
    // screen stamp aside, which a save writes; no renderer here keeps it).
    PutFile(bytes);
    TESTPROFILE profile;
    profile.ReadProfile();
    profile.record.soundVolume = 0.5f; // the mended volume, as the reader left it
    EXPECT_TRUE(profile.SaveProfile());
    TESTPROFILE second;
    second.ReadProfile();
    const std::array<uint8_t, 600> saved = profile.record.ToBytes();
    EXPECT_EQ(second.record.ToBytes(), saved);
    EXPECT_EQ(FileBytes(), std::vector<uint8_t>(saved.begin(), saved.end()));
}

// Every refused file leaves the reset record (volumes 0.7, times 10000) and still applies the
// music and then the effects volume; nothing of the file reaches the record.
TEST_F(ProfileTest, RefusedFilesGiveTheirResultAndTheResetRecord)
{
    struct CASE {
        const char* what;
        int32_t result;
    };
    const CASE cases[] = {{"missing", 1}, {"empty", 2}, {"599", 2}, {"601", 2}, {"directory", 1}, {"pipe", 1}};
    for (const CASE& c : cases) {
        std::filesystem::remove_all(folder + "/Preferences");
        const std::string what = c.what;
        if (what == "empty")
            PutFile({});
        else if (what == "599" || what == "601")
            PutFile(std::vector<uint8_t>(std::stoul(what), 0x11));
        else if (what == "directory")
            std::filesystem::create_directories(FilePath());
        else if (what == "pipe") {
            std::filesystem::create_directories(folder + "/Preferences");
            ASSERT_EQ(mkfifo(FilePath().c_str(), 0600), 0);
        }
        TESTPROFILE profile;
        profile.record.musicVolume = 0.25f;
        profile.record.reviveCounter = 3;
        profile.ReadProfile();
        EXPECT_EQ(profile.readResults, std::vector<int32_t>{c.result}) << what;
        EXPECT_FLOAT_EQ(profile.record.musicVolume, 0.7f) << what;
        EXPECT_EQ(profile.record.reviveCounter, 0) << what;
        EXPECT_EQ(profile.record.Level(12).values[STATS_LEVELTIME], 10000.0f) << what;
        ASSERT_EQ(profile.volumes.size(), 1u) << what;
        EXPECT_FLOAT_EQ(profile.volumes[0].first, 0.7f);
        EXPECT_FLOAT_EQ(profile.volumes[0].second, 0.7f);
    }
}

TEST_F(ProfileTest, AWholeFileIsTakenAndItsVolumesApplied)
{
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    StoreLE32(&bytes[144], FloatToBits(0.2f)); // music
    StoreLE32(&bytes[140], FloatToBits(0.9f)); // sound
    PutFile(bytes);
    TESTPROFILE profile;
    profile.ReadProfile();
    EXPECT_EQ(profile.readResults, std::vector<int32_t>{0});
    const std::array<uint8_t, 600> read = profile.record.ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), bytes);
    EXPECT_EQ(profile.volumes, (std::vector<std::pair<float, float>>{{0.2f, 0.9f}}));
}

// A volume the file holds outside 0..1, or no number at all, never reaches the mixer: it takes the
// default and the mended record replaces the file; a sound file is left as it was.
TEST_F(ProfileTest, VolumesOutsideTheirRangeTakeTheDefaultAndTheFileIsMended)
{
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct CASE {
        float music, sound;
        float wantMusic, wantSound;
        bool rewritten;
    } cases[] = {
        {nan, 0.3f, 0.7f, 0.3f, true},  {0.4f, -nan, 0.4f, 0.7f, true}, {inf, -inf, 0.7f, 0.7f, true},
        {1.5f, -0.25f, 0.7f, 0.7f, true}, {1e30f, 0.5f, 0.7f, 0.5f, true}, {0.0f, 1.0f, 0.0f, 1.0f, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.music) + " " + std::to_string(c.sound));
        PROFILERECORD stored;
        stored.Reset();
        stored.musicVolume = c.music;
        stored.soundVolume = c.sound;
        const std::array<uint8_t, 600> storedBytes = stored.ToBytes();
        const std::vector<uint8_t> bytes(storedBytes.begin(), storedBytes.end());
        PutFile(bytes);
        TESTPROFILE profile;
        profile.ReadProfile();
        ASSERT_EQ(profile.volumes.size(), 1u);
        EXPECT_EQ(profile.volumes[0].first, c.wantMusic);
        EXPECT_EQ(profile.volumes[0].second, c.wantSound);
        const std::vector<uint8_t> file = FileBytes();
        ASSERT_EQ(file.size(), 600u);
        EXPECT_EQ(BitsToFloat(LoadLE32(file.data() + 144)), c.wantMusic);
        EXPECT_EQ(BitsToFloat(LoadLE32(file.data() + 140)), c.wantSound);
        EXPECT_EQ(file != bytes, c.rewritten);
        EXPECT_EQ(profile.saveResults.size(), c.rewritten ? 1u : 0u);
    }
}

// The profile and the list of achievements won are the user's alone.
TEST_F(ProfileTest, TheProfileAndTheAchievementsFileAreTheUsersAlone)
{
    const mode_t saved = ::umask(0);
    TESTPROFILE profile;
    EXPECT_TRUE(profile.SaveProfile());
    // A temporary file left with wider rights by an earlier run does not pass them on.
    ::close(::open((FilePath() + ".tmp").c_str(), O_WRONLY | O_CREAT, 0666));
    ::chmod((FilePath() + ".tmp").c_str(), 0666);
    EXPECT_TRUE(profile.SaveProfile());
    ONLINESERVICE* stats = ONLINESERVICE::UserStats();
    ASSERT_NE(stats, nullptr);
    stats->RequestCurrentStats();
    RunOnlineCallbacks();
    EXPECT_TRUE(stats->SetAchievement("AID_HERO"));
    EXPECT_TRUE(stats->StoreStats());
    ::umask(saved);
    for (const std::string& path : {FilePath(), folder + "/Online/achievements.txt"}) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
    }
}

// Through the resources registry: the music group first, then the two effects groups.
TEST_F(ProfileTest, VolumesReachTheChannelGroupsMusicFirst)
{
    struct SETTING {
        int32_t group;
        float volume;
        bool operator==(const SETTING& o) const { return group == o.group && volume == o.volume; }
    };
    static std::vector<SETTING> settings;
    settings.clear();
    RESOURCES resources;
    IRESOURCES* saved = g_Resources;
    g_Resources = &resources;
    RESOURCES::s_setChannelGroupVolume = [](int32_t group, float volume) { settings.push_back({group, volume}); };
    struct PLAIN : NETPLAYERPROFILEXA {
        void ShowMessage(const char*) override {}
    } profile;
    profile.SetLocalIndex(0);
    PROFILERECORD stored;
    stored.Reset();
    stored.musicVolume = 0.125f;
    stored.soundVolume = 0.5f;
    const std::array<uint8_t, 600> bytes = stored.ToBytes();
    PutFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    profile.ReadProfile();
    std::filesystem::remove(FilePath());
    profile.ReadProfile();
    RESOURCES::s_setChannelGroupVolume = nullptr;
    g_Resources = saved;
    EXPECT_EQ(settings, (std::vector<SETTING>{{1, 0.125f}, {0, 0.5f}, {2, 0.5f}, {1, 0.7f}, {0, 0.7f}, {2, 0.7f}}));
}

ssize_t FailWith(int error)
{
    errno = error;
    return -1;
}
ssize_t NoSpace(int, const void*, size_t) { return FailWith(ENOSPC); }
ssize_t BrokenDisk(int, const void*, size_t) { return FailWith(EIO); }
// Half of what is asked, then a full disk: a short write is not a success.
ssize_t HalfThenNoSpace(int fd, const void* data, size_t size)
{
    static bool first = true;
    if (first) {
        first = false;
        return ::write(fd, data, size / 2);
    }
    first = true;
    return FailWith(ENOSPC);
}

TEST_F(ProfileTest, AFailedSaveKeepsTheOldFileAndSaysWhy)
{
    TESTPROFILE profile;
    ASSERT_TRUE(profile.SaveProfile());
    const std::vector<uint8_t> before = FileBytes();
    struct CASE {
        PLAYERPROFILEPC::WRITEFUNCTION write;
        int32_t result;
        const char* message;
    };
    for (const CASE& c : {CASE{&NoSpace, 3, "profile/no_space"}, CASE{&HalfThenNoSpace, 3, "profile/no_space"},
                          CASE{&BrokenDisk, 4, "profile/save_error"}}) {
        profile.saveResults.clear();
        profile.shown.clear();
        PLAYERPROFILEPC::SetWriteFunction(c.write);
        profile.record.endingWatched = 1;
        EXPECT_FALSE(profile.SaveProfile());
        EXPECT_EQ(profile.saveResults, std::vector<int32_t>{c.result});
        EXPECT_EQ(profile.shown, std::vector<std::string>{c.message});
        EXPECT_EQ(FileBytes(), before);
        EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp"));
    }
    PLAYERPROFILEPC::SetWriteFunction(nullptr);

    // A folder where the file should be cannot be replaced.
    std::filesystem::remove(FilePath());
    std::filesystem::create_directories(FilePath() + "/inside");
    profile.shown.clear();
    EXPECT_FALSE(profile.SaveProfile());
    EXPECT_EQ(profile.shown, std::vector<std::string>{"profile/save_error"});
}

TEST_F(ProfileTest, OnlyTheFirstLocalProfileSaves)
{
    TESTPROFILE second(1);
    EXPECT_FALSE(second.SaveProfile());
    EXPECT_FALSE(second.Write(second.record));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_TRUE(second.saveResults.empty());
}

TEST_F(ProfileTest, AchievementsInTheRecord)
{
    TESTPROFILE first;
    TESTPROFILE second(1);
    PROFILERECORD* record = &first.record;
    record->achievements[9] = 1;
    EXPECT_EQ(first.CheckAchievement(9, record), 1);
    EXPECT_EQ(first.CheckAchievement(127, record), 0);
    EXPECT_EQ(first.CheckAchievement(128, record), 2);
    EXPECT_EQ(first.CheckAchievement(-1, record), 2);
    EXPECT_EQ(first.CheckAchievement(3, nullptr), 2);
    EXPECT_EQ(second.CheckAchievement(9, &second.record), 2);
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "PLAYERPROFILEPC::CheckAchievement> invalid index 128",
                                 "PLAYERPROFILEPC::CheckAchievement> invalid index -1",
                                 "PLAYERPROFILEPC::CheckAchievement> invalid data type!",
                                 "PLAYERPROFILEPC::CheckAchievement> m_playerProfLocalIdx == 1 can't perform this "
                                 "operation. must be 0",
                             }));

    // The desktop rule: flags for indices 0-127 set, the rest reported, the file written even
    // for an empty list.
    PLAYERPROFILEPC& desktop = first;
    const int32_t none[1] = {0};
    EXPECT_TRUE(desktop.PLAYERPROFILEPC::WinAchievements(0, none, record));
    EXPECT_EQ(FileBytes().size(), 600u);
    const int32_t list[3] = {127, 128, -5};
    EXPECT_TRUE(desktop.PLAYERPROFILEPC::WinAchievements(3, list, record));
    EXPECT_EQ(record->achievements[127], 1);
    EXPECT_EQ(record->spare, 0);
    EXPECT_EQ(FileBytes()[5 + 127], 1);
    EXPECT_EQ(FileBytes()[133], 0);
    EXPECT_FALSE(desktop.PLAYERPROFILEPC::WinAchievements(1, nullptr, record));
    EXPECT_FALSE(second.PLAYERPROFILEPC::WinAchievements(1, list, &second.record));
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "PLAYERPROFILEPC::WinAchievements> invalid index 128",
                                 "PLAYERPROFILEPC::WinAchievements> invalid index -5",
                                 "PLAYERPROFILEPC::WinAchievements> invalid achievement list!",
                                 "PLAYERPROFILEPC::WinAchievements> m_playerProfLocalIdx == 1 can't perform this "
                                 "operation. must be 0",
                             }));
}

TEST_F(ProfileTest, LevelResultsKeepTheBest)
{
    TESTPROFILE profile;
    auto Result = [](float a, float b, float time) {
        LEVELSTATS s;
        s.values[STATS_SCORE] = a;
        s.values[STATS_DAMAGES] = b;
        s.values[STATS_LEVELTIME] = time;
        s.values[0] = 99.0f; // not kept
        return s;
    };
    struct STEP {
        LEVELSTATS result;
        float a, b, time; // stored afterwards
    };
    const STEP steps[] = {
        {Result(100, 50, 300), 100, 50, 300},
        {Result(80, 70, 400), 100, 50, 300}, // equal sum: the stored pair stays
        {Result(10, 10, 250), 100, 50, 250}, // a lower time replaces only the time
        {Result(90, 61, 260), 90, 61, 250},  // a larger sum replaces both scores only
    };
    for (const STEP& s : steps) {
        profile.SetLevelStats(7, s.result);
        const LEVELSTATS got = profile.record.Level(7);
        EXPECT_EQ(got.values[STATS_SCORE], s.a);
        EXPECT_EQ(got.values[STATS_DAMAGES], s.b);
        EXPECT_EQ(got.values[STATS_LEVELTIME], s.time);
        EXPECT_EQ(got.values[0], 0.0f);
    }
    EXPECT_EQ(profile.record.Level(6).values[STATS_LEVELTIME], 10000.0f);
    PROFILERECORD before = profile.record;
    profile.SetLevelStats(0, Result(1, 1, 1));
    profile.SetLevelStats(13, Result(1, 1, 1));
    LEVELSTATS out = Result(5, 5, 5);
    EXPECT_FALSE(profile.GetLevelStats(out, 13));
    EXPECT_EQ(out.values[STATS_SCORE], 5.0f);
    EXPECT_TRUE(profile.GetLevelStats(out, 7));
    EXPECT_EQ(out.values[STATS_SCORE], 90.0f);
    EXPECT_EQ(before.ToBytes(), profile.record.ToBytes());
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{
                                 "NETPLAYERPROFILEXA::SetLevelStats> Setting unexistent level. Id:0",
                                 "NETPLAYERPROFILEXA::SetLevelStats> Setting unexistent level. Id:13",
                                 "NETPLAYERPROFILEXA::GetLevelStats> Getting unexistent level. Id:13",
                             }));
}

// The revive counter wins the hero achievement on the fifth revive, in the record and on the
// online store; the sixth changes nothing.
TEST_F(ProfileTest, TheFifthReviveWinsTheHero)
{
    TESTPROFILE profile;
    RunOnlineCallbacks();
    ASSERT_TRUE(profile.StatsReceived());
    for (int i = 1; i <= 4; ++i) {
        profile.CountRevive();
        EXPECT_EQ(profile.record.reviveCounter, i);
    }
    EXPECT_EQ(profile.record.achievements[ACHIEVEMENT_HERO], 0);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    profile.CountRevive();
    EXPECT_EQ(profile.record.achievements[ACHIEVEMENT_HERO], 1);
    EXPECT_EQ(FileBytes()[5 + 3], 1);
    EXPECT_EQ(FileBytes()[540], 5);
    EXPECT_EQ(ONLINESERVICE::UserStats()->Won(), std::set<std::string>{"AID_HERO"});
    std::filesystem::remove(FilePath());
    profile.CountRevive();
    EXPECT_EQ(profile.record.reviveCounter, 5);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    EXPECT_TRUE(errors.Take().empty());
}

} // namespace
} // namespace vossik_test

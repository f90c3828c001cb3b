// The online-service stand-in and the profile that wins achievements there: only the first
// profile asks for statistics, answers arrive in the next callback run, the store in the
// per-user folder survives a restart and ignores what it does not know.
#include "ProfileFixture.h"

#include <sys/stat.h>

namespace vossik_test {
namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ProfileTest, OnlyTheFirstProfileAsksAndStatsArriveNextRun)
{
    ONLINESERVICE* service = ONLINESERVICE::UserStats();
    {
        // Won on the service earlier; the record already holds one the service lacks.
        std::filesystem::create_directories(folder + "/Online");
        std::ofstream(ONLINESERVICE::StorePath()) << "achievement AID_MARSHAL\nachievement AID_COLORBLIND\n";
    }
    TESTPROFILE first;
    TESTPROFILE second(1);
    EXPECT_TRUE(first.HasCallbacks());
    EXPECT_FALSE(second.HasCallbacks());
    first.record.achievements[0] = 1;
    EXPECT_FALSE(first.StatsReceived());
    EXPECT_EQ(first.record.achievements[1], 0);

    // Before the answer: 12 is skipped silently, 3 fails by name, the record is still written.
    const int32_t list[2] = {3, 12};
    EXPECT_TRUE(first.WinAchievements(2, list, nullptr));
    EXPECT_EQ(errors.Take(),
              std::vector<std::string>{"PLAYERPROFILEONLINE::WinAchievements> Can't win online achievement AID_HERO"});
    EXPECT_EQ(first.record.achievements[3], 0);
    EXPECT_EQ(FileBytes().size(), 600u);

    RunOnlineCallbacks();
    EXPECT_TRUE(first.StatsReceived());
    EXPECT_FALSE(second.StatsReceived());
    EXPECT_EQ(first.record.achievements[0], 1); // never cleared
    EXPECT_EQ(first.record.achievements[1], 1);
    EXPECT_EQ(first.record.achievements[8], 1);
    EXPECT_EQ(second.record.achievements[1], 0);

    EXPECT_TRUE(first.WinAchievements(2, list, nullptr));
    EXPECT_EQ(first.record.achievements[3], 1);
    EXPECT_EQ(FileBytes()[5 + 3], 1);
    EXPECT_EQ(service->Won(), (std::set<std::string>{"AID_COLORBLIND", "AID_HERO", "AID_MARSHAL"}));
    // The later profile's achievements always fail by name (and it never writes the file).
    const int32_t one[1] = {4};
    EXPECT_FALSE(second.WinAchievements(1, one, nullptr));
    EXPECT_EQ(second.record.achievements[4], 0);
    RunOnlineCallbacks();
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{
                  "PLAYERPROFILEONLINE::WinAchievements> Can't win online achievement AID_SPEEDDEMON",
                  "PLAYERPROFILEPC::Write> m_playerProfLocalIdx == 1 can't perform this operation. must be 0",
              }));

    // The store holds names only, for the user alone.
    struct stat info {};
    ASSERT_EQ(stat(ONLINESERVICE::StorePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadText(ONLINESERVICE::StorePath()),
              "# achievements won\nachievement AID_COLORBLIND\nachievement AID_HERO\nachievement AID_MARSHAL\n");
}

TEST_F(ProfileTest, WonAchievementsSurviveARestart)
{
    {
        TESTPROFILE profile;
        RunOnlineCallbacks();
        const int32_t list[1] = {6};
        EXPECT_TRUE(profile.WinAchievements(1, list, nullptr));
    }
    OnlineServiceShutdown();
    OnlineServiceInit();
    PLAYERPROFILEONLINE::ResetFirstProfileSwitch();
    TESTPROFILE again;
    again.record.achievements[6] = 0;
    RunOnlineCallbacks();
    EXPECT_EQ(again.record.achievements[6], 1);
    EXPECT_TRUE(errors.Take().empty());
}

// A store that cannot be saved is a failure at once: the record does not claim the achievement,
// and the queued answer says so too. Once the store can be saved again the win goes through.
TEST_F(ProfileTest, AFailedStoreSetsNoRecordFlag)
{
    TESTPROFILE profile;
    RunOnlineCallbacks();
    ASSERT_TRUE(profile.StatsReceived());
    const std::string blocker = ONLINESERVICE::StorePath() + ".tmp";
    ASSERT_TRUE(std::filesystem::create_directories(blocker)); // the temporary file cannot be opened
    const int32_t list[1] = {6};
    EXPECT_TRUE(profile.WinAchievements(1, list, nullptr)); // the record itself is still written
    EXPECT_EQ(profile.record.achievements[6], 0);
    EXPECT_EQ(FileBytes()[5 + 6], 0);
    EXPECT_FALSE(ONLINESERVICE::UserStats()->StoreStats());
    RunOnlineCallbacks();
    const std::string stored = "ONLINECALLBACKS::OnUserStatsStored> StatsStored - failed, 2";
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{
                  "PLAYERPROFILEONLINE::WinAchievements> Can't win online achievement " + std::string(kAchievementNames[6]),
                  stored, stored}));

    std::filesystem::remove(blocker);
    EXPECT_TRUE(profile.WinAchievements(1, list, nullptr));
    EXPECT_EQ(profile.record.achievements[6], 1);
    RunOnlineCallbacks();
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(ProfileTest, AnswersForAnotherGameAreIgnoredAndFailuresReported)
{
    std::filesystem::create_directories(folder + "/Online");
    std::ofstream(ONLINESERVICE::StorePath()) << "achievement AID_ROOKIES\n";
    OnlineServiceShutdown();
    OnlineServiceInit();
    ONLINESERVICE* service = ONLINESERVICE::UserStats();
    TESTPROFILE profile;
    service->RunCallbacks(); // the profile's own answer: the flag of AID_ROOKIES
    ASSERT_TRUE(profile.StatsReceived());
    profile.record.achievements[0] = 0;
    ONLINEUSERSTATSRECEIVED other;
    other.gameId = ONLINESERVICE::GameId() | (uint64_t(1) << 32);
    other.result = ONLINE_RESULT_OK;
    ONLINEUSERSTATSRECEIVED failed;
    failed.gameId = ONLINESERVICE::GameId();
    failed.result = 5;
    ONLINEUSERSTATSSTORED notStored;
    notStored.gameId = ONLINESERVICE::GameId();
    notStored.result = ONLINE_RESULT_FAIL;
    service->Post(ONLINE_USER_STATS_RECEIVED, &other, sizeof other);
    service->Post(ONLINE_USER_STATS_RECEIVED, &failed, sizeof failed);
    service->Post(ONLINE_USER_STATS_STORED, &notStored, sizeof notStored);
    RunOnlineCallbacks();
    EXPECT_EQ(profile.record.achievements[0], 0); // the other game's answer did not fill the flags again
    EXPECT_EQ(errors.Take(), (std::vector<std::string>{"ONLINECALLBACKS::OnUserStatsReceived> RequestStats - failed, 5",
                                                       "ONLINECALLBACKS::OnUserStatsStored> StatsStored - failed, 2"}));
}

TEST_F(ProfileTest, NoServiceOrNoUserFailsQuietlyLater)
{
    for (const bool running : {false, true}) {
        OnlineServiceShutdown();
        OnlineServiceInit();
        if (running)
            ONLINESERVICE::UserStats()->SetLoggedOn(false);
        else
            OnlineServiceShutdown();
        PLAYERPROFILEONLINE::ResetFirstProfileSwitch();
        TESTPROFILE profile;
        EXPECT_FALSE(profile.HasCallbacks());
        EXPECT_EQ(errors.Take(),
                  std::vector<std::string>{
                      running
                          ? "PLAYERPROFILEONLINE::RequestStats> Can't get online stats becuase the user is not logged"
                          : "PLAYERPROFILEONLINE::RequestStats> Can't get online stats becuase online is not loaded"});
        RunOnlineCallbacks();
        const int32_t list[1] = {2};
        EXPECT_TRUE(profile.WinAchievements(1, list, nullptr));
        EXPECT_EQ(errors.Take(),
                  std::vector<std::string>{
                      "PLAYERPROFILEONLINE::WinAchievements> Can't win online achievement AID_ARCHAEOLOGIST"});
        EXPECT_EQ(FileBytes().size(), 600u);
        std::filesystem::remove(FilePath());
    }
}

// Unknown lines, NUL bytes and a 1 MB line are skipped; what follows them is still read.
TEST_F(ProfileTest, TheStoreIgnoresWhatItDoesNotKnow)
{
    std::filesystem::create_directories(folder + "/Online");
    {
        std::ofstream out(ONLINESERVICE::StorePath(), std::ios::binary);
        out << "password hunter2\nachievement AID_ROCKSTAR\n";
        out << std::string("achievement AID_\0HERO\n", 22);
        out << "achievement " << std::string(1 << 20, 'A') << "\n";
        out << "achievement aid_lower\nachievement AID_TEAMOFFOUR\r\nachievement AID_DRIVERSLICENSE";
    }
    OnlineServiceShutdown();
    OnlineServiceInit();
    ONLINESERVICE* service = ONLINESERVICE::UserStats();
    ASSERT_TRUE(service->RequestCurrentStats());
    EXPECT_EQ(service->Won(), (std::set<std::string>{"AID_DRIVERSLICENSE", "AID_ROCKSTAR", "AID_TEAMOFFOUR"}));
    // Saving rewrites the store with the names alone.
    ASSERT_TRUE(service->StoreStats());
    EXPECT_EQ(ReadText(ONLINESERVICE::StorePath()).find("hunter2"), std::string::npos);

    // A pipe in place of the store is refused at once: the answer is a failure, nothing is won.
    RunOnlineCallbacks(); // the answers so far reach no one
    std::filesystem::remove(ONLINESERVICE::StorePath());
    ASSERT_EQ(mkfifo(ONLINESERVICE::StorePath().c_str(), 0600), 0);
    PLAYERPROFILEONLINE::ResetFirstProfileSwitch();
    TESTPROFILE profile;
    RunOnlineCallbacks();
    EXPECT_FALSE(profile.StatsReceived());
    EXPECT_TRUE(service->Won().empty());
    EXPECT_EQ(errors.Take(),
              (std::vector<std::string>{"ONLINESERVICE::LoadStore> " + ONLINESERVICE::StorePath() +
                                            " is not a regular file and is not read",
                                        "ONLINECALLBACKS::OnUserStatsReceived> RequestStats - failed, 2"}));
}

} // namespace
} // namespace vossik_test

#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace vossik;
namespace fs = std::filesystem;

namespace {
struct ErrorLogFixture : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::path("/tmp") / ("vossik_errlog_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv("TEMP", dir.c_str(), 1);
        unsetenv("TMP");
        unsetenv("TMPDIR");
        ERRORLOG::SetLogSwitch(false);
    }
    void TearDown() override
    {
        ERRORLOG::SetLogSwitch(false);
        fs::remove_all(dir);
    }
    std::string LogFile() const
    {
        std::ifstream in(dir / "logerrorvossik.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
} // namespace

TEST_F(ErrorLogFixture, OffWritesNothing)
{
    testing::internal::CaptureStderr();
    ERRORLOG::LogError("%s> something %d", "A::B", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir / "logerrorvossik.txt"));
}

TEST_F(ErrorLogFixture, OnCutsAt511AndStampsEachLine)
{
    ERRORLOG::SetLogSwitch(true);
    const std::string longText(600, 'q');
    testing::internal::CaptureStderr();
    ERRORLOG::LogError("%s", longText.c_str());
    ERRORLOG::LogError("%s> second", "X::Y");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string(511, 'q') + "\nX::Y> second\n");

    const std::string file = LogFile();
    ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
    const std::string first = file.substr(0, file.find('\n'));
    ASSERT_EQ(first.size(), 22u + 511u);
    EXPECT_EQ(first[0], '[');
    EXPECT_EQ(first.substr(20, 2), "] ");
    EXPECT_EQ(first.substr(22), std::string(511, 'q'));
}

TEST(ErrorLogStamp, DayFirstInLocalTime)
{
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(ERRORLOG::FormatStamp(1296741909), "[03/02/2011 14:05:09] ");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ErrorLogFolder, TempThenTmpThenTmpdirElseNone)
{
    struct CASE {
        const char* temp;
        const char* tmp;
        const char* tmpdir;
        const char* expected;
    } cases[] = {
        {"/a", "/b", "/c", "/a"}, {nullptr, "/b", "/c", "/b"}, {"", "/b", nullptr, "/b"},
        {nullptr, nullptr, "/c", "/c"}, {nullptr, nullptr, nullptr, ""},
    };
    for (const CASE& c : cases) {
        auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
        set("TEMP", c.temp);
        set("TMP", c.tmp);
        set("TMPDIR", c.tmpdir);
        EXPECT_EQ(ERRORLOG::TemporaryFolder(), c.expected);
    }
    unsetenv("TEMP");
    unsetenv("TMP");
    unsetenv("TMPDIR");
}

TEST(ErrorLogHook, ReceivesMessagesWhileTheSwitchIsOff)
{
    std::string got;
    ERRORLOG::SetTestHook([&](const char* m) { got = m; });
    testing::internal::CaptureStderr();
    ERRORLOG::LogError("%s> Unsupported %d", "IMAGELOADER::LoadPNG", 16);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ERRORLOG::SetTestHook(nullptr);
    EXPECT_EQ(got, "IMAGELOADER::LoadPNG> Unsupported 16");
}

// A failed assert goes through the error reporter (here its test hook, which echoes to stderr)
// and stops the test build; where asserts are off, the condition is not even evaluated.
TEST(ErrorLogAssert, AFailedAssertIsReportedThenStops)
{
    int evaluated = 0;
    auto check = [&] {
        ++evaluated;
        return false;
    };
    if (!VSK_ASSERTS_ON) {
        VSK_ASSERT(check(), "never evaluated");
        EXPECT_EQ(evaluated, 0);
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ERRORLOG::SetTestHook([](const char* m) { std::fprintf(stderr, "hook: %s\n", m); });
            VSK_ASSERT(check(), "a broken link");
        },
        "hook: .*ErrorLogTest\\.cpp:[0-9]+: assertion failed: check\\(\\) \\(a broken link\\)");
    EXPECT_EQ(evaluated, 0); // only the child ran it
}

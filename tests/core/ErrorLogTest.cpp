#include "core/base/ErrorLog.h"
#include "core/base/LogLimiter.h"
#include "platform/Assert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
        ERRORLOG::SetClock(nullptr);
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

namespace {
// Descriptors of this process open on the path.
int OpenCount(const fs::path& path)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) == path)
            ++n;
    }
    return n;
}
} // namespace

// A flood of one report: the file holds it once and then its count, and the file stays open
// between reports (one descriptor) until the switch goes off.
TEST_F(ErrorLogFixture, ARepeatedReportIsWrittenOnceWithItsCount)
{
    constexpr int kReports = 10000;
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReports; ++i)
        ERRORLOG::LogError("%s> junk from peer %d", "T::Read", 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(OpenCount(dir / "logerrorvossik.txt"), 1);
    ERRORLOG::SetLogSwitch(false);
    EXPECT_EQ(OpenCount(dir / "logerrorvossik.txt"), 0);
    const std::string err = testing::internal::GetCapturedStderr();

    // Every report is in the plain line or a count; one count line a second at most.
    std::istringstream lines(LogFile());
    std::string line;
    int written = 0, counted = 0, countLines = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.find("T::Read> junk from peer 1"), 22u) << line;
        const std::string rest = line.substr(22 + 25);
        int n = 0;
        if (rest.empty())
            ++written;
        else if (std::sscanf(rest.c_str(), " (repeated %d times)", &n) == 1)
            counted += n, ++countLines;
        else
            ADD_FAILURE() << line;
    }
    EXPECT_EQ(written + counted, kReports);
    EXPECT_LE(written + countLines, 2 + 2 * int(seconds));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), written + countLines);
}

namespace {
// A clock the tests move by hand, read by the log's repeat counting.
std::atomic<double> g_seconds{0.0};
double TestSeconds() { return g_seconds.load(); }
// One that moves on 1.5 s at each reading: each report falls in an interval of its own.
double SteppingSeconds() { return g_seconds.fetch_add(1.5) + 1.5; }
} // namespace

// The audit's late count: a count came out only with the next line, 23 s later. The frame's
// Pump writes it once its second is over, with no other line; and a flood of different lines
// writes a table of them, then their count, a second later.
TEST_F(ErrorLogFixture, CountsComeOutWithinTheirSecondAndDistinctFloodsAreCounted)
{
    g_seconds = 100.0;
    ERRORLOG::SetClock(&TestSeconds);
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        ERRORLOG::LogError("%s> junk from peer %d", "T::Read", 1);
    g_seconds = 100.9;
    ERRORLOG::Pump();
    EXPECT_EQ(LogFile().find("repeated"), std::string::npos);
    g_seconds = 101.0;
    ERRORLOG::Pump();
    EXPECT_NE(LogFile().find("T::Read> junk from peer 1 (repeated 2 times)\n"), std::string::npos) << LogFile();

    g_seconds = 200.0;
    for (int i = 0; i < 10000; ++i)
        ERRORLOG::LogError("%s> message type %d from peer %d", "T::Read", i, 1);
    g_seconds = 201.0;
    ERRORLOG::Pump();
    ERRORLOG::SetLogSwitch(false);
    ERRORLOG::SetClock(nullptr);
    testing::internal::GetCapturedStderr();
    const std::string file = LogFile();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2 + int(LOGLIMITER::kLines) + 1) << file;
    EXPECT_NE(file.find(std::to_string(10000 - int(LOGLIMITER::kLines)) + " more lines not written\n"), std::string::npos);
}

// Different reports past the size limit: the full file becomes the old one, a new one begins,
// and neither passes the limit. Each report comes more than a second after the one before, so
// each is written.
TEST_F(ErrorLogFixture, AFullFileBecomesTheOldOne)
{
    const size_t kLine = 22 + 400 + 1;
    const int reports = int(ERRORLOG::kMaxFileBytes / kLine) + 100;
    ERRORLOG::SetClock(&SteppingSeconds);
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < reports; ++i)
        ERRORLOG::LogError("%08d%s", i, std::string(392, 'x').c_str());
    ERRORLOG::SetLogSwitch(false);
    testing::internal::GetCapturedStderr();
    const fs::path old = dir / "logerrorvossik.old.txt";
    ASSERT_TRUE(fs::exists(old));
    EXPECT_LE(fs::file_size(old), ERRORLOG::kMaxFileBytes);
    EXPECT_EQ(fs::file_size(old), ERRORLOG::kMaxFileBytes / kLine * kLine);
    EXPECT_EQ(fs::file_size(dir / "logerrorvossik.txt"), 100 * kLine);
    // The new file goes on where the old one stopped.
    char first[16];
    std::snprintf(first, sizeof first, "%08d", int(ERRORLOG::kMaxFileBytes / kLine));
    EXPECT_EQ(LogFile().substr(22, 8), first);

    // A second pass: the file fills again and replaces the old one.
    ERRORLOG::SetLogSwitch(true);
    testing::internal::CaptureStderr();
    for (int i = 0; i < reports; ++i)
        ERRORLOG::LogError("%08d%s", reports + i, std::string(392, 'y').c_str());
    ERRORLOG::SetLogSwitch(false);
    testing::internal::GetCapturedStderr();
    EXPECT_LE(fs::file_size(old), ERRORLOG::kMaxFileBytes);
    EXPECT_LE(fs::file_size(dir / "logerrorvossik.txt"), ERRORLOG::kMaxFileBytes);
    EXPECT_EQ(LogFile().back(), '\n');
    EXPECT_NE(LogFile().find(std::string(392, 'y')), std::string::npos);
    ERRORLOG::SetClock(nullptr);
}

#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {
namespace {

TEST(SystemInfo, ExecutablePathAndWorkingFolder)
{
    const std::string exe = GetExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "platform_system_tests");

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    const std::string folder = exe.substr(0, exe.rfind('/'));
    ASSERT_TRUE(SetWorkingFolder(folder));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), folder);
    EXPECT_FALSE(SetWorkingFolder("/nonexistent/vossik"));
    EXPECT_FALSE(SetWorkingFolder(""));
    ASSERT_TRUE(SetWorkingFolder(before));
}

TEST(SystemInfo, DocumentsFolderFromEnvironment)
{
    setenv("XDG_DOCUMENTS_DIR", "/data/D\xC3\xB6kumente", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GetDocumentsFolder(), u"/data/D\u00f6kumente");
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(GetDocumentsFolder(), u"/home/someone/Documents");
    unsetenv("HOME");
    EXPECT_EQ(GetDocumentsFolder(), u"");
}

TEST(SystemInfo, CreateFolderIsTrueWhenTheFolderExistsAfterwards)
{
    char base[] = "/tmp/vossik-folder-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::u16string folder = FromUtf8(base) + u"/Sp\u00e4ter";
    EXPECT_TRUE(CreateFolder(folder));
    EXPECT_TRUE(CreateFolder(folder));  // an existing folder is no error
    struct stat st{};
    EXPECT_EQ(stat(ToUtf8(folder).c_str(), &st), 0);
    EXPECT_FALSE(CreateFolder(folder + u"/a/b"));  // one level at a time
    EXPECT_FALSE(CreateFolder(u""));
    rmdir(ToUtf8(folder).c_str());
    rmdir(base);
}

int64_t g_fakeTicks = 0;
int64_t FakeTicks() { return g_fakeTicks; }

TEST(Clock, InjectedSourceAndRestore)
{
    SetTickSourceForTests(&FakeTicks);
    g_fakeTicks = 100;
    EXPECT_EQ(ReadMonotonicTicks(), 100);
    g_fakeTicks = 90;
    EXPECT_EQ(ReadMonotonicTicks(), 90);
    SetTickSourceForTests(nullptr);
    const int64_t a = ReadMonotonicTicks();
    const int64_t b = ReadMonotonicTicks();
    EXPECT_GT(a, 1000);
    EXPECT_GE(b, a);
}

} // namespace
} // namespace vossik

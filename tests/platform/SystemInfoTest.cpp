/*
 * Runs the system helpers against the real process and file system: its working folder, its
 * environment variables and temporary folders under /tmp. Those are shared by the whole process,
 * so the tests set what a lookup needs, then restore or unset it. The documents folder is looked
 * up in the environment first, then in the user-dirs file, then under HOME. The clock test swaps
 * the tick source for a fake one and must put the real one back.
 */
#include "platform/Clock.h"
#include "platform/SystemInfo.h"
#include "platform/Utf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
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
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), program_invocation_short_name); // the name it was started by

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // Cut before the last slash. getcwd gives a path without symbolic links, so the comparison
    // below also needs the executable's path to be free of them.
    const std::string folder = exe.substr(0, exe.rfind('/'));
    ASSERT_TRUE(SetWorkingFolder(folder));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_EQ(std::string(now), folder);
    EXPECT_FALSE(SetWorkingFolder("/nonexistent/vossik"));
    EXPECT_FALSE(SetWorkingFolder(""));
    // Back to the saved folder, so later tests do not run from the executable's.
    ASSERT_TRUE(SetWorkingFolder(before));
}

TEST(SystemInfo, DocumentsFolderFromEnvironment)
{
    unsetenv("XDG_CONFIG_HOME"); // no user-dirs file under /home/someone
    setenv("XDG_DOCUMENTS_DIR", "/data/D\xC3\xB6kumente", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GetDocumentsFolder(), u"/data/D\u00f6kumente");
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(GetDocumentsFolder(), u"/home/someone/Documents");
    // With neither variable set there is nothing to build a path from, and the result is empty.
    unsetenv("HOME");
    EXPECT_EQ(GetDocumentsFolder(), u"");
}

TEST(SystemInfo, DocumentsFolderFromTheUserDirsText)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs/\"\n", "/data/docs"},
        {"XDG_DOCUMENTS_DIR=$HOME/Papers\r\n", "/home/u/Papers"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/u/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"}, // the last wins
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"relative\"\n", "/home/u/a"}, // invalid: ignored
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", ""},       // the home itself: none
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},  // not $HOME
        {"#XDG_DOCUMENTS_DIR=\"/x\"\n", ""},
        {"", ""},
    };
    // The home is passed in, so the environment plays no part: "$HOME/Dokumente" with /home/u
    // gives /home/u/Dokumente. A slash at the end is dropped, and escaped quotes become plain
    // ones.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DocumentsFolderFromUserDirs(c.text, "/home/u"), c.expected);
    }
    // An empty home must not turn $HOME/x into /x.
    EXPECT_EQ(DocumentsFolderFromUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", ""), "");
}

TEST(SystemInfo, DocumentsFolderFromTheUserDirsFile)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char home[] = "/tmp/vossik-home-XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    const std::string config = std::string(home) + "/cfg";
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", file);
    std::fclose(file);
    setenv("HOME", home, 1);
    // Must be unset here, or it would win over the file.
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    EXPECT_EQ(GetDocumentsFolder(), FromUtf8(std::string(home) + "/Dokumente"));
    // The environment still comes first.
    setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    EXPECT_EQ(GetDocumentsFolder(), u"/data/docs");
    unsetenv("XDG_DOCUMENTS_DIR");
    // Without the file: the home's Documents.
    unsetenv("XDG_CONFIG_HOME");
    // No Documents folder was made in this home, so the path is returned without the folder having
    // to exist.
    EXPECT_EQ(GetDocumentsFolder(), FromUtf8(std::string(home) + "/Documents"));
    // Innermost first, as rmdir removes only empty folders.
    unlink((config + "/user-dirs.dirs").c_str());
    rmdir(config.c_str());
    rmdir(home);
    unsetenv("HOME");
}

TEST(SystemInfo, FolderExistsOnlyForFolders)
{
    char base[] = "/tmp/vossik-exists-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string file = std::string(base) + "/file";
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_TRUE(FolderExists(FromUtf8(base)));
    EXPECT_FALSE(FolderExists(FromUtf8(file)));
    EXPECT_FALSE(FolderExists(FromUtf8(std::string(base) + "/missing")));
    EXPECT_FALSE(FolderExists(u""));
    unlink(file.c_str());
    rmdir(base);
}

TEST(SystemInfo, CreateFolderIsTrueWhenTheFolderExistsAfterwards)
{
    char base[] = "/tmp/vossik-folder-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::u16string folder = FromUtf8(base) + u"/Sp\u00e4ter";
    EXPECT_TRUE(CreateFolder(folder));
    EXPECT_TRUE(CreateFolder(folder));  // an existing folder is no error
    // Asks the system itself, by the UTF-8 name, whether the folder is really there.
    struct stat st{};
    EXPECT_EQ(stat(ToUtf8(folder).c_str(), &st), 0);
    EXPECT_FALSE(CreateFolder(folder + u"/a/b"));  // one level at a time
    EXPECT_FALSE(CreateFolder(u""));
    rmdir(ToUtf8(folder).c_str());
    rmdir(base);
}

// A global, because the tick source is a plain function pointer and can carry no state.
int64_t g_fakeTicks = 0;
int64_t FakeTicks() { return g_fakeTicks; }

TEST(Clock, InjectedSourceAndRestore)
{
    SetTickSourceForTests(&FakeTicks);
    g_fakeTicks = 100;
    EXPECT_EQ(ReadMonotonicTicks(), 100);
    // The time goes back from 100 to 90, and the reading follows: nothing holds it at the highest
    // value seen.
    g_fakeTicks = 90;
    EXPECT_EQ(ReadMonotonicTicks(), 90);
    // Null brings the real source back; left out, later readings would stay at 90.
    SetTickSourceForTests(nullptr);
    const int64_t a = ReadMonotonicTicks();
    const int64_t b = ReadMonotonicTicks();
    EXPECT_GT(a, 1000);
    EXPECT_GE(b, a);
}

} // namespace
} // namespace vossik

/*
 * Checks FILELOADER, which reads plain files from disk, and the point after which
 * UNISTRINGSMANAGER refuses a new language list. The tests write small files, open them under
 * varied spellings and follow the position through line reads, raw reads, seeks and copies.
 * Relative names are resolved against g_Shell.gameFolder, which must therefore be set before Open.
 * Messages are caught through the one test hook of ERRORLOG, so a catcher has to be in place
 * before the call that reports and removed before its storage goes away.
 */
#include "FileTestUtil.h"

#include "Resources/files/FileLoader.h"
#include "Resources/kinds/UniStringsManager.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

using namespace vossik;

namespace {

// Collects error messages while it is alive. The hook captures this, so an instance must not be
// copied or moved. The destructor clears the hook instead of restoring an earlier one, so two
// instances must not overlap.
struct REPORTS {
    REPORTS() { ERRORLOG::SetTestHook([this](const char* m) { lines.push_back(m); }); }
    ~REPORTS() { ERRORLOG::SetTestHook(nullptr); }
    std::vector<std::string> lines;
};

using FileLoaderTest = GAMEFOLDERTEST;

} // namespace

TEST(FileLoader, ReadsAPlainFileBelowTheGameFolder)
{
    g_Shell.gameFolder = "/tmp/";
    // The process id keeps parallel runs from sharing a file in /tmp.
    const std::string name = "vossik_fl_" + std::to_string(::getpid()) + ".bin";
    FILE* f = std::fopen(("/tmp/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("hello", f);
    std::fclose(f);

    // The factory hands over ownership, so the test deletes the loader itself.
    FILELOADER* loader = RESOURCEPLUGINS.FILELOADER();
    // The test creates no "sub" folder: "sub\.." has to cancel out in the text of the path, before
    // the disk is asked.
    ASSERT_TRUE(loader->Open(("sub\\..\\" + name).c_str()));
    EXPECT_EQ(loader->Path(), "/tmp/" + name);
    EXPECT_EQ(loader->GetSize(), 5);
    const uint8_t* data = loader->GetFileInBuffer();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "hello"); // two zero bytes follow
    loader->Close();
    EXPECT_FALSE(loader->IsOpen());
    EXPECT_EQ(loader->GetFileInBuffer(), nullptr);
    delete loader;
    std::remove(("/tmp/" + name).c_str());
}

TEST_F(FileLoaderTest, PathsFindTheSameLooseFileInAnyCaseAndSeparator)
{
    const std::string full = Write("data/Sub/x.txt", "xx");
    Write("a/c.txt", "c");
    struct CASE {
        std::string path;
        std::string opened;
    } cases[] = {
        {"data/sub/x.txt", full},
        {"DATA\\SUB\\X.TXT", full},
        {"data/Sub/../Sub/X.txt", full},
        {full, full}, // absolute: not prefixed
        {"a/b/../c.txt", Game() + "a/c.txt"},
    };
    // Path gives the spelling found on disk and not the one requested, so "DATA\SUB\X.TXT" comes
    // back as the full path ending in data/Sub/x.txt.
    for (const CASE& c : cases) {
        FILELOADER loader;
        ASSERT_TRUE(loader.Open(c.path.c_str())) << c.path;
        EXPECT_EQ(loader.Path(), c.opened) << c.path;
        EXPECT_TRUE(loader.IsOpen());
    }
}

TEST_F(FileLoaderTest, ReadLineSplitsLinesAndCutsLongOnes)
{
    const std::string longLine(5000, 'L');
    struct CASE {
        std::string text;
        int capacity;
        std::vector<std::optional<std::string>> lines; // nullopt: null result with an empty buffer
        // How many messages the whole file causes, one for each line that is cut.
        int reports;
    } cases[] = {
        {"a\r\nb", 16, {"a", "b", std::nullopt}, 0},
        {"a\n", 16, {"a", std::nullopt, std::nullopt}, 0},
        {"a\rb", 16, {"a", "b", std::nullopt}, 0}, // lone "\r" ends a line and loses nothing
        {"a\r\r\nb", 16, {"a", "", "b", std::nullopt}, 0},
        {"\n\nx", 16, {"", "", "x", std::nullopt}, 0},
        {std::string("ab\0cd\nx", 7), 16, {"ab", std::nullopt}, 0}, // a zero byte ends the text
        {"abcdef\nxy", 4, {"abc", "xy", std::nullopt}, 1},
        {longLine + "\r\nz", 100, {std::string(99, 'L'), "z", std::nullopt}, 1},
        {longLine, 5001, {longLine, std::nullopt}, 0},
        {"abc", 1, {"", std::nullopt}, 1},
    };
    int n = 0;
    // A cut line loses its tail: with capacity 4, "abcdef\nxy" gives "abc", drops "def" and goes
    // on with "xy". The terminator counts towards the capacity, so 5001 just holds 5000 characters
    // without a report, while capacity 1 leaves only an empty string.
    for (const CASE& c : cases) {
        const std::string name = "lines" + std::to_string(n++) + ".txt";
        Write(name, c.text);
        FILELOADER loader;
        loader.Open(name.c_str());
        REPORTS reports;
        // Eight spare bytes after the stated capacity hold "#", so a write past the limit is
        // caught without damaging other memory.
        std::vector<char> buffer(size_t(c.capacity) + 8, '#');
        for (size_t i = 0; i < c.lines.size(); ++i) {
            char* got = loader.ReadLine(buffer.data(), c.capacity);
            if (c.lines[i]) {
                ASSERT_EQ(got, buffer.data()) << name << " line " << i;
                EXPECT_EQ(std::string(got), *c.lines[i]) << name << " line " << i;
            } else {
                EXPECT_EQ(got, nullptr) << name << " line " << i;
                EXPECT_EQ(buffer[0], 0) << name << " line " << i;
            }
            EXPECT_EQ(buffer[size_t(c.capacity)], '#') << "wrote past the capacity";
        }
        // Once lines have been read, GetFileInBuffer follows the line reader, so it has nothing to
        // return here.
        EXPECT_EQ(loader.GetFileInBuffer(), nullptr) << name; // past the last line
        ASSERT_EQ(int(reports.lines.size()), c.reports) << name;
        if (c.reports) {
            // rfind with start 0 can match only at the beginning, which makes this a prefix test.
            // The numbers that follow differ by case and are checked separately below.
            EXPECT_EQ(reports.lines[0].rfind("Only partial buffer will be sotred, please make the read buffer bigger, "
                                              "now it's ",
                                              0),
                      0u);
        }
    }
    Write("cut.txt", "abcdef");
    FILELOADER loader;
    loader.Open("cut.txt");
    REPORTS reports;
    char buffer[4];
    loader.ReadLine(buffer, 4);
    ASSERT_EQ(reports.lines.size(), 1u);
    // The first number is the capacity passed in, and the second is the line's length without its
    // terminator.
    EXPECT_EQ(reports.lines[0],
              "Only partial buffer will be sotred, please make the read buffer bigger, now it's 4 and we need 6");
}

TEST_F(FileLoaderTest, WholeFileBufferAndCopies)
{
    Write("data.bin", "line1\nline2");
    Write("empty.bin", "");
    FILELOADER loader;
    loader.Open("data.bin");
    EXPECT_EQ(loader.GetSize(), 11);
    const uint8_t* whole = loader.GetFileInBuffer();
    ASSERT_NE(whole, nullptr);
    // Thirteen bytes are compared: the 11 of the file and the two zeros after them.
    EXPECT_EQ(std::memcmp(whole, "line1\nline2\0\0", 13), 0);
    EXPECT_EQ(loader.GetData(), whole);

    std::vector<uint8_t> out(16, 0xEE);
    // The second argument is the room in the buffer. Too little room refuses the whole copy,
    // whereas FILELOADERLZMA copies as many bytes as it is given.
    EXPECT_FALSE(loader.CopyFileToBuffer(out.data(), 10)); // one byte short: nothing written
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
    char line[16];
    ASSERT_NE(loader.ReadLine(line, 16), nullptr);
    // "line1\n" takes six bytes, so the next line starts at offset 6 of the same buffer.
    EXPECT_EQ(loader.GetFileInBuffer(), whole + 6); // the line reader's position
    // After ReadLine the copy still starts at the file's start and stops at its end.
    EXPECT_TRUE(loader.CopyFileToBuffer(out.data(), 11));
    EXPECT_EQ(std::string(out.begin(), out.begin() + 11), "line1\nline2");
    EXPECT_EQ(out[11], 0xEE);

    // Without the whole-file buffer the copy reads from the file.
    FILELOADER fresh;
    fresh.Open("data.bin");
    std::vector<uint8_t> direct(11);
    // The stated room is 64 but the vector has only 11 bytes, so the copy must stop at the file's
    // size.
    EXPECT_TRUE(fresh.CopyFileToBuffer(direct.data(), 64));
    EXPECT_EQ(std::string(direct.begin(), direct.end()), "line1\nline2");

    FILELOADER empty;
    // With an empty file there is no buffer and the copy fails, unlike FILELOADERLZMA. ReadLine
    // still terminates the caller's buffer, which replaces the "zz".
    empty.Open("empty.bin");
    EXPECT_EQ(empty.GetFileInBuffer(), nullptr);
    EXPECT_FALSE(empty.CopyFileToBuffer(out.data(), 16));
    char buffer[4] = "zz";
    EXPECT_EQ(empty.ReadLine(buffer, 4), nullptr);
    EXPECT_EQ(buffer[0], 0);
}

TEST_F(FileLoaderTest, StreamReadsSeeksAndTimes)
{
    const std::string full = Write("ten.bin", "0123456789");
    // The fields are access time, then modification time. They differ so that returning the wrong
    // one would be noticed.
    struct utimbuf times = {1000000000, 1234567890};
    ASSERT_EQ(::utime(full.c_str(), &times), 0);
    FILELOADER loader;
    loader.Open("ten.bin");
    EXPECT_EQ(loader.GetModificationTime(), 1234567890);
    char buf[16] = {};
    EXPECT_EQ(loader.ReadItems(buf, 0, 5), 0); // an item size of 0 reads nothing
    EXPECT_EQ(loader.Tell(), 0);
    // Two items of four bytes fit into ten. The two bytes left over are consumed as well, which is
    // why the file is then at its end.
    EXPECT_EQ(loader.ReadItems(buf, 4, 3), 2); // 10 bytes hold two whole items
    EXPECT_TRUE(loader.IsEOF());
    // Seek reports 0 for success and -1 for failure, and Tell gives the position. After three
    // bytes from 2 the position is 5, and one step back makes it 4.
    EXPECT_EQ(loader.Seek(2, 0), 0);
    EXPECT_EQ(loader.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(loader.Seek(-1, 1), 0);
    EXPECT_EQ(loader.Tell(), 4);
    // Two before the end is position 8, so a request for 16 bytes gets 2.
    EXPECT_EQ(loader.Seek(-2, 2), 0);
    EXPECT_EQ(loader.Read(buf, 16), 2);
    EXPECT_EQ(loader.Seek(0, 3), -1);
    EXPECT_EQ(loader.Seek(-20, 0), -1);

    // A closed loader must answer without touching a file: -1 for reads, Tell and Seek, 0 for size
    // and time, and null or false for the rest.
    loader.Close();
    char line[8] = "x";
    EXPECT_EQ(loader.Read(buf, 4), -1);
    EXPECT_EQ(loader.ReadItems(buf, 1, 4), -1);
    EXPECT_TRUE(loader.IsEOF());
    EXPECT_EQ(loader.ReadLine(line, 8), nullptr);
    EXPECT_EQ(loader.GetModificationTime(), 0);
    EXPECT_EQ(loader.GetFileInBuffer(), nullptr);
    EXPECT_FALSE(loader.CopyFileToBuffer(buf, 16));
    EXPECT_EQ(loader.GetSize(), 0);
    EXPECT_EQ(loader.Tell(), -1);
    EXPECT_EQ(loader.Seek(0, 0), -1);
    // A closed loader opens again.
    EXPECT_TRUE(loader.Open("TEN.BIN"));
    EXPECT_EQ(loader.GetSize(), 10);
}

TEST(FileLoaderDeathTest, AFileFoundNowhereEndsTheProgramWithCodeOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_Shell.gameFolder = "/nonexistent-vossik/";
    // Open ends the process when no file is found, so it has to run in the child. Both the exit
    // code and the message on stderr are matched.
    EXPECT_EXIT(
        {
            FILELOADER loader;
            loader.Open("data/missing.qxr");
        },
        ::testing::ExitedWithCode(1), "The game couldn't load a content file. The game will now exit.");
}

// ".." is resolved once the program's folder is in front: the file beside the game folder opens.
TEST(FileLoaderClimb, DotsThatClimbOutOfTheGameFolderOpenTheFileThere)
{
    const std::string base = "/tmp/vossik_climb_" + std::to_string(::getpid());
    std::filesystem::create_directories(base + "/game/data");
    std::ofstream(base + "/outside.txt") << "secret";
    // The folder is shared by the whole program, so it is saved here and put back at the end.
    const std::string previous = g_Shell.gameFolder;
    g_Shell.gameFolder = base + "/game/";
    // For the first path, "game/data/../../outside.txt" reduces to "outside.txt" in the base
    // folder. The third shows that case is also ignored above the game folder.
    for (const char* path : {"data/../../outside.txt", "..\\outside.txt", "../game/../OUTSIDE.TXT"}) {
        SCOPED_TRACE(path);
        FILELOADER loader;
        ASSERT_TRUE(loader.Open(path));
        EXPECT_EQ(loader.GetSize(), 6);
        const uint8_t* data = loader.GetFileInBuffer();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 6), "secret");
    }
    g_Shell.gameFolder = previous;
    std::filesystem::remove_all(base);
}

TEST(LanguageList, RefusedOnceTheLocalisedStringsManagerExists)
{
    // A list has no separate length; LANGUAGE_END marks where it stops.
    const int32_t first[] = {LANGUAGE_ENGLISH, LANGUAGE_FRENCH, LANGUAGE_END};
    const int32_t second[] = {LANGUAGE_GERMAN, LANGUAGE_END};
    EXPECT_TRUE(UNISTRINGSMANAGER::SetLanguagesList(first));
    std::string message;
    ERRORLOG::SetTestHook([&](const char* m) { message = m; });
    {
        // The manager only has to exist for the refusal, so the inner block limits its life to the
        // one call being tested.
        UNISTRINGSMANAGER manager;
        EXPECT_FALSE(UNISTRINGSMANAGER::SetLanguagesList(second));
    }
    // The hook refers to the local message, so it must be removed before the test returns.
    ERRORLOG::SetTestHook(nullptr);
    EXPECT_EQ(message, "UNISTRINGSMANAGER::SetLanguagesList> This function was called too late. Languages should be "
                       "defined before loading the masters.");
    // This compares addresses, not contents: the refused call left the first list in place, and
    // the list is kept by pointer. The array is local, so it must not stay registered after the
    // test.
    EXPECT_EQ(UNISTRINGSMANAGER::GetLanguagesList(), first);
    UNISTRINGSMANAGER::SetLanguagesList(nullptr);
}

/*
 * Runs the INI functions on small files whose bytes each test writes itself, then checks the value
 * returned or the whole file left on disk. Cases go through a scratch folder made afresh for each
 * test, so a count of its entries also shows whether a write left something behind. Reads pass
 * through one helper that checks the returned length as well as the text. The write tests compare
 * complete files, because a rewrite also tidies blank lines and indentation. The later tests cover
 * targets that cannot be read or replaced, where a write must return 0 and leave what was there.
 */
#include "core/text/IniFile.h"

#include "ErrorCapture.h"
#include "IniTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vossik;

namespace {
using INIFILE = INIFOLDER;

// Takes the section before the key, as IniPutString does, while IniGetString wants the key first
// and the section after the buffer. The size passed on must stay within the 600 bytes of the
// buffer. Every caller also checks that the returned count equals the length of the text.
std::string Get(const std::string& file, const char* section, const char* key, int size = 512)
{
    char buffer[600];
    const int n = IniGetString(file.c_str(), key, buffer, section, size);
    EXPECT_EQ(size_t(n), std::strlen(buffer));
    return buffer;
}
} // namespace

TEST_F(INIFILE, ReadCases)
{
    struct CASE {
        const char* name;
        std::string content;
        const char* section;
        const char* key;
        std::string expected;
        int size = 512;
    };
    // With "k=" or "a=" in front this makes 2 + 509 = 511 characters, the length at which the
    // cases below expect a long line to be split. A value of 600 is therefore cut to 509, and
    // "b=5" placed right after 511 characters is read as a line of its own.
    const std::string longValue(509, 'x');
    const char nul[] = "[S]\nv=1\0junk=9\nw=2\n";
    // The length is given because the text holds a NUL, at which a string built from the bare
    // pointer would end. The 1 taken off is the terminator of the literal.
    const std::string withNul(nul, sizeof nul - 1);
    // The size counts the terminator, so size 4 turns "abcdef" into "abc" and size 1 leaves an
    // empty string. Matching ignores case but not blanks inside the brackets, and an empty or null
    // section means the keys ahead of the first header.
    const CASE cases[] = {
        {"inline comment", "[Renderer]\nWidth   = 1280   ; note\n", "Renderer", "Width", "1280"},
        {"key any case", "[Renderer]\nWidth=1280\n", "Renderer", "width", "1280"},
        {"section any case", "[renderer]\nWidth=1\n", "RENDERER", "Width", "1"},
        {"blanks inside brackets", "[ Renderer ]\nWidth=1\n", "Renderer", "Width", ""},
        {"keys before any header", "Width=5\n[Renderer]\nWidth=1\n", "", "Width", "5"},
        {"null section", "Width=5\n[Renderer]\nWidth=1\n", nullptr, "Width", "5"},
        {"stops at the next header", "[A]\nx=1\n[B]\ny=2\n", "A", "y", ""},
        {"missing section", "[A]\nx=1\n", "B", "x", ""},
        {"exact key length", "[S]\nWidths=1\nWidth=2\n", "S", "Width", "2"},
        {"quoted semicolon", "[S]\nv=\"a;b\" ; c\n", "S", "v", "a;b"},
        {"quoted trailing space", "[S]\nv=\"a \"\n", "S", "v", "a "},
        {"escaped quotes", "[S]\nv=\"say \\\"hi\\\" \"\"ok\"\"\"\n", "S", "v", "say \"hi\" \"ok\""},
        {"hash comment", "[S]\nv=abc# c\n", "S", "v", "abc"},
        {"trailing byte 233", "[S]\nv=caf\xe9\n", "S", "v", "caf"},
        {"cut to size - 1", "[S]\nv=abcdef\n", "S", "v", "abc", 4},
        {"size 1", "[S]\nv=abcdef\n", "S", "v", "", 1},
        {"CRLF", "[S]\r\nv=1\r\nw = 2 \r\n", "S", "w", "2"},
        {"no final line end", "[S]\nv=1", "S", "v", "1"},
        {"[ alone ends the first section", "v=0\n[\nw=1\n", "", "w", ""},
        {"unclosed quote", "[S]\nv=\"abc;def\n", "S", "v", "\"abc;def"},
        {"comment lines", "[S]\n; v=1\n  # v=2\nv=3\n", "S", "v", "3"},
        {"colon", "[S]\nv : 7\n", "S", "v", "7"},
        {"equals before colon", "[S]\na=b:c\n", "S", "a", "b:c"},
        {"line without separator", "[S]\nv\nv=4\n", "S", "v", "4"},
        {"NUL bytes", withNul, "S", "w", "2"},
        {"NUL keeps the head", withNul, "S", "v", "1"},
        {"long line read in pieces", "[S]\nk=" + std::string(600, 'x') + "\nz=9\n", "S", "k", longValue},
        {"a piece is a line", "[S]\na=" + longValue + "b=5\n", "S", "b", "5"},
        {"empty value", "[S]\nv=\nw=1\n", "S", "v", ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("read.ini");
        Write(file, c.content);
        EXPECT_EQ(Get(file, c.section, c.key, c.size), c.expected);
    }
    EXPECT_EQ(Get(Path("missing.ini"), "S", "v"), "");

    // The buffer starts with text so that an untouched buffer can be told from an emptied one. A
    // null key returns 0 and leaves it alone, unlike the named pipe test below, where it is
    // emptied. The file still holds the last row of the loop.
    char buffer[8] = "keep";
    EXPECT_EQ(IniGetString(Path("read.ini").c_str(), nullptr, buffer, "S", 8), 0);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(IniGetString(Path("read.ini").c_str(), "v", nullptr, "S", 8), 0);
}

TEST_F(INIFILE, WriteCases)
{
    struct CASE {
        const char* name;
        const char* initial; // null: no file
        const char* section;
        const char* key;
        const char* value;
        const char* expected; // null: no file afterwards
    };
    // The expected texts fix the layout of a rewrite: indentation goes, runs of blank lines
    // shrink, and a header after other lines gets one blank line before it. A replaced key takes
    // the caller's spelling, so Width becomes WIDTH, while the header stays [Renderer] although
    // "renderer" was asked for.
    const CASE cases[] = {
        {"missing file", nullptr, "Renderer", "Width", "1280", "[Renderer]\nWidth=1280\n"},
        {"missing file, no section", nullptr, "", "k", "v", "k=v\n"},
        {"missing file, deletion", nullptr, "S", "k", nullptr, nullptr},
        {"new key ends its section", "[Renderer]\nWidth=800\n[GUI]\nLanguage=1\n", "Renderer", "Height", "600",
         "[Renderer]\nWidth=800\nHeight=600\n\n[GUI]\nLanguage=1\n"},
        {"replace", "[Renderer]\nWidth=800\nHeight=600\n", "renderer", "WIDTH", "1280",
         "[Renderer]\nWIDTH=1280\nHeight=600\n"},
        {"indentation and blank lines", "  [A]\n\n\n   x=1\n\t; note\n\n\n[B]\n\n  y=2\n\n[C]\n", "A", "x", "2",
         "[A]\nx=2\n; note\n\n[B]\ny=2\n\n[C]\n"},
        {"semicolon quoted", "[S]\n", "S", "v", "a;b", "[S]\nv=\"a;b\"\n"},
        {"trailing space quoted", "[S]\nv=1\n", "S", "v", "a ", "[S]\nv=\"a \"\n"},
        {"quote escaped", "[S]\nv=1\n", "S", "v", "say \"hi\"", "[S]\nv=\"say \\\"hi\\\"\"\n"},
        {"hash quoted", "[S]\nv=1\n", "S", "v", "#1", "[S]\nv=\"#1\"\n"},
        {"delete key", "[S]\na=1\nb=2\n", "S", "a", nullptr, "[S]\nb=2\n"},
        {"delete section", "[A]\nx=1\n[B]\ny=2\n\n[C]\nz=3\n", "B", nullptr, nullptr, "[A]\nx=1\n\n[C]\nz=3\n"},
        {"delete missing key", "[A]\n  x=1\n", "A", "q", nullptr, "[A]\nx=1\n"},
        {"new section at the end", "[A]\nx=1\n", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
        {"new key at the end of the file", "[A]\nx=1\n", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"new key after a header alone", "[A]\n", "A", "y", "2", "[A]\ny=2\n"},
        {"new section after a last line without its end", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n"},
        {"new section in an empty file", "", "B", "y", "2", "[B]\ny=2\n"},
        {"no final line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
        {"keys before any header", "a=1\n[S]\nb=2\n", "", "c", "3", "a=1\nc=3\n\n[S]\nb=2\n"},
        {"delete the nameless section", "a=1\nb=2\n[S]\nc=3\n", "", nullptr, nullptr, "[S]\nc=3\n"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("write.ini");
        // The rows share one file name, so the result of the row before must go first. Otherwise a
        // row with a null initial text would not start from a missing file.
        std::remove(file.c_str());
        if (c.initial)
            Write(file, c.initial);
        // Success is also expected where there is nothing to delete, be it a missing key or a
        // missing file.
        EXPECT_EQ(IniPutString(c.section, c.key, c.value, file.c_str()), 1);
        // Deleting from a missing file must not create one, so there is nothing to read back.
        if (!c.expected) {
            EXPECT_FALSE(std::filesystem::exists(file));
            continue;
        }
        EXPECT_EQ(Read(file), c.expected);
        // Checks the round trip: a;b is stored as "a;b" in quotes and must come back without them.
        // Deletions have no value to compare.
        if (c.key && c.value) {
            EXPECT_EQ(Get(file, c.section, c.key), c.value);
        }
        // Nothing but the settings file is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    }
}

// A named pipe where the settings file should be is neither read (opening it would wait for a
// writer for ever) nor replaced, and is reported once however often it is asked for.
TEST_F(INIFILE, ANamedPipeIsNeitherReadNorWrittenAndReportedOnce)
{
    const std::string file = Path("pipe.ini");
    // Stops the test on failure, since without the pipe the calls below would only meet a missing
    // file.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    ERRORCAPTURE errors;
    // Starts non-empty so that the check for "" shows that the reader cleared it.
    char buffer[16] = "x";
    EXPECT_EQ(IniGetString(file.c_str(), "Width", buffer, "Renderer", sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(IniGetString(file.c_str(), "Height", buffer, "Renderer", sizeof buffer), 0);
    EXPECT_EQ(IniPutString("GUI", "Language", "spanish", file.c_str()), 0);
    struct stat info {};
    // Asking for the file's type does not open the pipe, so this cannot block.
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    const std::vector<std::string> reports = errors.Take();
    // Two reads and one write were refused, yet one report is expected, and it must contain the
    // path.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(file), std::string::npos) << reports[0];
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(INIFILE, CorruptFilesAreRewrittenSafely)
{
    const std::string file = Path("corrupt.ini");
    const char nul[] = "[S]\nv=1\0junk=9\nw=2\n";
    Write(file, std::string(nul, sizeof nul - 1));
    EXPECT_EQ(IniPutString("S", "x", "3", file.c_str()), 1);
    EXPECT_EQ(Read(file), "[S]\nv=1\nw=2\nx=3\n"); // the tail after NUL goes, the lines stay apart

    // This line has 602 characters, more than the reader takes in one piece. Changing another key
    // must still write it back whole, without a line end where the pieces meet.
    const std::string longLine = "k=" + std::string(600, 'x');
    Write(file, "[S]\n" + longLine + "\nz=9\n");
    EXPECT_EQ(IniPutString("S", "z", "8", file.c_str()), 1);
    EXPECT_EQ(Read(file), "[S]\n" + longLine + "\nz=8\n");

    Write(file, "[S]\r\nv=1\r\n");
    EXPECT_EQ(IniPutString("S", "w", "2", file.c_str()), 1);
    // Only the values are checked after the CRLF file is rewritten, so this test does not settle
    // which line ends the writer uses.
    EXPECT_EQ(Get(file, "S", "v"), "1");
    EXPECT_EQ(Get(file, "S", "w"), "2");

    // Written lines are cut at 508 characters.
    std::remove(file.c_str());
    EXPECT_EQ(IniPutString("S", "k", std::string(600, 'v').c_str(), file.c_str()), 1);
    // Of the 508 characters, "k=" takes 2, which leaves 506 for the value.
    EXPECT_EQ(Read(file), "[S]\nk=" + std::string(506, 'v') + "\n");

    // A bracket alone and a quote that is never closed must be carried over as they stand, and
    // neither may hide the [S] section after them. The last line has no line end and is still
    // found and replaced.
    Write(file, "[\nv=\"abc\n[S]\nq=1");
    EXPECT_EQ(IniPutString("S", "q", "2", file.c_str()), 1);
    EXPECT_EQ(Read(file), "[\nv=\"abc\n\n[S]\nq=2\n");
    EXPECT_EQ(Get(file, "S", "q"), "2");
}

TEST_F(INIFILE, SameValueLeavesTheFileUntouched)
{
    const std::string file = Path("game.ini");
    // Indentation, a blank line and a comment are there because a rewrite would change them, so
    // equal content shows that none took place.
    const std::string content = "  [Renderer]\n\n Width = 1280 ; kept\nHeight=\"720\"\n";
    Write(file, content);
    struct stat before{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_EQ(IniPutString("Renderer", "Width", "1280", file.c_str()), 1);
    // The stored value has quotes and the new one has none. They count as equal, so the comparison
    // is made on the value as read and not on the text of the line.
    EXPECT_EQ(IniPutString("Renderer", "Height", "720", file.c_str()), 1);
    struct stat after{};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A file put in place of the old one would have another inode, even if its bytes were the
    // same.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Read(file), content);
    // A different value does rewrite it.
    EXPECT_EQ(IniPutString("Renderer", "Width", "1920", file.c_str()), 1);
    EXPECT_EQ(Get(file, "Renderer", "Width"), "1920");
}

TEST_F(INIFILE, TemporaryIsNeverTheSettingsFile)
{
    // A name ending in '~' must not be rewritten through itself.
    const std::string file = Path("settings~");
    Write(file, "[S]\na=1\nb=2\n");
    EXPECT_EQ(IniPutString("S", "c", "3", file.c_str()), 1);
    EXPECT_EQ(Read(file), "[S]\na=1\nb=2\nc=3\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(INIFILE, FailedRewriteKeepsTheSettings)
{
    const std::string file = Path("game.ini");
    const std::string content = "[Renderer]\nWidth=800\n";
    // The folder made next blocks the write only while its name matches the temporary's, the
    // settings name plus ".tmp~". A change of that suffix in the writer has to be made here too.
    Write(file, content);
    // The temporary cannot be made: a folder holds its name.
    std::filesystem::create_directory(file + ".tmp~");
    EXPECT_EQ(IniPutString("Renderer", "Width", "1280", file.c_str()), 0);
    EXPECT_EQ(Read(file), content);
    std::filesystem::remove(file + ".tmp~");

    // The settings cannot be read (a folder by that name): nothing is replaced, nothing left over.
    const std::string folder = Path("folder.ini");
    std::filesystem::create_directory(folder);
    EXPECT_EQ(IniPutString("S", "k", "v", folder.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + ".tmp~"));

    // A file that cannot be created.
    EXPECT_EQ(IniPutString("S", "k", "v", Path("no/such/folder.ini").c_str()), 0);
    // A null file name is refused with 0 like the missing parent folder above, which the writer
    // does not create.
    EXPECT_EQ(IniPutString("S", "k", "v", nullptr), 0);
}

TEST(IniLongToText, MatchesPrintf)
{
    // The smallest value is written as a subtraction because 2147483648 does not fit an int. Its
    // text has 11 characters, which with the terminator fills the 12 bytes of the buffer exactly.
    for (int32_t v : {0, 1280, -1, 7, -10, 2147483647, int32_t(-2147483647 - 1)}) {
        char text[12];
        char expected[16];
        std::snprintf(expected, sizeof expected, "%d", v);
        EXPECT_STREQ(IniLongToText(text, v), expected);
    }
}

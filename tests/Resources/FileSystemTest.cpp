/*
 * Runs the disk file system's listing, existence, time and size queries against real files, and
 * the path helpers against tables of cases. The fixture tests write files in mixed letter case
 * below the temporary game folder first, then create a FILESYSTEM and query it. Listings are
 * gathered into a vector through a callback, and the test of climbing paths also hooks the error
 * log to see which paths are reported. The helper test touches no files and so needs no fixture.
 */
#include "FileTestUtil.h"

#include "Resources/files/DataPath.h"
#include "Resources/files/FileSystem.h"
#include "core/base/ErrorLog.h"

#include <gtest/gtest.h>

#include <string>
#include <utime.h>
#include <vector>

using namespace vossik;

namespace {

using FileSystemTest = GAMEFOLDERTEST;

// The lambda captures nothing and reaches the vector through the user pointer; the returned count
// is kept apart so that it can be checked against the paths gathered.
std::vector<std::string> List(IFILESYSTEM& fs, const char* pattern, const char* suffix, bool recursive, int* count = nullptr)
{
    std::vector<std::string> found;
    const int n = fs.ListFiles(
        pattern, suffix, [](void* user, const char* path) { static_cast<std::vector<std::string>*>(user)->push_back(path); },
        &found, nullptr, recursive);
    if (count)
        *count = n;
    return found;
}

} // namespace

TEST_F(FileSystemTest, ListsTemplateFilesOnceLowerCaseWithTheirFolder)
{
    // The expected paths are lower case and sorted, so neither the spelling on disk nor the order
    // of writing may show in a listing.
    Write("data/Templates/Sound.QXR", "s");
    Write("data/Templates/anim.qxr", "a");
    Write("data/Templates/anim.qbr", "b");
    Write("data/Templates/readme.txt", "r");
    Write("data/Templates/sub/deep.qxr", "d");
    // Has the right suffix and lies below the listed folder, yet the recursive listing must leave
    // it out.
    Write("data/Templates/.svn/hidden.qxr", "h");
    Write("data/other.qxr", "o");
    FILESYSTEM fs;
    int count = 0;
    EXPECT_EQ(List(fs, "data/templates/", ".qxr", false, &count),
              (std::vector<std::string>{"data/templates/anim.qxr", "data/templates/sound.qxr"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(List(fs, "DATA\\TEMPLATES\\", ".QXR", true, &count),
              (std::vector<std::string>{"data/templates/anim.qxr", "data/templates/sound.qxr",
                                        "data/templates/sub/deep.qxr"}));
    EXPECT_EQ(count, 3);
    // The name prefix is matched against the whole relative path.
    EXPECT_EQ(List(fs, "data/templates/so", nullptr, false), (std::vector<std::string>{"data/templates/sound.qxr"}));
    // The prefix may end inside a folder name: "data/t" takes in data/templates but not
    // data/other.qxr.
    EXPECT_EQ(List(fs, "data/t", ".qxr", true), (std::vector<std::string>{"data/templates/anim.qxr",
                                                                           "data/templates/sound.qxr",
                                                                           "data/templates/sub/deep.qxr"}));
    // Without recursion a folder is an entry like any other.
    EXPECT_EQ(List(fs, "data/templates/s", nullptr, false),
              (std::vector<std::string>{"data/templates/sound.qxr", "data/templates/sub"}));
    EXPECT_EQ(List(fs, "data/none/", nullptr, true, &count), std::vector<std::string>{});
    EXPECT_EQ(count, 0);
    // One step down and two up name the folder above the game folder. It holds the game folder,
    // yet nothing may be listed.
    EXPECT_EQ(List(fs, "data/../../", nullptr, true, &count), std::vector<std::string>{});
}

TEST_F(FileSystemTest, ExistenceTimeAndSize)
{
    const std::string full = Write("data/X.bin", "12345");
    // Access time comes first, modification time second; they differ so that the check below can
    // tell which one is returned.
    struct utimbuf times = {1000, 1500000000};
    ASSERT_EQ(::utime(full.c_str(), &times), 0);
    std::ofstream(root / "outside.bin") << "out";
    FILESYSTEM fs;
    EXPECT_TRUE(fs.FileExists("data/x.bin"));
    EXPECT_TRUE(fs.FileExists("Data\\X.BIN"));
    EXPECT_TRUE(fs.FileExists(full.c_str()));
    EXPECT_FALSE(fs.FileExists("data/y.bin"));
    // There is no data/sub on disk, so the ".." has to be resolved in the text of the path, giving
    // data/X.bin, before the disk is asked.
    EXPECT_EQ(fs.GetFileTime("data/sub/../X.bin"), 1500000000);
    EXPECT_EQ(fs.GetFileSize("data\\x.bin"), 5);
    // A missing file gives 0 for both, so a size of 0 alone does not tell it from an empty file.
    EXPECT_EQ(fs.GetFileTime("data/missing"), 0);
    EXPECT_EQ(fs.GetFileSize("data/missing"), 0);
    EXPECT_TRUE(GrantEveryoneAccess(full.c_str(), 0xe01300ef));
}

// ".." is resolved after the program's folder is put in front: a path may reach beside the
// game folder, and only one that climbs above the root is missing (and reported).
TEST_F(FileSystemTest, DotsMayClimbOutOfTheGameFolder)
{
    const std::string outside = (root / "outside.bin").string();
    std::ofstream(outside) << "out";
    struct utimbuf times = {1000, 1400000000};
    ASSERT_EQ(::utime(outside.c_str(), &times), 0);
    std::string climb;
    // Forty steps are meant to outnumber the folders above the game folder, so that only this path
    // runs out of folders to leave.
    for (int i = 0; i < 40; ++i)
        climb += "../";
    struct CASE {
        std::string path;
        bool exists;
        int64_t time;
        int size;
        bool reported;
    } cases[] = {
        {"../outside.bin", true, 1400000000, 3, false},
        {"data/../../outside.bin", true, 1400000000, 3, false},
        {"..\\OUTSIDE.BIN", true, 1400000000, 3, false},
        {"../game/../outside.bin", true, 1400000000, 3, false},
        {"../missing.bin", false, 0, 0, false},
        {climb + "outside.bin", false, 0, 0, true},
    };
    FILESYSTEM fs;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> reports;
        ERRORLOG::SetTestHook([&](const char* m) { reports.push_back(m); });
        EXPECT_EQ(fs.FileExists(c.path.c_str()), c.exists);
        EXPECT_EQ(fs.GetFileTime(c.path.c_str()), c.time);
        EXPECT_EQ(fs.GetFileSize(c.path.c_str()), c.size);
        // The hook refers to this iteration's vector, so it must be removed before the vector goes
        // out of scope.
        ERRORLOG::SetTestHook(nullptr);
        EXPECT_EQ(!reports.empty(), c.reported);
        if (c.reported) {
            EXPECT_NE(reports[0].find("invalid path, has more '..' than folders!"), std::string::npos);
        }
    }
}

TEST(DataPathHelpers, PrefixSuffixAndFolder)
{
    // A null prefix or suffix matches anything, but a null path never matches. Prefix and suffix
    // are tested separately and may overlap: "data/x" (6) and "x.qxr" (5) both fit the 10
    // characters of "data/x.qxr" by sharing the x.
    struct MATCH {
        const char* prefix;
        const char* path;
        const char* suffix;
        bool result;
    } matches[] = {
        {"data/", "data/x.qxr", ".qxr", true},   {"DATA/", "data/x.QXR", ".qxr", true},
        {nullptr, "data/x.qxr", nullptr, true},  {nullptr, "data/x.qxr", ".qbr", false},
        {"data/x.qxr!", "data/x.qxr", nullptr, false}, {nullptr, "x", "long.x", false},
        {"", "", "", true},                      {"a", "", nullptr, false},
        {"data/x", "data/x.qxr", "x.qxr", true}, {nullptr, nullptr, nullptr, false},
    };
    for (const MATCH& m : matches)
        EXPECT_EQ(MatchPathPrefixSuffix(m.prefix, m.path, m.suffix), m.result)
            << (m.prefix ? m.prefix : "null") << " " << (m.path ? m.path : "null") << " " << (m.suffix ? m.suffix : "null");

    // The position is the index of the last separator of either kind, or -1 without one, and the
    // folder keeps that separator: in "a\b/c" it is at 3, which gives "a\b/".
    struct FOLDER {
        const char* path;
        const char* folder;
        int position;
    } folders[] = {
        {"a/b.txt", "a/", 1}, {"b.txt", "", -1}, {"a\\b/c", "a\\b/", 3}, {"a/b\\", "a/b\\", 3}, {"", "", -1},
    };
    for (const FOLDER& f : folders) {
        // Starts filled, so the cases without a folder prove that the output is emptied and not
        // just left alone.
        std::string out = "junk";
        EXPECT_EQ(GetPathFolder(f.path, out), f.position) << f.path;
        EXPECT_EQ(out, f.folder) << f.path;
    }
    std::string out;
    EXPECT_EQ(GetPathFolder((std::string(600, 'x') + "/y").c_str(), out), -1); // only 511 characters are looked at
    EXPECT_STREQ(GetArtFolder(), "data/art/");
}

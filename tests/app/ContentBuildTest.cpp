// The sample content is the project's own: tools/content/build.sh, run into a folder of its own,
// writes every generated file byte for byte as content/ stores it, and every stored file of the
// generated folders is one it writes; a generator that is missing stops the script with its
// name; the pack built from content/ stays under 30 MB.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kSource = fs::path(VOSSIK_SOURCE_DIR);
const std::string kTool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool";

// The folders and files of content/ that build.sh makes; everything else there is written by hand.
const char* const kGenerated[] = {"data/art/textures",   "data/art/fx",         "data/art/menus",
                                  "data/art/hud",        "data/art/init",       "data/art/fonts",
                                  "data/art/models",     "data/art/rooms",      "data/art/props",
                                  "data/art/characters", "data/sound",          "data/maps/demo.navmesh",
                                  "data/maps/demo.tacticaldb", "data/templates/unistrings.qxru"};

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every regular file under root/relative (or the file itself), as paths relative to root.
std::set<std::string> FilesUnder(const fs::path& root, const std::string& relative)
{
    std::set<std::string> files;
    const fs::path start = root / relative;
    if (fs::is_regular_file(start))
        files.insert(relative);
    else if (fs::is_directory(start))
        for (const auto& entry : fs::recursive_directory_iterator(start))
            if (entry.is_regular_file())
                files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

struct SCRATCHDIR {
    explicit SCRATCHDIR(const std::string& tag) : path(fs::temp_directory_path() / ("vossik-content-" + tag + "-" +
                                                                                     std::to_string(getpid())))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~SCRATCHDIR() { fs::remove_all(path); }
    fs::path path;
};

TEST(SampleContent, BuildScriptRemakesEveryGeneratedFileByteForByte)
{
    SCRATCHDIR out("remake");
    const testshell::SHELLRESULT r = testshell::Run("bash '" + (kSource / "tools/content/build.sh").string() +
                                                    "' --tool '" + kTool + "' --out '" + out.path.string() + "' 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    size_t compared = 0;
    for (const char* part : kGenerated) {
        const std::set<std::string> written = FilesUnder(out.path, part);
        const std::set<std::string> stored = FilesUnder(kSource / "content", part);
        EXPECT_FALSE(written.empty()) << part << " is not made by the script";
        EXPECT_EQ(written, stored) << part << ": the script's files and the stored ones differ in name";
        for (const std::string& file : written) {
            if (!stored.count(file))
                continue;
            ++compared;
            EXPECT_TRUE(ReadBytes(out.path / file) == ReadBytes(kSource / "content" / file))
                << file << " differs from what the script writes";
        }
    }
    // Textures, font, music, sounds, meshes, skeletons, clips and level files: well over a hundred.
    EXPECT_GT(compared, 100u);
}

TEST(SampleContent, MissingGeneratorStopsTheScriptWithItsName)
{
    // A PATH holding bash and the basic tools but not sox: the script names sox and writes nothing.
    SCRATCHDIR bin("bin"), out("missing");
    for (const char* tool : {"bash", "dirname", "mktemp", "rm", "mkdir", "basename", "cat", "env"}) {
        const testshell::SHELLRESULT which = testshell::Run(std::string("command -v ") + tool);
        ASSERT_EQ(which.code, 0) << tool;
        std::string path = which.out.substr(0, which.out.find('\n'));
        fs::create_symlink(path, bin.path / tool);
    }
    const testshell::SHELLRESULT r =
        testshell::Run("PATH='" + bin.path.string() + "' bash '" + (kSource / "tools/content/build.sh").string() +
                       "' --tool '" + kTool + "' --out '" + out.path.string() + "' 2>&1");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("sox is missing"), std::string::npos) << r.out;
    EXPECT_TRUE(FilesUnder(out.path, "data/art/textures").empty()) << "the script went on without sox";
}

TEST(SampleContent, PackStaysUnderThirtyMegabytes)
{
    const fs::path pack = fs::path(VOSSIK_BINARY_DIR) / "bin" / "data_common.pak";
    ASSERT_TRUE(fs::exists(pack));
    EXPECT_LT(fs::file_size(pack), 30u * 1024 * 1024);
    // The pack holds the new content, not only the first sample's.
    const testshell::SHELLRESULT r = testshell::Run(kTool + " pack list '" + pack.string() + "' 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    for (const char* file : {"data/sound/music/level.ogg", "data/sound/music/menu.xm", "data/art/fonts/sans.fnt",
                             "data/art/characters/fighter/fighter.ksf", "data/art/rooms/room_east.rvm"})
        EXPECT_NE(r.out.find(file), std::string::npos) << file;
}

} // namespace

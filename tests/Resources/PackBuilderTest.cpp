/*
 * Builds packs from a source tree in a temporary folder and checks the result from two sides. The
 * first test has a Python script compare the pack with the source files, then mounts the same pack
 * and reads an entry through the game's loader. The second offers trees that cannot be packed and
 * checks that BuildPack returns false with the right reason. The pack is written beside the source
 * tree, so it does not become part of its own input.
 */
#include "PackBuilder.h"

#include "Resources/packs/FileLoaderLzma.h"
#include "Resources/packs/PackManager.h"
#include "core/kernel/App.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vossik;

namespace {

class PackBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("vossik_builder_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "src");
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    void Write(const std::string& relative, const std::string& bytes)
    {
        const auto p = root / "src" / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::filesystem::path root;
};

} // namespace

// Python reads our packs from the format table and checks every source file in them, decoding
// compressed entries with its lzma module and with xz.
TEST_F(PackBuilderTest, PythonAndXzFindEverySourceFile)
{
    // Words repeat with a period of 37, which suits a compressor, and each multiple of 11 is
    // followed by CR LF, so a change to line ends would show.
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "spirit " + std::to_string(i % 37) + (i % 11 ? " " : "\r\n");
    // Spreads over the byte values, zeros included: for i = 1, 7919 >> 3 is 989, whose low byte is
    // 221.
    std::string binary;
    for (int i = 0; i < 70000; ++i)
        binary += char((i * 7919) >> 3);
    Write("Data/Templates/Sound.QXR", text);
    Write("data/templates/anim.qxr", "<anim/>");
    Write("data/art/tex.bin", binary);
    Write("data/empty.qxr", "");
    Write("readme.txt", "plain text, stored plain");
    const std::string pak = (root / "out.pak").string();
    std::string error;
    // The suffixes differ in letter case from Sound.QXR and tex.bin.
    ASSERT_TRUE(BuildPack(pak, (root / "src").string(), {".qxr", ".BIN"}, error)) << error;
    const std::string command = "python3 '" VOSSIK_SOURCE_DIR "/tests/Resources/read_pack.py' '" + pak + "' '" +
                                (root / "src").string() + "' 4";
    EXPECT_EQ(std::system(command.c_str()), 0);

    // And the game's own loader reads them back.
    g_Shell.gameFolder = root.string() + "/";
    PACKMANAGER manager;
    g_PackManager = &manager;
    ASSERT_NE(manager.AddPack(pak.c_str(), 1), nullptr);
    FILELOADERLZMA loader;
    // Asks with backslashes and capitals, so the loader has to bring the name to the pack's form
    // before looking it up.
    loader.Open("Data\\Templates\\Sound.QXR");
    EXPECT_EQ(loader.Mode(), FILELOADERLZMA::MODE_STORED);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loader.GetFileInBuffer()), size_t(loader.GetSize())), text);
    loader.Close();
    // The global points at a local manager and must not outlive it.
    g_PackManager = nullptr;
}

TEST_F(PackBuilderTest, RefusesWhatAPackCannotHold)
{
    const std::string pak = (root / "out.pak").string();
    std::string error;
    // A name over 511 bytes.
    const std::string part(200, 'd');
    // Three parts of 200, three slashes and "x.txt" make 608 bytes, while each part alone stays
    // within the usual limit of 255 for one file name.
    Write(part + "/" + part + "/" + part + "/x.txt", "x");
    EXPECT_FALSE(BuildPack(pak, (root / "src").string(), {}, error));
    EXPECT_NE(error.find("longer than 511 bytes"), std::string::npos) << error;
    // Clearing the tree leaves the next case with a single reason to fail; Write makes the folders
    // again.
    std::filesystem::remove_all(root / "src");

    // Two files of one normal form.
    Write("Data/Sound.qxr", "a");
    // Needs a disk that tells letter case apart; elsewhere this would overwrite the first file and
    // leave no clash.
    Write("data/SOUND.QXR", "b");
    EXPECT_FALSE(BuildPack(pak, (root / "src").string(), {}, error));
    EXPECT_NE(error.find("two files are stored as data/sound.qxr"), std::string::npos) << error;
    std::filesystem::remove_all(root / "src");

    // Over 4 GiB (sparse files: nothing is read).
    Write("one.bin", "");
    Write("two.bin", "");
    // Each file alone would fit, but together they make 4,400,000,000 bytes, over the limit of
    // 4,294,967,296.
    std::filesystem::resize_file(root / "src" / "one.bin", 2200000000ull);
    std::filesystem::resize_file(root / "src" / "two.bin", 2200000000ull);
    EXPECT_FALSE(BuildPack(pak, (root / "src").string(), {}, error));
    EXPECT_EQ(error, "the pack would be larger than 4 GiB");
    EXPECT_FALSE(std::filesystem::exists(pak));
    EXPECT_FALSE(std::filesystem::exists(pak + ".partial"));
}

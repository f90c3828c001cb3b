// The level's models: the files stored in content/ are what tools/models writes today, and each
// loads through the static mesh loader with one part over all its faces, drawn with the unlit
// model material, and with the size the level places it at.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kModels = fs::path(VOSSIK_SOURCE_DIR) / "content/data/art/models";

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The value of "key ..." in the dump (the rest of its line), or "" when missing.
std::string Field(const std::string& dump, const std::string& key)
{
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

TEST(SampleModels, StoredFilesAreWhatTheWriterWrites)
{
    const fs::path out = fs::temp_directory_path() / ("vossik-models-" + std::to_string(getpid()));
    fs::remove_all(out);
    const testshell::SHELLRESULT r = testshell::Run("python3 '" + std::string(VOSSIK_SOURCE_DIR) +
                                                    "/tools/models/write_sample_models.py' '" + out.string() + "' 2>&1");
    ASSERT_EQ(r.code, 0) << r.out;
    size_t written = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
        ++written;
        const fs::path stored = kModels / entry.path().filename();
        ASSERT_TRUE(fs::exists(stored)) << stored << " is written but not stored";
        EXPECT_TRUE(ReadBytes(entry.path()) == ReadBytes(stored)) << stored << " differs from what the writer writes";
    }
    size_t stored = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(kModels))
        ++stored;
    EXPECT_EQ(written, stored) << "a stored model the writer no longer writes";
    EXPECT_GE(written, 10u);
    fs::remove_all(out);
}

TEST(SampleModels, EachLoadsWithOnePartOverAllFacesAndItsSize)
{
    struct CASE {
        const char* file;
        float minY, maxY; // the height the level stands it at
        float width;      // largest extent across x and z
    };
    const CASE cases[] = {
        {"floor.rvm", -0.5f, 0.5f, 1.0f},        {"crate.rvm", 0.0f, 1.0f, 1.04f},
        {"door.rvm", 0.0f, 3.1f, 4.2f},          {"powerup.rvm", 0.0f, 1.0f, 0.6f},
        {"fighter_spy.rvm", 0.0f, 1.8f, 0.9f},   {"fighter_scout.rvm", 0.0f, 1.8f, 0.9f},
        {"fighter_warden.rvm", 0.0f, 1.8f, 0.9f}, {"fighter_tinker.rvm", 0.0f, 1.8f, 0.9f},
        {"wisp.rvm", 0.1f, 1.3f, 0.7f},          {"shade.rvm", 0.1f, 1.8f, 1.0f},
    };
    const std::string tool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool";
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.file);
        const testshell::SHELLRESULT r = testshell::Run(tool + " rvm dump '" + (kModels / c.file).string() + "' 2>&1");
        ASSERT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(Field(r.out, "material 0"), "models/plain");
        EXPECT_EQ(Field(r.out, "parts"), "1");
        const std::string faces = Field(r.out, "faces");
        EXPECT_EQ(Field(r.out, "part"), "first 0 count " + faces + " priority 0");
        float box[6] = {};
        std::istringstream bounds(Field(r.out, "bounds"));
        for (float& v : box)
            ASSERT_TRUE(bounds >> v) << r.out;
        EXPECT_NEAR(box[1], c.minY, 1e-4f);
        EXPECT_NEAR(box[4], c.maxY, 1e-4f);
        EXPECT_NEAR(std::max(box[3] - box[0], box[5] - box[2]), c.width, 1e-4f);
    }
}

} // namespace

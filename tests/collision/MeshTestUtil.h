/*
 * Gives the collision-mesh tests a private game folder, a record of reported errors and repeatable
 * random meshes. A test typically builds a mesh, turns it into bytes with the writer, stores them
 * through WriteArt and loads them by the same name. That works because SetUp points the global
 * g_Shell.gameFolder at the private folder, and TearDown puts the old value back. The error hook
 * and the random generator are shared state as well.
 */
#pragma once
// Game-folder fixture, report capture and mesh makers for the collision-mesh tests.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../math/MathTestUtil.h"
#include "QcoWriter.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"

namespace vossik::test {

struct REPORTS {
    // The hook captures this object's address, so the object must not be copied or moved.
    // Destruction clears the hook without restoring an earlier one, so two must not overlap.
    REPORTS() { ERRORLOG::SetTestHook([this](const char* m) { lines.push_back(m); }); }
    ~REPORTS() { ERRORLOG::SetTestHook(nullptr); }
    std::vector<std::string> lines;
};

// A fresh game folder for each test; meshes are written below data/art/.
class MESHFOLDERTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id, suite and test name keep parallel runs apart.
        root = std::filesystem::temp_directory_path() /
               ("vossik_qco_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        previous = g_Shell.gameFolder;
        g_Shell.gameFolder = root.string() + "/";
    }
    void TearDown() override
    {
        g_Shell.gameFolder = previous;
        std::error_code ec;
        // The error-code overload does not throw when something cannot be removed.
        std::filesystem::remove_all(root, ec);
    }
    // Writes data/art/<name>.
    void WriteArt(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path p = root / "data/art" / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    std::filesystem::path root;
    std::string previous;
};

// A bumpy grid of quads (two faces each) over [0, size] in x and z, plus small random
// triangles scattered above it.
inline QCOMESH MakeMesh(int gridX, int gridZ, int scattered, float size, uint32_t seed)
{
    // Restarts the shared generator, so callers reseed before drawing their own values.
    SeedRandom(seed);
    QCOMESH mesh;
    for (int z = 0; z <= gridZ; ++z)
        for (int x = 0; x <= gridX; ++x)
            mesh.vertices.emplace_back(size * float(x) / float(gridX), Uniform(0, size * 0.05f),
                                       size * float(z) / float(gridZ));
    // Rows hold gridX + 1 vertices: with gridX 4, (2, 1) is index 7.
    auto at = [&](int x, int z) { return uint16_t(z * (gridX + 1) + x); };
    for (int z = 0; z < gridZ; ++z)
        for (int x = 0; x < gridX; ++x) {
            mesh.faces.push_back({{at(x, z), at(x + 1, z), at(x, z + 1)}, uint16_t(x & 1)});
            mesh.faces.push_back({{at(x + 1, z), at(x + 1, z + 1), at(x, z + 1)}, uint16_t(z & 1)});
        }
    for (int i = 0; i < scattered; ++i) {
        const VECTOR3 c = UniformVector(0, size) * 1.0f;
        // Indices are 16-bit, so the mesh must stay within 65,536 vertices.
        const uint16_t base = uint16_t(mesh.vertices.size());
        for (int k = 0; k < 3; ++k) mesh.vertices.push_back(c + UniformVector(-size * 0.03f, size * 0.03f));
        mesh.faces.push_back({{base, uint16_t(base + 1), uint16_t(base + 2)}, 2});
    }
    return mesh;
}

} // namespace vossik::test

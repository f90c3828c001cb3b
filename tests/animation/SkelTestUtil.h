/*
 * Gives the animation tests repeatable random values, a check of the last recorded error, and file
 * and process access. The random helpers draw from the project's one generator, so seeding it
 * first fixes the whole sequence. Tests read inputs through DataPath, write into a folder from
 * TestDir, and use the little-endian load and store helpers to inspect or patch bytes in between.
 */
#pragma once
#include "animation/skel/base/SkelError.h"
#include "animation/skel/base/SkelQuaternion.h"
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/wait.h>
#include <string>

// Uniform in [0, 1) and [-1, 1) from the project's generator.
inline float RandomUnit01() { return float(vossik::Random15()) / 32768.0f; }
inline float RandomSigned() { return RandomUnit01() * 2.0f - 1.0f; }

// Draws again until the point lies in the unit ball, which keeps corners of the cube from being
// favoured; the lower limit avoids dividing by a tiny length. About three tries are needed on
// average, so the number of draws used varies.
inline SkelQuaternion RandomUnitQuaternion()
{
    for (;;) {
        float x = RandomSigned(), y = RandomSigned(), z = RandomSigned(), w = RandomSigned();
        const float n = std::sqrt(x * x + y * y + z * z + w * w);
        if (n > 0.1f && n <= 1.0f)
            return {x / n, y / n, z / n, w / n};
    }
}

// Leaving out `text` demands an empty text; it does not skip the check. The line only has to be
// positive, so edits to the reporting source do not break tests.
inline void ExpectError(int code, const std::string& file, const std::string& text = std::string())
{
    const SkelError::Record r = SkelError::GetLastError();
    EXPECT_EQ(r.code, code);
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.text, text);
    EXPECT_GT(r.line, 0);
}

#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

inline std::string DataPath(const std::string& name)
{
    return std::string(VOSSIK_SOURCE_DIR) + "/tests/animation/data/" + name;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadFileText(const std::string& path)
{
    const auto bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A fresh folder under the build tree for one test's files.
inline std::string TestDir(const std::string& name)
{
    // Anything left under the same name is deleted first, so tests that run side by side need
    // different names.
    const std::string dir = std::string(VOSSIK_BINARY_DIR) + "/test-output/skel/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The offset is not checked: four bytes must exist from there on.
inline int32_t LoadI32(const std::vector<uint8_t>& bytes, size_t offset) { return int32_t(vossik::LoadLE32(&bytes[offset])); }
inline void StoreI32(std::vector<uint8_t>& bytes, size_t offset, int32_t v) { vossik::StoreLE32(&bytes[offset], uint32_t(v)); }
inline void StoreF32(std::vector<uint8_t>& bytes, size_t offset, float v) { vossik::StoreLE32(&bytes[offset], vossik::FloatToBits(v)); }

// Runs a command line, returning its exit code and standard output.
inline int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    // Reads to the end before pclose, so the command can finish writing however long its output
    // is.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not the exit code. A command ended by a signal gives -1, as
    // does a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/*
 * Gives the image tests a per-process scratch folder, a way to run outside tools and capture their
 * output, a recorder for the loader's error messages, and repeatable pixel data. A typical test
 * builds pattern bytes, writes them under the scratch folder, lets a tool convert them through the
 * shell, and compares the tool's output with the pixels of a freshly made loader. The scratch
 * folder is created on first use. The message recorder and the pattern generator work through
 * state shared by the whole process: an error hook and a random seed.
 */
#pragma once
// Fixtures for the image loader tests: temporary files, external oracles, small writers.
#include "core/base/ErrorLog.h"
#include "platform/ByteOrder.h"
#include "platform/Random.h"
#include "render/formats/ImageLoader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// ImageMagick 6; the one on PATH may be something else.
inline const char* kConvert = "/usr/bin/convert";
inline const char* kDjpeg = "/usr/bin/djpeg";

inline bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

// GTEST_SKIP returns from the enclosing function, so this has to stand directly in a test body and
// not in a helper.
#define IMGTEST_NEED(tool)                                                                                             \
    do {                                                                                                               \
        if (!imgtest::HaveTool(tool))                                                                                  \
            GTEST_SKIP() << tool << " is not installed";                                                               \
    } while (0)

// A fresh folder per test process, removed at exit.
inline const std::string& TempDir()
{
    static const std::string dir = [] {
        std::string d = std::filesystem::temp_directory_path().string() + "/vossik_img_" + std::to_string(::getpid());
        std::filesystem::create_directories(d);
        // Builds the path again instead of using the static string, because that string is
        // destroyed before this handler runs. The error_code overload keeps a failed removal from
        // throwing during exit.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(
                std::filesystem::temp_directory_path().string() + "/vossik_img_" + std::to_string(::getpid()), ec);
        });
        return d;
    }();
    return dir;
}

inline std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as empty.
inline Bytes ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; its standard output, and whether it exited 0.
inline bool RunShell(const std::string& command, Bytes* out = nullptr)
{
    // Without an output buffer the command's standard output is discarded; standard error is left
    // alone in both cases.
    FILE* p = ::popen((command + (out ? "" : " >/dev/null")).c_str(), "r");
    if (!p)
        return false;
    uint8_t buf[65536];
    size_t n;
    // Reads to the end even when nothing is kept, so the command is not blocked by a full pipe.
    // Bytes are appended, so earlier content of the buffer stays.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        if (out)
            out->insert(out->end(), buf, buf + n);
    const int status = ::pclose(p);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every message the error reporter receives while alive.
class MessageLog {
public:
    MessageLog()
    {
        // The hook captures this object's address, so the destructor has to clear it. Since that
        // clears the hook altogether, logs should not overlap.
        vossik::ERRORLOG::SetTestHook([this](const char* m) { messages.emplace_back(m); });
    }
    ~MessageLog() { vossik::ERRORLOG::SetTestHook(nullptr); }
    bool Has(const std::string& text) const
    {
        for (const std::string& m : messages)
            if (m.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string All() const
    {
        std::string s;
        for (const std::string& m : messages)
            s += m + "\n";
        return s;
    }
    std::vector<std::string> messages;
};

inline std::unique_ptr<vossik::IMAGELOADER> NewImage()
{
    return std::unique_ptr<vossik::IMAGELOADER>(vossik::RENDERPLUGINS.IMAGELOADER());
}

// Copies the bytes, so the result stays valid when the image is converted afterwards.
inline Bytes Pixels(const vossik::IMAGELOADER& image)
{
    return Bytes(image.GetData(), image.GetData() + image.GetDataSize());
}

// Seeded pattern bytes: smooth ramps plus noise, so both flat and busy areas appear.
inline Bytes Pattern(uint32_t width, uint32_t height, uint32_t channels, int seed)
{
    vossik::SeedRandom(uint32_t(seed));
    Bytes b(size_t(width) * height * channels);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c) {
                // Odd channels ramp from left to right and even ones from top to bottom. The max
                // keeps a one-pixel side from dividing by zero.
                const int ramp = int((x * 255) / std::max(1u, width - 1) * (c % 2) + (y * 255) / std::max(1u, height - 1) * ((c + 1) % 2));
                // Noise adds 0 to 31 and the sum wraps: 255 + 31 becomes 30, which puts hard edges
                // at the bright end.
                b[(size_t(y) * width + x) * channels + c] = uint8_t((ramp + (vossik::Random15() & 31)) & 0xFF);
            }
    return b;
}

// Truevision TGA writer for hand-made cases.
struct TgaSpec {
    // The defaults describe an uncompressed 24-bit true-colour image with its top row first.
    uint8_t idLength = 0, colorMapType = 0, imageType = 2;
    uint16_t mapFirst = 0, mapLength = 0;
    uint8_t mapEntrySize = 0;
    uint16_t width = 0, height = 0;
    uint8_t depth = 24, descriptor = 0x20;
};

inline Bytes TgaHeader(const TgaSpec& s)
{
    // Bytes 8 to 11, the image origin, stay zero. Multi-byte fields are little-endian.
    Bytes h(18, 0);
    h[0] = s.idLength;
    h[1] = s.colorMapType;
    h[2] = s.imageType;
    vossik::StoreLE16(&h[3], s.mapFirst);
    vossik::StoreLE16(&h[5], s.mapLength);
    h[7] = s.mapEntrySize;
    vossik::StoreLE16(&h[12], s.width);
    vossik::StoreLE16(&h[14], s.height);
    h[16] = s.depth;
    h[17] = s.descriptor;
    return h;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace imgtest

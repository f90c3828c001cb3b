#pragma once
// Fixture files for the codec tests: written into the build folder under a per-process
// name, made by sox or flac, and read back.
#include "WavCodecHelpers.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace codectest {

inline std::string path(const std::string& name)
{
    return std::string(VOSSIK_BINARY_DIR) + "/sono_codec_" + std::to_string(getpid()) + "_" + name;
}

inline bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

inline void writeFile(const std::string& p, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Removes the files it was given when the test ends.
struct Scratch {
    std::vector<std::string> files;
    std::string operator()(const std::string& name)
    {
        files.push_back(path(name));
        return files.back();
    }
    ~Scratch()
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
    }
};

} // namespace codectest

#pragma once
// A scratch file per fuzzing process, and a way to cut the input into texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

// In memory (/dev/shm) where the machine has it: every input writes the file anew, and on disk
// that writing cost more than the code under test. Removed, with a rewrite's temporary, when the
// process ends, so campaigns leave no files in memory behind.
struct FuzzScratchFile {
    std::string path;
    explicit FuzzScratchFile(const char* tag)
    {
        const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/vossik_fuzz_" + tag + "_" + std::to_string(::getpid()) + ".ini";
    }
    ~FuzzScratchFile()
    {
        std::remove(path.c_str());
        std::remove((path + ".tmp~").c_str());
    }
};

inline void FuzzWriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// Takes a text of up to `most` bytes, ended by a 0 byte or the input's end; null when the
// input is used up.
inline const char* FuzzTakeText(const uint8_t*& data, size_t& size, std::string& out, size_t most)
{
    if (size == 0)
        return nullptr;
    out.clear();
    while (size > 0 && out.size() < most) {
        const char c = char(*data++);
        --size;
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out.c_str();
}

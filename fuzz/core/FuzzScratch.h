#pragma once
// A scratch file per fuzzing process, and a way to cut the input into texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

inline std::string FuzzScratchPath(const char* tag)
{
    return "/tmp/vossik_fuzz_" + std::string(tag) + "_" + std::to_string(::getpid()) + ".ini";
}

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

#pragma once
#include <cstdint>
#include <cstdio>
#include "audio/api/SonoResult.h"
#include "audio/api/SonoFlags.h"

namespace SONO {

class Output;

// State of the WAV file writers: one block of the mix format and the open file.
struct WavWriterState {
    static constexpr uint32_t kHeaderBytes = 68;
    // Data bytes past which the header's 32-bit sizes would wrap: appending stops there.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 60u;

    Result init(int rate, int channels, int format, uint32_t blockLength, const char* fileName);
    Result open();
    // Appends mixed bytes. 8-bit data is made unsigned (as a WAV file holds it) in place: the
    // caller's block is spent.
    Result append(uint8_t* bytes, uint32_t length);
    Result finish(); // header with the final size, file closed; safe to call twice
    void close();
    static void header(uint8_t out[kHeaderBytes], int rate, int channels, int format, uint64_t dataBytes);

    int rate = 48000, channels = 2, format = FORMAT_PCM16, bits = 16;
    uint32_t blockLength = 0;
    uint8_t* block = nullptr;
    uint32_t blockBytes = 0;
    char fileName[256] = {};
    FILE* file = nullptr;
    uint64_t dataBytes = 0;
};

} // namespace SONO

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

// Compressed data (compressed stored files and loose ".qzm" files): 5 bytes of LZMA
// properties, the uncompressed size as uint64 little-endian (high 32 bits 0), the stream.
inline constexpr size_t kLzmaHeaderSize = 13;

enum LZMARESULT : int {
    LZMA_RESULT_OK = 0,
    LZMA_RESULT_READ_ERROR = 1,
    LZMA_RESULT_PROPERTIES_ERROR = 2,
    LZMA_RESULT_DECODER_ERROR = 3,
    LZMA_RESULT_NOT_FOUND = 4, // never reported as an error
};

const char* LzmaResultText(int code);

// Decodes a stored file (5 property bytes, the 64-bit little-endian unpacked size, the stream)
// into 'out': the data then two zero bytes, so it reads as C text; an empty file gives the two
// zeros alone. Shorter than 13 bytes or a size of 4 GiB or more: 2. Properties or stream that do
// not decode, output shorter than the header's size, a size above 'maxSize' or a buffer that
// cannot be had: 3.
int DecompressStoredFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, uint64_t& outSize,
                         uint64_t maxSize = UINT32_MAX);

// Reads a loose compressed file whole and decodes it: 4 when it cannot be opened, 2 also for
// a size of 0. 'time' receives its last-write time (0 when unknown).
int DecompressLooseFile(const std::string& path, std::vector<uint8_t>& out, uint64_t& outSize, int64_t& time);

} // namespace vossik

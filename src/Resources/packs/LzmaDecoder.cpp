// LZMA-compressed data (compressed stored files and loose ".qzm" files) decoded through the LZMA
// SDK, with its results as texts.
#include "Resources/packs/LzmaDecoder.h"

#include "platform/ByteOrder.h"

#include <lzma/LzmaDec.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/stat.h>

namespace vossik {

namespace {

// The decoder's memory comes from the C heap.
void* LzmaAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void LzmaFree(void*, void* address) { std::free(address); }
ISzAlloc g_lzmaAlloc = {&LzmaAlloc, &LzmaFree};

} // namespace

// A readable text for a decode result code, for the logs.
const char* LzmaResultText(int code)
{
    // LZMA_RESULT_NOT_FOUND has no case of its own, so 4 reads as "unknown error".
    switch (code) {
    case LZMA_RESULT_OK: return "no error";
    case LZMA_RESULT_READ_ERROR: return "read error";
    case LZMA_RESULT_PROPERTIES_ERROR: return "set decoder properties error";
    case LZMA_RESULT_DECODER_ERROR: return "decoder error";
    default: return "unknown error";
    }
}

int DecompressStoredFile(const uint8_t* data, size_t size, std::vector<uint8_t>& out, uint64_t& outSize,
                         uint64_t maxSize)
{
    out.clear();
    outSize = 0;
    if (!data || size < kLzmaHeaderSize)
        return LZMA_RESULT_PROPERTIES_ERROR;
    // The size field fills bytes 5 to 12, right after the properties; the stream starts at byte
    // 13.
    const uint64_t expected = LoadLE64(data + 5);
    if ((expected >> 32) != 0)
        return LZMA_RESULT_PROPERTIES_ERROR;
    // Checked before the buffer is allocated, so an oversized header value costs no memory.
    if (expected > maxSize)
        return LZMA_RESULT_DECODER_ERROR;
    // No stream is decoded for an empty file, but its five property bytes must still be valid;
    // bytes after the header are ignored.
    if (expected == 0) {
        CLzmaProps props;
        if (LzmaProps_Decode(&props, data, LZMA_PROPS_SIZE) != SZ_OK)
            return LZMA_RESULT_DECODER_ERROR;
        out.assign(2, 0);
        return LZMA_RESULT_OK;
    }
    // Decoding goes into a local buffer, so a failure leaves 'out' empty rather than half filled.
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(size_t(expected) + 2, 0);
    } catch (const std::bad_alloc&) {
        return LZMA_RESULT_DECODER_ERROR;
    }
    // Passed in as the room for output and returned as the bytes written. The two extra zeros are
    // left out: for 10 expected bytes the buffer has 12, and bytes 10 and 11 stay zero.
    SizeT destLen = SizeT(expected);
    SizeT srcLen = SizeT(size - kLzmaHeaderSize);
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes r = LzmaDecode(buffer.data(), &destLen, data + kLzmaHeaderSize, &srcLen, data, LZMA_PROPS_SIZE,
                              LZMA_FINISH_ANY, &status, &g_lzmaAlloc);
    // A stream that ends early would leave the tail of the buffer unwritten.
    if (r != SZ_OK || destLen != SizeT(expected))
        return LZMA_RESULT_DECODER_ERROR;
    out.swap(buffer);
    outSize = expected;
    return LZMA_RESULT_OK;
}

int DecompressLooseFile(const std::string& path, std::vector<uint8_t>& out, uint64_t& outSize, int64_t& time)
{
    out.clear();
    outSize = 0;
    time = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return LZMA_RESULT_NOT_FOUND;
    struct stat st;
    std::vector<uint8_t> bytes;
    if (::fstat(::fileno(f), &st) == 0) {
        time = int64_t(st.st_mtime);
        if (st.st_size > 0)
            bytes.resize(size_t(st.st_size));
    }
    // An empty file, or one whose fstat failed, skips the read and ends as a properties error
    // below, not a read error.
    const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size())
        return LZMA_RESULT_READ_ERROR;
    // DecompressStoredFile accepts a size of 0, so loose files must be refused here; the length
    // test keeps the 8-byte load inside the data.
    if (bytes.size() >= kLzmaHeaderSize && LoadLE64(bytes.data() + 5) == 0)
        return LZMA_RESULT_PROPERTIES_ERROR;
    return DecompressStoredFile(bytes.data(), bytes.size(), out, outSize);
}

} // namespace vossik

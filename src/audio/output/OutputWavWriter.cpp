// The WAV file writers' state: the header for the mix format, the file and the blocks appended to
// it.
#include "audio/output/OutputWavWriter.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/dsp/FormatConverter.h"
#include "platform/ByteOrder.h"

#include <cstring>

namespace SONO {

// Keeps the mix's format and the file's name, and allocates the one block (length frames) that a
// polled mixer writes into or a non-real-time update mixes into. The file is opened later.
Result WavWriterState::init(int r, int ch, int f, uint32_t length, const char* name)
{
    int bytes = formatBytes(f);
    if (!bytes || ch <= 0)
        return ERR_FORMAT;
    const char* n = name ? name : "sonooutput.wav";
    if (std::strlen(n) >= sizeof fileName)
        return ERR_INVALID_PARAM;
    std::strcpy(fileName, n);
    rate = r;
    channels = ch;
    format = f;
    bits = bytes * 8;
    blockLength = length;
    uint64_t total = uint64_t(length) * uint64_t(ch) * uint64_t(bytes);
    if (total > 0x7FFFFFFFu)
        return ERR_MEMORY;
    blockBytes = uint32_t(total);
    block = static_cast<uint8_t*>(SONO_CALLOC(total ? total : 1));
    return block ? RESULT_OK : ERR_MEMORY;
}

// The 68-byte header, little-endian throughout:
// 0 "RIFF", 4 the RIFF size (data plus 60 header bytes after it), 8 "WAVE", 12 "fmt ", 16 the format
// chunk's size (40), 20 the format tag (1 PCM, 3 float, 0xFFFE extensible), 22 channels, 24 rate,
// 28 bytes per second, 32 bytes per frame, 34 bits per sample; for the extensible form 36 the
// extra size (22), 38 valid bits, 40 the channel mask (left 0), 44 the sub-format GUID; then
// 60 "data" and 64 the data size. The format chunk is always 40 bytes so the data starts at 68.
void WavWriterState::header(uint8_t out[kHeaderBytes], int rate, int channels, int format, uint64_t dataBytes)
{
    int bits = formatBytes(format) * 8;
    uint16_t tag = (format == FORMAT_PCMFLOAT && channels > 2) ? 0xFFFE : (format == FORMAT_PCMFLOAT ? 3 : 1);
    uint32_t size = uint32_t(dataBytes);
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, "RIFF", 4);
    vossik::StoreLE32(out + 4, size + 60u);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    vossik::StoreLE32(out + 16, 40);
    vossik::StoreLE16(out + 20, tag);
    vossik::StoreLE16(out + 22, uint16_t(channels));
    vossik::StoreLE32(out + 24, uint32_t(rate));
    vossik::StoreLE32(out + 28, uint32_t(channels * bits / 8) * uint32_t(rate));
    vossik::StoreLE16(out + 32, uint16_t(channels * bits / 8));
    vossik::StoreLE16(out + 34, uint16_t(bits));
    if (tag == 0xFFFE) {
        static const uint8_t kFloatGuid[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        vossik::StoreLE16(out + 36, 22);
        vossik::StoreLE16(out + 38, uint16_t(bits));
        std::memcpy(out + 44, kFloatGuid, 16);
    }
    std::memcpy(out + 60, "data", 4);
    vossik::StoreLE32(out + 64, size);
}

// Opens the file and writes a header with a data size of 0, rewritten by finish.
Result WavWriterState::open()
{
    if (file)
        return RESULT_OK;
    file = std::fopen(fileName, "wb");
    if (!file)
        return ERR_FILE_NOTFOUND;
    dataBytes = 0;
    uint8_t h[kHeaderBytes];
    header(h, rate, channels, format, 0);
    std::fwrite(h, 1, kHeaderBytes, file);
    return RESULT_OK;
}

Result WavWriterState::append(uint8_t* bytes, uint32_t length)
{
    if (!file)
        return RESULT_OK;
    if (format == FORMAT_PCM8) // WAV keeps 8-bit samples unsigned
        for (uint32_t i = 0; i < length; ++i)
            bytes[i] = uint8_t(bytes[i] + 128u);
    // Past 4 GiB the header could not describe the file: stop before its sizes wrap.
    uint32_t frameBytes = uint32_t(channels) * uint32_t(bits / 8);
    uint64_t room = kMaxDataBytes - dataBytes;
    room -= room % frameBytes;
    if (length > room)
        length = uint32_t(room);
    dataBytes += std::fwrite(bytes, 1, length, file);
    return RESULT_OK;
}

Result WavWriterState::finish()
{
    if (!file)
        return RESULT_OK;
    uint8_t h[kHeaderBytes];
    header(h, rate, channels, format, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h, 1, kHeaderBytes, file);
    std::fclose(file);
    file = nullptr;
    return RESULT_OK;
}

void WavWriterState::close()
{
    finish();
    if (block)
        SONO_FREE(block);
    block = nullptr;
}

} // namespace SONO

// Truevision TGA decoder over a block in memory. Every step sets the last-error code (0 on
// success); the owner tests it and closes the reader.
#include "render/formats/TgaReader.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vossik {

namespace {
// The fixed header before the image id, the colour map and the pixels.
constexpr uint32_t kHeaderBytes = 18;
} // namespace

// The buffers come from malloc (the reader's callers free them with FreeBuffers).
void TGAIMAGEREQUEST::FreeBuffers()
{
    std::free(imageId);
    std::free(colorMap);
    std::free(pixels);
    imageId = colorMap = pixels = nullptr;
}

// A reader over a block the caller keeps alive; null when memory is short.
TGAREADER* TGAREADER::OpenMemory(const uint8_t* data, uint32_t size)
{
    return new (std::nothrow) TGAREADER(data, size);
}

// Deletes a reader made by OpenMemory.
void TGAREADER::Close(TGAREADER* reader) { delete reader; }

// Texts of the error codes in code order; an unknown code reads as the general error.
const char* TGAREADER::ErrorText(int code)
{
    static const char* const texts[] = {"Success",     "Error",        "Out of memory",     "Failed to open file",
                                        "Seek failed", "Read failed", "Write failed",      "Unknown sub-format"};
    if (code < 0 || code >= int(sizeof texts / sizeof texts[0]))
        code = kError;
    return texts[code];
}

// fread-like: whole items only, as many as the block still holds; the offset moves past them.
size_t TGAREADER::Read(void* out, size_t itemSize, size_t count)
{
    if (itemSize == 0 || m_offset < 0 || uint32_t(m_offset) >= m_size)
        return 0;
    const size_t remaining = m_size - uint32_t(m_offset);
    const size_t items = std::min(count, remaining / itemSize);
    std::memcpy(out, m_data + m_offset, items * itemSize);
    m_offset += int32_t(items * itemSize);
    return items;
}

// The next byte, or -1 at the end of the block.
int TGAREADER::ReadByte()
{
    if (m_offset < 0 || uint32_t(m_offset) >= m_size)
        return -1;
    return m_data[m_offset++];
}

// Moves the read position to an absolute offset inside the block.
bool TGAREADER::Seek(int64_t position, Origin origin)
{
    // A block only knows absolute positions.
    if (origin != kFromStart || position < 0 || position > int64_t(m_size)) {
        lastError = kSeekFailed;
        return false;
    }
    m_offset = int32_t(position);
    return true;
}

// Swaps the first and third byte of each pixel (BGR to RGB and back).
void TGAREADER::SwapRedBlue(uint8_t* buffer, uint32_t pixels, uint32_t pixelBytes)
{
    for (uint32_t i = 0; i < pixels; ++i, buffer += pixelBytes) {
        const uint8_t t = buffer[0];
        buffer[0] = buffer[2];
        buffer[2] = t;
    }
}

// Header bytes: 0 id length, 1 colour map type, 2 image type, 3-4 first map entry, 5-6 map length,
// 7 map entry bits, 8-11 origin, 12-15 width and height, 16 bits per pixel, 17 descriptor (low
// nibble alpha bits, bit 4 right-to-left, bit 5 top-to-bottom). All little-endian.
void TGAREADER::ReadHeader()
{
    if (!Seek(0, kFromStart) || m_offset != 0) {
        lastError = kSeekFailed;
        return;
    }
    uint8_t h[kHeaderBytes];
    if (Read(h, kHeaderBytes, 1) != 1) {
        lastError = kReadFailed;
        return;
    }
    // The fields of the header, in file order.
    idLength = h[0];
    colorMapType = h[1];
    imageType = h[2];
    colorMapFirst = LoadLE16(h + 3);
    colorMapLength = LoadLE16(h + 5);
    colorMapEntrySize = h[7];
    xOrigin = LoadLE16(h + 8);
    yOrigin = LoadLE16(h + 10);
    width = LoadLE16(h + 12);
    height = LoadLE16(h + 14);
    pixelDepth = h[16];
    alphaBits = h[17] & 0x0F;
    rightToLeft = (h[17] >> 4) & 1;
    topToBottom = (h[17] >> 5) & 1;

    // Mapped images must use 8-bit indices; other depths are the ones the format defines.
    const bool depthKnown =
        pixelDepth == 8 || pixelDepth == 15 || pixelDepth == 16 || pixelDepth == 24 || pixelDepth == 32;
    if ((colorMapType != 0 && pixelDepth != 8) || !depthKnown) {
        lastError = kUnknownFormat;
        return;
    }
    lastError = kSuccess;
}

// The image id follows the header: idLength bytes, copied out.
void TGAREADER::ReadImageId(TGAIMAGEREQUEST& request)
{
    request.imageId = static_cast<uint8_t*>(std::malloc(idLength));
    if (!request.imageId) {
        lastError = kOutOfMemory;
        return;
    }
    if (!Seek(kHeaderBytes, kFromStart))
        return;
    if (Read(request.imageId, idLength, 1) != 1) {
        std::free(request.imageId);
        request.imageId = nullptr;
        lastError = kReadFailed;
        return;
    }
    lastError = kSuccess;
}

// The colour map follows the header and the image id; 1 on success, 0 on any failure.
int TGAREADER::ReadColorMap(uint8_t*& map, int options)
{
    const uint32_t bytes = ColorMapBytes();
    if (bytes == 0)
        return 0;
    map = static_cast<uint8_t*>(std::malloc(bytes));
    if (!map) {
        lastError = kOutOfMemory;
        return 0;
    }
    if (!Seek(kHeaderBytes + idLength, kFromStart) || Read(map, bytes, 1) != 1) {
        std::free(map);
        map = nullptr;
        lastError = kReadFailed;
        return 0;
    }
    const uint32_t entryBytes = BytesOf(colorMapEntrySize);
    if ((options & kRgbOrder) && entryBytes >= 3)
        SwapRedBlue(map, colorMapLength, entryBytes);
    lastError = kSuccess;
    return 1;
}

// One row of run-length data: a packet byte below 128 is a raw run of b + 1 pixels, from 128 up a
// repeated pixel b - 127 times. Packets may not run past the row.
bool TGAREADER::DecodeRleRow(uint8_t* row)
{
    // Pixels are whole bytes: 1 to 4 of them.
    const uint32_t pixelBytes = BytesOf(pixelDepth);
    uint8_t value[4];
    uint32_t x = 0;
    while (x < width) {
        const int b = ReadByte();
        if (b < 0)
            return false;
        // A packet still pending at the row's end is dropped.
        const uint32_t count = std::min<uint32_t>(b < 128 ? uint32_t(b) + 1 : uint32_t(b) - 127, width - x);
        // A repeat packet gives one pixel value count times; a raw packet gives count pixels as they are.
        if (b >= 128) {
            if (Read(value, pixelBytes, 1) != 1)
                return false;
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(row + (x + i) * pixelBytes, value, pixelBytes);
        } else if (Read(row + x * pixelBytes, pixelBytes, count) != count) {
            return false;
        }
        x += count;
    }
    return true;
}

// Reads count rows starting at row first into buffer (rows of RowBytes), decoding run-length types
// 9-11 into their raw types 1-3 as it goes; answers the rows read.
int TGAREADER::ReadScanlines(uint8_t* buffer, int first, int count, int options)
{
    const uint32_t rowBytes = RowBytes();
    const int64_t start = int64_t(kHeaderBytes) + idLength + ColorMapBytes() + int64_t(first) * rowBytes;
    if (m_offset != start && !Seek(start, kFromStart))
        return 0;
    int rows = 0;
    // Run-length rows are decoded one by one; the type then reads as its raw form.
    if (imageType >= 9 && imageType <= 11) {
        while (rows < count && DecodeRleRow(buffer + size_t(first + rows) * rowBytes))
            ++rows;
        imageType = uint8_t(imageType - 8);
    } else {
        rows = int(Read(buffer + size_t(first) * rowBytes, rowBytes, size_t(count)));
    }
    if (rows < count) {
        lastError = kReadFailed;
        return rows;
    }
    const uint32_t pixelBytes = BytesOf(pixelDepth);
    if ((options & kRgbOrder) && pixelBytes >= 3)
        SwapRedBlue(buffer + size_t(first) * rowBytes, uint32_t(count) * width, pixelBytes);
    lastError = kSuccess;
    return count;
}

// The pixel rows must be able to come out of what is left of the block: raw rows byte for
// byte, run-length rows at least one packet per 128 pixels. Checked before allocating, so a
// tiny file cannot ask for gigabytes.
bool TGAREADER::PixelsFitTheBlock() const
{
    const uint64_t start = uint64_t(kHeaderBytes) + idLength + ColorMapBytes();
    const uint64_t left = start < m_size ? m_size - start : 0;
    const uint64_t pixelBytes = BytesOf(pixelDepth);
    if (imageType >= 9 && imageType <= 11)
        return uint64_t(height) * ((width + 127) / 128) * (1 + pixelBytes) <= left;
    return uint64_t(height) * RowBytes() <= left;
}

// Reads the header, then what the request asks for: the image id, the colour map and the pixels.
// Each failure clears the request's flag for the part that failed and leaves its buffer null.
int TGAREADER::ReadImage(TGAIMAGEREQUEST& request)
{
    ReadHeader();
    if (lastError != kSuccess)
        return 0;
    if ((request.flags & kReadImageId) && idLength != 0) {
        ReadImageId(request);
        if (lastError != kSuccess)
            return 0;
    } else {
        request.flags &= ~kReadImageId;
    }
    if (request.flags & kReadImageData) {
        const bool mapped = imageType == 1 || imageType == 9;
        if (mapped && (colorMapType != 1 || ColorMapBytes() == 0)) {
            // Indices without a map to look them up in.
            lastError = kUnknownFormat;
            request.flags &= ~kReadImageData;
            return 0;
        }
        if (colorMapType == 1) {
            if (ReadColorMap(request.colorMap, request.flags) == 1) {
                request.flags |= kColorMapRead;
            } else {
                request.flags &= ~kColorMapRead;
                if (lastError == kSuccess)
                    lastError = kReadFailed;
                return 0;
            }
        }
        if (!PixelsFitTheBlock()) {
            lastError = kReadFailed;
            request.flags &= ~kReadImageData;
            return 0;
        }
        const size_t bytes = size_t(height) * RowBytes();
        request.pixels = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
        if (!request.pixels) {
            lastError = kOutOfMemory;
            request.flags &= ~kReadImageData;
            return 0;
        }
        if (ReadScanlines(request.pixels, 0, height, request.flags) < height) {
            std::free(request.pixels);
            request.pixels = nullptr;
            request.flags &= ~kReadImageData;
            return 0;
        }
    }
    lastError = kSuccess;
    return 0;
}

} // namespace vossik

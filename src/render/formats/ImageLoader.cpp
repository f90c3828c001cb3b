// One image in main memory: a 2D picture, a cube map (six faces one after the other) or a volume
// (slices one after the other). Colour bytes are always blue, green, red, alpha.
#include "render/formats/ImageLoader.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "core/base/ErrorLog.h"
#include "render/formats/TgaReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace vossik {

// The slot makes plain image loaders; a test or tool may install its own maker instead.
RENDERPLUGINSLOTS::RENDERPLUGINSLOTS() : IMAGELOADER([]() -> class IMAGELOADER* { return new class IMAGELOADER(); })
{
}

RENDERPLUGINSLOTS RENDERPLUGINS;

namespace {
constexpr uint32_t kCubeFaces = 6;

bool ContainsNoCase(const char* text, const char* part)
{
    std::string t(text);
    for (char& c : t)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return t.find(part) != std::string::npos;
}

// Images from the plug-in slot are deleted through this, so the slot's maker and the deleter pair up.
struct ImageDeleter {
    void operator()(IMAGELOADER* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<IMAGELOADER, ImageDeleter>;
} // namespace

IMAGELOADER::~IMAGELOADER()
{
    delete[] m_data;
    delete[] m_spare;
    delete[] m_palette;
}

// ---- formats and sizes ----

// Format codes index these tables: 0 none, 1 and 2 palette of 16 or 256, 3 grey, 4 grey with alpha,
// 5 three-byte colour, 6 four-byte colour, 7 and 8 the block-compressed formats.
const char* IMAGELOADER::FormatName(uint32_t format)
{
    static const char* const names[] = {"NONE", "PAL4", "PAL8", "L8", "A8L8", "RGB", "ARGB", "DXT1", "DXT5"};
    return format < sizeof names / sizeof names[0] ? names[format] : "NONE";
}

uint32_t IMAGELOADER::BitsPerPixelOf(uint32_t format)
{
    // The compressed formats' bits are nominal (DXT1 is 4 bits a texel); their sizes come from blocks.
    static const uint32_t bits[] = {0, 4, 8, 8, 16, 24, 32, 24, 32};
    return format < sizeof bits / sizeof bits[0] ? bits[format] : 0;
}

uint32_t IMAGELOADER::BytesPerPixelOf(uint32_t format) { return BitsPerPixelOf(format) / 8; }

// A 4-bit row ends on a whole byte so that every pixel of an odd-width row lies inside it.
uint32_t IMAGELOADER::PitchOf(uint32_t format, uint32_t width)
{
    return uint32_t((uint64_t(BitsPerPixelOf(format)) * width + (format == IMAGEFORMAT_PAL4 ? 7 : 0)) / 8);
}

// Bytes of a width x height x depth image; 4 x 4 blocks of 8 or 16 bytes for the compressed
// formats. Sizes past 32 bits saturate, which the allocator then refuses.
uint32_t IMAGELOADER::GetBufferSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth)
{
    const uint64_t d = depth < 1 ? 1 : depth;
    uint64_t size;
    if (format == IMAGEFORMAT_DXT1 || format == IMAGEFORMAT_DXT5)
        size = uint64_t((width + 3) / 4) * ((height + 3) / 4) * (format == IMAGEFORMAT_DXT1 ? 8 : 16) * d;
    else if (format == IMAGEFORMAT_PAL4)
        size = uint64_t(PitchOf(format, width)) * height * d;
    else
        size = uint64_t(BitsPerPixelOf(format)) * d * width * height / 8;
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

uint32_t IMAGELOADER::PlaneCount() const
{
    if (m_layout == IMAGELAYOUT_CUBEMAP)
        return kCubeFaces;
    if (m_layout == IMAGELAYOUT_VOLUME)
        return m_depth;
    return 1;
}

uint32_t IMAGELOADER::GetDataSize() const
{
    if (!m_data)
        return 0;
    return uint32_t(uint64_t(GetBufferSize(m_format, m_width, m_height, 1)) * PlaneCount());
}

void IMAGELOADER::SetFormat(uint32_t format)
{
    m_format = format;
    m_bitsPerPixel = BitsPerPixelOf(format);
    m_bytesPerPixel = int32_t(BytesPerPixelOf(format));
    m_pitch = int32_t(PitchOf(format, m_width));
}

// Sets up an empty image of the format and sides. A spare buffer kept by an earlier clear is reused
// when it is big enough and not more than twice too big, so a loader reading many images of one
// size does not allocate each time. Fails (and clears) when the size does not fit 32 bits or the
// memory cannot be had.
bool IMAGELOADER::Allocate(uint32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t layout,
                           uint32_t planes)
{
    ClearKeepingBuffer();
    m_paletteTransparency = false;
    m_width = width;
    m_height = height;
    m_depth = depth;
    m_fileType = IMAGEFILE_NONE;
    m_layout = layout;
    SetFormat(format);
    const uint64_t bytes = uint64_t(GetBufferSize(format, width, height, 1)) * planes;
    if (bytes >= UINT32_MAX) {
        Clear();
        return false;
    }
    const size_t wanted = bytes ? size_t(bytes) : 1;
    if (m_spare && m_spareBytes >= wanted && wanted >= m_spareBytes / 2) {
        AdoptData(m_spare, m_spareBytes);
        m_spare = nullptr;
        m_spareBytes = 0;
        return true;
    }
    delete[] m_spare;
    m_spare = nullptr;
    m_spareBytes = 0;
    AdoptData(new (std::nothrow) uint8_t[wanted], wanted);
    if (!m_data) {
        Clear();
        return false;
    }
    return true;
}

// Takes ownership of data; the old buffer is freed unless it is the same one.
void IMAGELOADER::AdoptData(uint8_t* data, size_t size)
{
    if (data != m_data)
        delete[] m_data;
    m_data = data;
    m_dataBytes = data ? size : 0;
}

bool IMAGELOADER::Create2D(uint32_t format, uint32_t width, uint32_t height)
{
    return Allocate(format, width, height, 1, IMAGELAYOUT_2D, 1);
}

bool IMAGELOADER::Create3D(uint32_t format, uint32_t depth, uint32_t width, uint32_t height)
{
    return Allocate(format, width, height, depth, IMAGELAYOUT_VOLUME, depth < 1 ? 1 : depth);
}

bool IMAGELOADER::CreateCubemap(uint32_t format, uint32_t size)
{
    return Allocate(format, size, size, 1, IMAGELAYOUT_CUBEMAP, kCubeFaces);
}

// Drops the image and the spare buffer too.
void IMAGELOADER::Clear()
{
    ClearKeepingBuffer();
    delete[] m_spare;
    m_spare = nullptr;
    m_spareBytes = 0;
}

// Keeps the larger of its buffer and the spare.
void IMAGELOADER::ClearKeepingBuffer()
{
    if (m_data && m_dataBytes > m_spareBytes) {
        delete[] m_spare;
        m_spare = m_data;
        m_spareBytes = m_dataBytes;
    } else {
        delete[] m_data;
    }
    m_data = nullptr;
    m_dataBytes = 0;
    m_width = m_height = m_depth = 0;
    delete[] m_palette;
    m_palette = nullptr;
    m_paletteTransparency = false;
    m_fileType = IMAGEFILE_NONE;
    m_format = IMAGEFORMAT_NONE;
    m_bitsPerPixel = 0;
    m_bytesPerPixel = 0;
    m_layout = IMAGELAYOUT_EMPTY;
}

// Every palette holds all 256 entries, so no index can look past it; entries the file does
// not give are opaque black.
bool IMAGELOADER::AllocatePalette()
{
    delete[] m_palette;
    m_palette = new (std::nothrow) uint8_t[kPaletteEntries * 4];
    if (!m_palette)
        return false;
    for (uint32_t i = 0; i < kPaletteEntries; ++i) {
        m_palette[i * 4 + 0] = m_palette[i * 4 + 1] = m_palette[i * 4 + 2] = 0;
        m_palette[i * 4 + 3] = 255;
    }
    return true;
}

void IMAGELOADER::CopyPaletteFrom(const IMAGELOADER& other)
{
    if (!other.m_palette || !AllocatePalette())
        return;
    std::memcpy(m_palette, other.m_palette, kPaletteEntries * 4);
    m_paletteTransparency = other.m_paletteTransparency;
}

// Sides of 0 or above kMaxSide are refused before any allocation; the error names the caller.
bool IMAGELOADER::FitsLimits(const char* operation, uint32_t width, uint32_t height) const
{
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        ERRORLOG::LogError("%s> Image too large: %u x %u", operation, width, height);
        return false;
    }
    return true;
}

// ---- loading ----

// Reads a JPEG, PNG or TGA file through the file loader, picking the decoder by the name's
// extension. Every failure is logged with the path and leaves the image empty.
bool IMAGELOADER::Load(const char* path)
{
    static const char* const kOp = "IMAGELOADER::Load";
    ClearKeepingBuffer();
    // The file loader treats a missing file as fatal; an image may be optional.
    if (!DataFileExists(path)) {
        ERRORLOG::LogError("%s> Cannot load: %s", kOp, path);
        return false;
    }
    std::unique_ptr<FILELOADER> file(RESOURCEPLUGINS.FILELOADER());
    if (!file->Open(path)) {
        ERRORLOG::LogError("%s> Cannot load: %s", kOp, path);
        return false;
    }
    m_fileSize = uint32_t(std::max(file->GetSize(), 0));
    const uint8_t* buffer = file->GetFileInBuffer();

    int type = IMAGEFILE_NONE;
    if (ContainsNoCase(path, ".jpg"))
        type = IMAGEFILE_JPEG;
    else if (ContainsNoCase(path, ".png"))
        type = IMAGEFILE_PNG;
    else if (ContainsNoCase(path, ".tga"))
        type = IMAGEFILE_TGA;
    if (type == IMAGEFILE_NONE) {
        ERRORLOG::LogError("%s> Unsupported file format: %s", kOp, path);
        ERRORLOG::LogError("%s> Cannot load: %s", kOp, path);
        return false;
    }
    const bool ok = LoadFromMemory(type, buffer, buffer ? m_fileSize : 0);
    if (!ok)
        ERRORLOG::LogError("%s> Cannot load: %s", kOp, path);
    return ok;
}

// Decodes a file already in memory; the image becomes a 2D picture on success.
bool IMAGELOADER::LoadFromMemory(int type, const uint8_t* data, uint32_t size)
{
    static const char* const kOp = "IMAGELOADER::LoadFromMemory";
    ClearKeepingBuffer();
    bool ok = false;
    switch (type) {
    case IMAGEFILE_JPEG:
        ok = LoadJPG(data, size);
        break;
    case IMAGEFILE_PNG:
        ok = LoadPNG(data, size);
        break;
    case IMAGEFILE_TGA:
        ok = LoadTGA(data, size);
        break;
    default:
        ERRORLOG::LogError("%s> Unsupported file format: %d", kOp, type);
        break;
    }
    if (!ok) {
        Clear();
        ERRORLOG::LogError("%s> Cannot load: (from memory)", kOp);
        return false;
    }
    m_fileType = type;
    m_layout = IMAGELAYOUT_2D;
    return true;
}

// Steps:
//   1. the header alone, the size checked against the limits;
//   2. the image data;
//   3. the format by pixel depth and image type (colour, colour with alpha, palette, grey);
//   4. the rows copied top down and left to right, whatever the file's order; a palette's
//      entries into the image's palette (opaque without alpha).
bool IMAGELOADER::LoadTGA(const uint8_t* data, uint32_t size)
{
    static const char* const kOp = "IMAGELOADER::LoadTGA";
    TGAREADER* reader = data ? TGAREADER::OpenMemory(data, size) : nullptr;
    if (!reader) {
        ERRORLOG::LogError("%s> Could not open TGA image", kOp);
        return false;
    }
    std::unique_ptr<TGAREADER, void (*)(TGAREADER*)> closer(reader, TGAREADER::Close);
    // The header alone first, so that the size is checked before anything is allocated.
    reader->ReadHeader();
    if (reader->lastError != TGAREADER::kSuccess) {
        ERRORLOG::LogError("%s> Could not read TGA image", kOp);
        return false;
    }
    if (!FitsLimits(kOp, reader->width, reader->height))
        return false;

    TGAIMAGEREQUEST request;
    request.flags = TGAREADER::kReadImageData;
    reader->ReadImage(request);
    std::unique_ptr<TGAIMAGEREQUEST, void (*)(TGAIMAGEREQUEST*)> freer(&request,
                                                                      [](TGAIMAGEREQUEST* r) { r->FreeBuffers(); });
    if (reader->lastError != TGAREADER::kSuccess || !request.pixels) {
        ERRORLOG::LogError("%s> Could not read TGA image", kOp);
        return false;
    }

    // TGA image types: 1 palette, 2 true colour, 3 grey. Other depths and types are refused.
    const uint32_t depth = reader->pixelDepth, type = reader->imageType, entry = reader->colorMapEntrySize;
    uint32_t format = IMAGEFORMAT_NONE;
    if (depth == 24 && type == 2)
        format = IMAGEFORMAT_RGB;
    else if (depth == 32 && type == 2)
        format = IMAGEFORMAT_ARGB;
    else if (depth == 8 && type == 1 && (entry == 24 || entry == 32) && request.colorMap)
        format = IMAGEFORMAT_PAL8;
    else if (depth == 8 && type == 3)
        format = IMAGEFORMAT_L8;
    else if (depth == 16 && type == 3)
        format = IMAGEFORMAT_A8L8;
    if (format == IMAGEFORMAT_NONE) {
        ERRORLOG::LogError("%s> unsupported TGA bit format: %d %d %d", kOp, int(depth), int(type), int(entry));
        return false;
    }
    if (!Create2D(format, reader->width, reader->height))
        return false;

    // Rows are copied into top-down order, and mirrored when the file stores them right to left.
    const uint32_t pixelBytes = BytesPerPixelOf(format);
    const uint32_t rowBytes = uint32_t(m_pitch);
    for (uint32_t y = 0; y < m_height; ++y) {
        const uint32_t fileRow = reader->topToBottom ? y : m_height - 1 - y;
        const uint8_t* src = request.pixels + size_t(fileRow) * rowBytes;
        uint8_t* dst = m_data + size_t(y) * rowBytes;
        if (!reader->rightToLeft) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < m_width; ++x)
            std::memcpy(dst + size_t(x) * pixelBytes, src + size_t(m_width - 1 - x) * pixelBytes, pixelBytes);
    }

    if (format == IMAGEFORMAT_PAL8) {
        if (!AllocatePalette())
            return false;
        // Palette entries are BGR or BGRA like the pixels; entries past the file's count stay opaque black.
        const uint32_t entryBytes = entry / 8;
        const uint32_t count = std::min<uint32_t>(reader->colorMapLength, kPaletteEntries);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = request.colorMap + size_t(i) * entryBytes;
            uint8_t* p = m_palette + i * 4;
            p[0] = e[0];
            p[1] = e[1];
            p[2] = e[2];
            p[3] = entryBytes == 4 ? e[3] : 255;
        }
        m_paletteTransparency = true;
    }
    return true;
}

IMAGELOADER* IMAGELOADER::LoadTemporary(const char* path)
{
    ImagePtr image(RENDERPLUGINS.IMAGELOADER());
    if (!image || !image->Load(path))
        return nullptr;
    return image.release();
}

// A cube map from one strip of six square faces side by side (width = 6 x height, height a power
// of two); face f is column f of the strip.
bool IMAGELOADER::LoadCubemap(const char* path)
{
    static const char* const kOp = "IMAGELOADER::LoadCubemap";
    Clear();
    ImagePtr strip(LoadTemporary(path));
    if (!strip)
        return false;
    const uint32_t side = strip->m_height;
    if (strip->m_width != uint64_t(side) * kCubeFaces || !IsPowerOf2(side)) {
        ERRORLOG::LogError("%s> Image width must be 6 times height and height must be power of 2(%s)", kOp, path);
        return false;
    }
    if (!CreateCubemap(strip->m_format, side))
        return false;
    CopyPaletteFrom(*strip);
    const uint32_t faceRow = uint32_t(m_pitch);
    for (uint32_t f = 0; f < kCubeFaces; ++f) {
        uint8_t* face = GetCubemapFace(f);
        const size_t column = size_t(f) * side * m_bitsPerPixel / 8;
        for (uint32_t y = 0; y < side; ++y)
            std::memcpy(face + size_t(y) * faceRow, strip->m_data + size_t(y) * strip->m_pitch + column, faceRow);
    }
    return true;
}

bool IMAGELOADER::MatchTile(const char* operation, IMAGELOADER& tile) const
{
    if ((tile.m_width != m_width || tile.m_height != m_height) && !tile.Resize(m_width, m_height, 1)) {
        ERRORLOG::LogError("%s> Cannot resize the image to %u x %u", operation, m_width, m_height);
        return false;
    }
    if (tile.m_format != m_format && !tile.ConvertFormat(m_format)) {
        ERRORLOG::LogError("%s> Cannot convert the image to %s", operation, FormatName(m_format));
        return false;
    }
    return true;
}

// Loads an image file into one face of a cube map: square, with a power-of-two side. The first face
// loaded sets up the cube map; later ones are resized and converted to match it.
bool IMAGELOADER::LoadInCubemapFace(const char* path, uint32_t face)
{
    static const char* const kOp = "IMAGELOADER::LoadInCubemapFace";
    if (face >= kCubeFaces) {
        ERRORLOG::LogError("%s> face %u is outside 0-5 (%s)", kOp, face, path);
        return false;
    }
    ImagePtr tile(LoadTemporary(path));
    if (!tile)
        return false;
    if (tile->m_width != tile->m_height || !IsPowerOf2(tile->m_width)) {
        ERRORLOG::LogError("%s> Image width & height must be the same and power of 2 (%s)", kOp, path);
        return false;
    }
    if (m_layout != IMAGELAYOUT_CUBEMAP) {
        if (!CreateCubemap(tile->m_format, tile->m_width))
            return false;
        CopyPaletteFrom(*tile);
    }
    if (!MatchTile(kOp, *tile))
        return false;
    std::memcpy(GetCubemapFace(face), tile->m_data, size_t(m_pitch) * m_height);
    return true;
}

// Loads a sheet of slicesX x slicesY tiles as a volume, one tile per slice, row by row; the slice
// count and the tile sides must be powers of two.
bool IMAGELOADER::Load3D(const char* path, uint32_t slicesX, uint32_t slicesY)
{
    static const char* const kOp = "IMAGELOADER::Load3D";
    Clear();
    const uint64_t slices = uint64_t(slicesX) * slicesY;
    if (slices > UINT32_MAX || !IsPowerOf2(uint32_t(slices))) {
        ERRORLOG::LogError("%s> Image slicesX*slicesY must be power of 2(%s)", kOp, path);
        return false;
    }
    ImagePtr sheet(LoadTemporary(path));
    if (!sheet)
        return false;
    if (sheet->m_format == IMAGEFORMAT_PAL4) {
        ERRORLOG::LogError("%s> Cannot load an image with bit depth 4 as a 3D image", kOp);
        return false;
    }
    const uint32_t sliceWidth = sheet->m_width / slicesX, sliceHeight = sheet->m_height / slicesY;
    if (!IsPowerOf2(sliceWidth) || !IsPowerOf2(sliceHeight)) {
        ERRORLOG::LogError("%s> Image width/slicesX and height/slicesY must be power of 2(%s)", kOp, path);
        return false;
    }
    if (!Create3D(sheet->m_format, uint32_t(slices), sliceWidth, sliceHeight))
        return false;
    CopyPaletteFrom(*sheet);
    const size_t rowBytes = size_t(m_pitch);
    // Slice i is tile (i mod slicesX, i div slicesX), copied row by row.
    for (uint32_t i = 0; i < slices; ++i) {
        uint8_t* slice = GetSlice(i);
        const uint32_t column = i % slicesX, row = i / slicesX;
        for (uint32_t y = 0; y < sliceHeight; ++y) {
            const uint8_t* src = sheet->m_data + size_t(row * sliceHeight + y) * sheet->m_pitch + column * rowBytes;
            std::memcpy(slice + y * rowBytes, src, rowBytes);
        }
    }
    return true;
}

// Loads an image file into one slice of an allocated volume; the file's sides must be powers of
// two, and it is resized and converted to match.
bool IMAGELOADER::LoadInSlice(const char* path, uint32_t slice)
{
    static const char* const kOp = "IMAGELOADER::LoadInSlice";
    if (m_layout != IMAGELAYOUT_VOLUME || !m_data) {
        ERRORLOG::LogError("%s> Image must be allocated before calling this method (%s)", kOp, path);
        return false;
    }
    if (slice >= m_depth) {
        ERRORLOG::LogError("%s> slice is bigger than depth (%s)", kOp, path);
        return false;
    }
    ImagePtr tile(LoadTemporary(path));
    if (!tile)
        return false;
    if (!IsPowerOf2(tile->m_width) || !IsPowerOf2(tile->m_height)) {
        ERRORLOG::LogError("%s> Image width & height must be power of 2 (%s)", kOp, path);
        return false;
    }
    if (!MatchTile(kOp, *tile))
        return false;
    std::memcpy(GetSlice(slice), tile->m_data, GetBufferSize(m_format, m_width, m_height, 1));
    return true;
}

// Only 2D images can be saved, and only as JPEG, which this build cannot write: always false.
bool IMAGELOADER::Save(int type, const char* path)
{
    static const char* const kOp = "IMAGELOADER::Save";
    if (m_layout != IMAGELAYOUT_2D) {
        ERRORLOG::LogError("%s> Cannot be used in other than 2D images", kOp);
        return false;
    }
    if (type == IMAGEFILE_JPEG)
        return SaveJPG(path);
    ERRORLOG::LogError("%s> unsupported format: %d", kOp, type);
    return false;
}

// No image file is ever written.
bool IMAGELOADER::SaveJPG(const char* path)
{
    static const char* const kOp = "IMAGELOADER::SaveJPG";
    if (m_data)
        ERRORLOG::LogError("%s> Cannot save %s, unsupported format", kOp, path);
    else
        ERRORLOG::LogError("%s> Cannot save %s", kOp, path);
    return false;
}

// ---- pixel access ----

// BGRA of one pixel of a 2D image; grey formats copy the grey into blue, green and red. Three-byte
// colour leaves out[3] as it was. Pixels outside the image are logged and out is untouched.
void IMAGELOADER::GetPixelColor(uint8_t* out, uint32_t x, uint32_t y) const
{
    static const char* const kOp = "IMAGELOADER::GetPixelColor";
    if (m_layout != IMAGELAYOUT_2D || !m_data) {
        ERRORLOG::LogError("%s> Cannot be used in other than 2D images", kOp);
        return;
    }
    if (x >= m_width || y >= m_height) {
        ERRORLOG::LogError("%s> (%u, %u) is outside the %u x %u image", kOp, x, y, m_width, m_height);
        return;
    }
    const size_t n = size_t(y) * m_width + x;
    switch (m_format) {
    case IMAGEFORMAT_PAL4:
    case IMAGEFORMAT_PAL8: {
        if (!m_palette) {
            ERRORLOG::LogError("%s> Format is palettized and palette == NULL", kOp);
            return;
        }
        uint32_t index;
        // Two pixels share a byte in the 16-colour format: the left one in the high nibble.
        if (m_format == IMAGEFORMAT_PAL4) {
            const uint8_t b = m_data[size_t(y) * m_pitch + x / 2];
            index = (x & 1) ? (b & 0x0F) : (b >> 4);
        } else {
            index = m_data[n];
        }
        std::memcpy(out, m_palette + index * 4, 4);
        return;
    }
    case IMAGEFORMAT_L8:
        out[0] = out[1] = out[2] = m_data[n];
        return;
    case IMAGEFORMAT_A8L8:
        out[0] = out[1] = out[2] = m_data[n * 2];
        out[3] = m_data[n * 2 + 1];
        return;
    case IMAGEFORMAT_RGB:
        std::memcpy(out, m_data + n * 3, 3);
        return;
    case IMAGEFORMAT_ARGB:
        std::memcpy(out, m_data + n * 4, 4);
        return;
    default:
        ERRORLOG::LogError("%s> unsupported for this format %d", kOp, int(m_format));
        return;
    }
}

// The first byte of row y of a 2D image, or null (logged) for anything else.
uint8_t* IMAGELOADER::GetScanline(uint32_t y) const
{
    static const char* const kOp = "IMAGELOADER::GetScanline";
    if (!m_data) {
        ERRORLOG::LogError("%s> Buffer == NULL", kOp);
        return nullptr;
    }
    if (m_layout != IMAGELAYOUT_2D) {
        ERRORLOG::LogError("%s> Cannot be used in other than 2D images", kOp);
        return nullptr;
    }
    if (y >= m_height) {
        ERRORLOG::LogError("%s> y is bigger than height", kOp);
        return nullptr;
    }
    return m_data + size_t(y) * m_pitch;
}

// The first byte of a cube map's face, or null (logged) for anything else.
uint8_t* IMAGELOADER::GetCubemapFace(uint32_t face) const
{
    static const char* const kOp = "IMAGELOADER::GetCubemapFace";
    if (!m_data) {
        ERRORLOG::LogError("%s> Buffer == NULL", kOp);
        return nullptr;
    }
    if (m_layout != IMAGELAYOUT_CUBEMAP) {
        ERRORLOG::LogError("%s> Cannot be used in other than CUBEMAP images", kOp);
        return nullptr;
    }
    if (face >= kCubeFaces) {
        ERRORLOG::LogError("%s> face %u is outside 0-5", kOp, face);
        return nullptr;
    }
    return m_data + size_t(face) * GetBufferSize(m_format, m_width, m_height, 1);
}

// The first byte of a volume's slice, or null (logged) for anything else.
uint8_t* IMAGELOADER::GetSlice(uint32_t slice) const
{
    static const char* const kOp = "IMAGELOADER::GetSlice";
    if (!m_data) {
        ERRORLOG::LogError("%s> Buffer == NULL", kOp);
        return nullptr;
    }
    if (m_layout != IMAGELAYOUT_VOLUME) {
        ERRORLOG::LogError("%s> Cannot be used in other than 3D images", kOp);
        return nullptr;
    }
    if (slice >= m_depth) {
        ERRORLOG::LogError("%s> slice is bigger than depth", kOp);
        return nullptr;
    }
    return m_data + size_t(slice) * GetBufferSize(m_format, m_width, m_height, 1);
}

// Palette images have alpha only when their palette came with it (TGA palettes count as having it).
bool IMAGELOADER::HasAlpha() const
{
    switch (m_format) {
    case IMAGEFORMAT_ARGB:
    case IMAGEFORMAT_A8L8:
    case IMAGEFORMAT_DXT5:
        return true;
    case IMAGEFORMAT_PAL4:
    case IMAGEFORMAT_PAL8:
        return m_paletteTransparency;
    default:
        return false;
    }
}

// Swaps the first and third byte of every pixel (BGR and RGB), in every plane.
void IMAGELOADER::SwapColors()
{
    if (m_format != IMAGEFORMAT_RGB && m_format != IMAGEFORMAT_ARGB) {
        ERRORLOG::LogError("%s> unsupported format", "IMAGELOADER::SwapColors");
        return;
    }
    if (!m_data)
        return;
    const size_t pixels = size_t(m_width) * m_height * PlaneCount();
    const uint32_t step = uint32_t(m_bytesPerPixel);
    for (uint8_t *p = m_data, *end = m_data + pixels * step; p < end; p += step)
        std::swap(p[0], p[2]);
}

// ---- whole-image operations ----

// Nearest-texel resize; ResizeFilter below blends. Both keep the format.
bool IMAGELOADER::Resize(uint32_t width, uint32_t height, uint32_t depth)
{
    return ResizeImpl("IMAGELOADER::Resize", width, height, depth, false);
}

bool IMAGELOADER::ResizeFilter(uint32_t width, uint32_t height, uint32_t depth)
{
    return ResizeImpl("IMAGELOADER::ResizeFilter", width, height, depth, true);
}

// Steps:
//   1. nothing to do, or refused: compressed or sub-byte formats, sizes out of range;
//   2. new storage for every plane (faces, or volume slices);
//   3. each plane resized (filtered or nearest); a volume's slices picked by depth, filtered
//      ones blended from the two nearest;
//   4. the new storage and sizes taken.
bool IMAGELOADER::ResizeImpl(const char* op, uint32_t width, uint32_t height, uint32_t depth, bool filter)
{
    const bool volume = m_layout == IMAGELAYOUT_VOLUME;
    if (!volume)
        depth = m_depth;
    if (!m_data || (width == m_width && height == m_height && depth == m_depth))
        return false;
    if (m_format == IMAGEFORMAT_DXT1 || m_format == IMAGEFORMAT_DXT5) {
        ERRORLOG::LogError("%s> Cannot resize a compressed image", op);
        return false;
    }
    if (m_bitsPerPixel < 8) {
        ERRORLOG::LogError("%s> Cannot resize an image with a bit depth less than 8", op);
        return false;
    }
    if (width == 0 || height == 0 || depth == 0 || width > kMaxSide || height > kMaxSide) {
        ERRORLOG::LogError("%s> Invalid size %u x %u x %u", op, width, height, depth);
        return false;
    }
    // One plane is a face, a slice or the whole 2D image.
    const uint32_t bpp = uint32_t(m_bytesPerPixel);
    const size_t oldPlane = GetBufferSize(m_format, m_width, m_height, 1);
    const size_t newPlane = GetBufferSize(m_format, width, height, 1);
    const uint32_t planes = volume ? depth : PlaneCount();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[newPlane * planes]);
    if (!out) {
        ERRORLOG::LogError("%s> Out of memory", op);
        return false;
    }
    const bool sameSide = width == m_width && height == m_height;
    auto resizePlane = [&](const uint8_t* src, uint8_t* dst) {
        if (sameSide)
            std::memcpy(dst, src, newPlane);
        else if (filter)
            ResizeFilterBuffer(m_format, bpp, m_width, m_height, src, width, height, dst);
        else
            ResizeBuffer(src, bpp, m_width, m_height, m_format, width, height, dst);
    };

    // Faces of a cube map are resized one by one; a volume also changes its slice count.
    if (!volume) {
        for (uint32_t p = 0; p < planes; ++p)
            resizePlane(m_data + p * oldPlane, out.get() + p * newPlane);
    } else {
        const float ratio = float(m_depth) / float(depth);
        const uint32_t last = m_depth - 1;
        std::unique_ptr<uint8_t[]> s0, s1;
        if (filter) {
            s0.reset(new (std::nothrow) uint8_t[newPlane]);
            s1.reset(new (std::nothrow) uint8_t[newPlane]);
            if (!s0 || !s1) {
                ERRORLOG::LogError("%s> Out of memory", op);
                return false;
            }
        }
        // Each new slice takes the old slice at the same relative depth, or a blend of the two around it.
        for (uint32_t i = 0; i < depth; ++i) {
            const float z = float(i) * ratio;
            const uint32_t z0 = std::min(uint32_t(z), last);
            uint8_t* dst = out.get() + i * newPlane;
            if (!filter) {
                resizePlane(m_data + z0 * oldPlane, dst);
                continue;
            }
            const uint32_t z1 = std::min(uint32_t(z + 1.0f), last);
            const float f = z - float(uint32_t(z));
            resizePlane(m_data + z0 * oldPlane, s0.get());
            resizePlane(m_data + z1 * oldPlane, s1.get());
            for (size_t k = 0; k < newPlane; ++k)
                dst[k] = uint8_t(f * float(s1[k]) + (1.0f - f) * float(s0[k]));
        }
        m_depth = depth;
    }
    // Only now is the old image replaced, so any failure above leaves it as it was.
    AdoptData(out.release(), newPlane * planes);
    m_width = width;
    m_height = height;
    m_pitch = int32_t(PitchOf(m_format, width));
    return true;
}

// Converts every plane to another format; palettes are read through but never made, and only
// power-of-two images can be compressed. The palette is dropped after.
bool IMAGELOADER::ConvertFormat(uint32_t format)
{
    static const char* const kOp = "IMAGELOADER::ConvertFormat";
    if (format == m_format)
        return true;
    if (!m_data)
        return false;
    if (m_format == IMAGEFORMAT_DXT1 || m_format == IMAGEFORMAT_DXT5) {
        ERRORLOG::LogError("%s> Cannot convert a compressed image", kOp);
        return false;
    }
    if (format == IMAGEFORMAT_PAL4 || format == IMAGEFORMAT_PAL8) {
        ERRORLOG::LogError("%s> Cannot convert to a palettized image", kOp);
        return false;
    }
    if ((format == IMAGEFORMAT_DXT1 || format == IMAGEFORMAT_DXT5) && (!IsPowerOf2(m_width) || !IsPowerOf2(m_height))) {
        ERRORLOG::LogError("%s> Cannot compress non-power-of-two images", kOp);
        return false;
    }
    const size_t oldPlane = GetBufferSize(m_format, m_width, m_height, 1);
    const size_t newPlane = GetBufferSize(format, m_width, m_height, 1);
    const uint32_t planes = PlaneCount();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[std::max<size_t>(newPlane * planes, 1)]);
    if (!out) {
        ERRORLOG::LogError("%s> Out of memory", kOp);
        return false;
    }
    // Each plane is converted on its own; a failure leaves the image as it was.
    for (uint32_t p = 0; p < planes; ++p) {
        if (!ConvertFormatBuffer(m_width, m_height, uint32_t(m_pitch), uint32_t(m_bytesPerPixel), m_format,
                                 m_data + p * oldPlane, format, out.get() + p * newPlane, m_palette))
            return false;
    }
    AdoptData(out.release(), std::max<size_t>(newPlane * planes, 1));
    delete[] m_palette;
    m_palette = nullptr;
    m_paletteTransparency = false;
    SetFormat(format);
    return true;
}

// Halves both sides (and a volume's depth, pairs of slices averaged), as the next mip level.
bool IMAGELOADER::Downsample2X()
{
    static const char* const kOp = "IMAGELOADER::Downsample2X";
    if (!m_data)
        return false;
    if (!IsPowerOf2(m_width) || !IsPowerOf2(m_height)) {
        ERRORLOG::LogError("%s> Src dimensions must be power of 2", kOp);
        return false;
    }
    if (m_width < 2 || m_height < 2) {
        ERRORLOG::LogError("%s> Src dimensions must be bigger than 1", kOp);
        return false;
    }
    if (m_format == IMAGEFORMAT_PAL4) {
        ERRORLOG::LogError("%s> Cannot downsample a 4-bit palette image", kOp);
        return false;
    }
    if (m_format == IMAGEFORMAT_DXT1 || m_format == IMAGEFORMAT_DXT5) {
        ERRORLOG::LogError("%s> Cannot downsample a compressed image", kOp);
        return false;
    }
    // Each 2 x 2 block becomes one texel; a volume also averages each pair of slices.
    const uint32_t bpp = uint32_t(m_bytesPerPixel);
    const uint32_t width = m_width / 2, height = m_height / 2;
    const size_t oldPlane = GetBufferSize(m_format, m_width, m_height, 1);
    const size_t newPlane = GetBufferSize(m_format, width, height, 1);
    const bool volume = m_layout == IMAGELAYOUT_VOLUME && m_depth > 1;
    const uint32_t planes = volume ? m_depth / 2 : PlaneCount();
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[newPlane * planes]);
    std::unique_ptr<uint8_t[]> second(volume ? new (std::nothrow) uint8_t[newPlane] : nullptr);
    if (!out || (volume && !second)) {
        ERRORLOG::LogError("%s> Out of memory", kOp);
        return false;
    }
    for (uint32_t p = 0; p < planes; ++p) {
        uint8_t* dst = out.get() + p * newPlane;
        if (!volume) {
            Downsample2XBuffer(m_width, m_height, uint32_t(m_pitch), bpp, m_data + p * oldPlane, 0, m_format, dst);
            continue;
        }
        Downsample2XBuffer(m_width, m_height, uint32_t(m_pitch), bpp, m_data + 2 * p * oldPlane, 0, m_format, dst);
        Downsample2XBuffer(m_width, m_height, uint32_t(m_pitch), bpp, m_data + (2 * p + 1) * oldPlane, 0, m_format,
                           second.get());
        for (size_t k = 0; k < newPlane; ++k)
            dst[k] = uint8_t((dst[k] + second[k]) / 2);
    }
    if (volume)
        m_depth = planes;
    AdoptData(out.release(), newPlane * planes);
    m_width = width;
    m_height = height;
    m_pitch = int32_t(PitchOf(m_format, width));
    return true;
}

} // namespace vossik

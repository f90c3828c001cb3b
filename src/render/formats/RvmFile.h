#pragma once
// The static mesh file (".rvm"), read into plain arrays before anything is built: a 215-byte
// header, material names, one vertex block in one engine vertex format (packed unit vectors when
// compressed), 16-bit faces (a list, or one strip), one part per material, named tags and an
// optional block of breakable pieces. Every field goes through FILELOADER::ReadItems and the
// endian helpers; a short block, an index out of range or a count past the data model refuses
// the whole file, so the builder never sees an array it would have to check. Any thread.
#include "math/Matrix4.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vossik {

class FILELOADER;

// Bits of the header's flag word.
enum RVMFLAG : uint32_t {
    RVM_BIGENDIAN = 0x001,      // vertex, face and breakable blocks are big-endian
    RVM_ENGINEAXES = 0x008,     // already Y up; clear: Y and Z are exchanged on load
    RVM_STRIP = 0x010,          // the face block is one triangle strip of faceCount indices
    RVM_DESTRUCTIBLE = 0x020,   // the breakable block follows the tags
    RVM_COMPRESSED = 0x040,     // normals and tangents packed in 16 bits
    RVM_STOREDBOX = 0x080,      // the header's box is valid
    RVM_PREFIXEDNAMES = 0x100,  // material names carry a 16-bit length instead of 32 bytes
    RVM_OTHERPLATFORM = 0x200,  // built for another console: refused
};

struct RVMHEADER {
    uint8_t version = 0;
    uint32_t vertexFormat = 0;
    int8_t shaderCount = 0;
    uint16_t vertexCount = 0;
    uint16_t faceCount = 0;
    int8_t tagCount = 0;
    uint8_t unused[3] = {};
    uint8_t fullMaterialInfo = 0;
    uint32_t flags = 0;
    float storedBox[6] = {}; // min x, y, z, max x, y, z
    uint8_t reserved[172] = {};
};

struct RVMFILEPART {
    uint16_t first = 0;
    uint16_t last = 0; // inclusive, as stored
};

struct RVMFILETAG {
    char name[32] = {};
    float values[12] = {}; // m00 .. m22 row by row, then position x, y, z (the file's order reversed)
};

struct RVMFILEPIECE {
    VECTOR3 centre;
    VECTOR3 extents;
    MATRIX4 matrix;
};

// One corner of the breakable mesh: its piece and where its vertex comes from.
struct RVMCORNER {
    int32_t piece = 0;
    bool extra = false;  // from the extra vertices (piece stored as ~p), else the loaded ones
    uint16_t source = 0;
};

// Allocator of the arrays the reader fills whole: growing one leaves the new elements unset
// instead of zeroing memory that is overwritten at once.
template <class T>
struct RVMUNSETALLOCATOR : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = RVMUNSETALLOCATOR<U>;
    };
    RVMUNSETALLOCATOR() = default;
    template <class U>
    RVMUNSETALLOCATOR(const RVMUNSETALLOCATOR<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... ARGS>
    void construct(U* p, ARGS&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<ARGS>(args)...);
    }
};
using RVMBYTES = std::vector<uint8_t, RVMUNSETALLOCATOR<uint8_t>>;
using RVMINDICES = std::vector<uint16_t, RVMUNSETALLOCATOR<uint16_t>>;

struct RVMFILE {
    RVMHEADER header;
    std::vector<std::string> shaderNames; // empty under fullMaterialInfo
    // vertexCount vertices of the file's format, in host order, with Y and Z exchanged when
    // the file asked for it.
    RVMBYTES vertices;
    // The face array at the mesh's capacity: 3 x faceCount indices for a list; for a strip the
    // faceCount indices first and zeros up to 3 x ((faceCount + 1) / 3 + 1).
    RVMINDICES faces;
    std::vector<RVMFILEPART> parts;
    std::vector<RVMFILETAG> tags;
    std::vector<RVMFILEPIECE> pieces;
    std::vector<uint16_t> cornerFaces;  // cornerFaceCount x 3
    std::vector<uint8_t> extraVertices; // format 16, host order
    std::vector<RVMCORNER> corners;     // cornerFaceCount x 3

    bool IsStrip() const { return (header.flags & RVM_STRIP) != 0; }
    uint32_t FaceCapacity() const { return IsStrip() ? (header.faceCount + 1u) / 3u + 1u : header.faceCount; }
};

// Outcome of ReadRvmFile; the message has been reported for every value but RVM_READ_OK.
enum RVMREADRESULT : int32_t {
    RVM_READ_OK = 0,
    RVM_READ_NOVERSION,  // not even the version byte
    RVM_READ_NOCOUNTS,   // vertexCount or faceCount is 0
    RVM_READ_PLATFORM,   // flag 0x200
    RVM_READ_CORRUPT,    // a refusal of the data model: "Corrupt render vertex model"
};

// Reads an open file to its end, checking every count and index against the data. path names the
// file in reports, name the template. Each failure is logged and answers its own code; out is then
// empty, except after RVM_READ_NOCOUNTS and RVM_READ_PLATFORM, where it holds the header read.
RVMREADRESULT ReadRvmFile(FILELOADER& file, const char* path, const char* name, RVMFILE& out);

// Bytes per vertex in the compressed layout of a format; 0 for a format without one.
uint32_t GetCompressedVertexSize(int32_t format);

// The 8192-entry table of the scales (1 / length) of the packed unit vectors' 13 low bits, built
// once under a one-time guard.
void BuildUnitVectorTable();
// A unit vector packed in 16 bits: sign bits 15, 14, 13 for x, y, z; bits 7-12 and 0-6 two of
// three non-negative parts summing to 126, folded where they pass it.
VECTOR3 UnpackUnitVector16(uint16_t value);

} // namespace vossik

// Static mesh file reader. Steps: header; material names; vertices (decoded when packed, put in
// host order, Y and Z exchanged when the file is not in engine axes); faces, each index checked
// against vertexCount; part records; tags; the breakable block, each index checked against the
// array it names. Counts that size an allocation are checked against the bytes left first, so a
// lying header costs no memory.
#include "render/formats/RvmFile.h"

#include "Resources/files/FileLoader.h"
#include "core/base/ErrorLog.h"
#include "platform/ByteOrder.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include <emmintrin.h>

namespace vossik {

namespace {

constexpr const char* kLoadModel = "RenderVertexModelMASTER::LoadModel";
constexpr int32_t kMaxNameLength = 511;
constexpr uint32_t kMaxPieces = 48; // the skin matrices a breakable mesh is drawn with
constexpr uint32_t kCornerFormat = VF_COLORLIGHTED3DTGSKIN;

// Unit vectors packed in 16 bits decode through this table, built once on first use by any thread.
float g_unitTable[8192];
std::once_flag g_unitTableOnce;

// Field reads through FILELOADER::ReadItems; the first short read fails every later one.
class RVMREADER {
public:
    explicit RVMREADER(FILELOADER& file) : m_file(file) {}

    // size bytes count times; sizes of 0 read nothing and succeed.
    bool Bytes(void* out, uint32_t size, uint32_t count = 1)
    {
        if (m_short)
            return false;
        if (size == 0 || count == 0)
            return true;
        if (m_file.ReadItems(out, int(size), int(count)) != int(count)) {
            m_short = true;
            return false;
        }
        return true;
    }
    bool U8(uint8_t& v) { return Bytes(&v, 1); }
    bool I8(int8_t& v)
    {
        uint8_t b = 0;
        const bool ok = U8(b);
        v = int8_t(b);
        return ok;
    }
    // The file is little-endian unless its header flags say big-endian; fields take the order as
    // an argument.
    bool U16(uint16_t& v, bool big = false)
    {
        uint8_t b[2] = {};
        const bool ok = Bytes(b, 2);
        v = big ? LoadBE16(b) : LoadLE16(b);
        return ok;
    }
    bool U32(uint32_t& v, bool big = false)
    {
        uint8_t b[4] = {};
        const bool ok = Bytes(b, 4);
        v = big ? LoadBE32(b) : LoadLE32(b);
        return ok;
    }
    bool F32(float& v, bool big = false)
    {
        uint32_t bits = 0;
        const bool ok = U32(bits, big);
        v = BitsToFloat(bits);
        return ok;
    }
    // Whether count items of size bytes can still be there; unknown sizes pass.
    bool Holds(uint64_t size, uint64_t count)
    {
        const int total = m_file.GetSize(), at = m_file.Tell();
        if (total < 0 || at < 0)
            return true;
        return size * count <= uint64_t(total - at);
    }
    bool Short() const { return m_short; }

private:
    FILELOADER& m_file;
    bool m_short = false;
};

// The largest of count indices (0 for none): one comparison checks them all, where a test per
// index would stop the loop from running many indices at a time. Eight indices a lane group, in
// four groups so that no maximum waits on the one before; SSE2 has only a signed 16-bit maximum,
// so the indices go through it with their top bit flipped.
uint16_t MaxIndex(const uint16_t* p, size_t count)
{
    const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
    __m128i m[4] = {flip, flip, flip, flip}; // 0, flipped
    size_t i = 0;
    for (; i + 32 <= count; i += 32)
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8 * size_t(k)));
            m[k] = _mm_max_epi16(m[k], _mm_xor_si128(v, flip));
        }
    const __m128i all = _mm_xor_si128(_mm_max_epi16(_mm_max_epi16(m[0], m[1]), _mm_max_epi16(m[2], m[3])), flip);
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
    uint16_t largest = 0;
    for (uint16_t lane : lanes)
        largest = std::max(largest, lane);
    for (; i < count; ++i)
        largest = std::max(largest, p[i]);
    return largest;
}

// Reverses the bytes of every 16-bit index.
void SwapIndices(uint16_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        p[i] = uint16_t((p[i] >> 8) | (p[i] << 8));
}

// Turns count 16-bit indices read as bytes into host order from the file's byte order.
void IndicesToHost(uint16_t* p, size_t count, bool big)
{
    const bool hostBig = std::endian::native == std::endian::big;
    if (big != hostBig)
        SwapIndices(p, count);
}

// The 32-bit word at p, little-endian in the file, stored in host order at out.
void CopyWordLE(const uint8_t* p, uint8_t* out)
{
    const uint32_t v = LoadLE32(p);
    std::memcpy(out, &v, 4);
}

// Writes the first components floats of (x, y, z, w); the rest of the slot is left as it is.
void StoreVector(uint8_t* out, const VECTOR3& v, int components, float w)
{
    const float f[4] = {v.x, v.y, v.z, w};
    std::memcpy(out, f, size_t(components) * 4);
}

// One packed vertex of format `format` into its engine layout.
// A packed vertex: position as three floats, normal (and tangent) as 16-bit unit vectors, then
// colour and one or two uv sets as they are. The unpacked layout is the format's own.
void DecodeCompressedVertex(int32_t format, const uint8_t* in, uint8_t* out)
{
    const bool tangent = format == VF_LIGHTED3DTG || format == VF_COLORLIGHTED3DTG ||
                         format == VF_LIGHTMAPNORMALCOLORTG || format == VF_LIGHTED3DTG3;
    const bool color = format == VF_COLORLIGHTED3D || format == VF_LIGHTMAPNORMALCOLOR ||
                       format == VF_COLORLIGHTED3DTG || format == VF_LIGHTMAPNORMALCOLORTG;
    const bool uv1 = format == VF_LIGHTMAPNORMALCOLOR || format == VF_LIGHTMAPNORMALCOLORTG;
    for (int i = 0; i < 3; ++i)
        CopyWordLE(in + 4 * i, out + 4 * i);
    in += 12;
    out += 12;
    StoreVector(out, UnpackUnitVector16(LoadLE16(in)), 3, 0.0f);
    in += 2;
    out += 12;
    if (tangent) {
        VECTOR3 t = UnpackUnitVector16(LoadLE16(in));
        t.Normalize();
        // Tangent formats with a fourth component carry the handedness in w; always 1 in packed files.
        const bool three = format == VF_LIGHTED3DTG3;
        StoreVector(out, t, three ? 3 : 4, 1.0f);
        in += 2;
        out += three ? 12 : 16;
    }
    if (color) {
        CopyWordLE(in, out);
        in += 4;
        out += 4;
    }
    const int uvWords = uv1 ? 4 : 2;
    for (int i = 0; i < uvWords; ++i)
        CopyWordLE(in + 4 * i, out + 4 * i);
}

// Y and Z of the three floats at p (a position or a normal).
void SwapYZ(uint8_t* p)
{
    float yz[2];
    std::memcpy(yz, p + 4, 8);
    std::memcpy(p + 4, &yz[1], 4);
    std::memcpy(p + 8, &yz[0], 4);
}

// Exchanges Y and Z of positions (and normals, for the formats that have one) in place.
// Files written in the modelling tool's axes (Z up) are turned to the engine's (Y up) by swapping Y
// and Z; formats without positions in the usual place are left alone.
void ToEngineAxes(int32_t format, uint8_t* vertices, uint32_t count)
{
    const uint32_t stride = GetVertexFormatStride(format);
    bool normal = false;
    switch (format) {
    case VF_LIGHTED3D:
    case VF_COLORLIGHTED3D:
    case VF_LIGHTMAPNORMALCOLOR:
    case VF_LIGHTED3DTG:
    case VF_COLORLIGHTED3DTG:
    case VF_LIGHTMAPNORMALCOLORTG:
        normal = true;
        break;
    case VF_LIGHTMAPCOLOR:
        break;
    default:
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* v = vertices + size_t(i) * stride;
        SwapYZ(v);
        if (normal)
            SwapYZ(v + 12); // the normal follows the position in these layouts
    }
}

// Vertex data in the file's byte order to host order, vertex by vertex.
void VerticesToHost(int32_t format, uint8_t* vertices, uint32_t count, bool big)
{
    const bool hostBig = std::endian::native == std::endian::big;
    if (big == hostBig)
        return;
    const uint32_t stride = GetVertexFormatStride(format);
    for (uint32_t i = 0; i < count; ++i)
        SwapVertexByteOrder(format, vertices + size_t(i) * stride);
}

// Header: vertex format (4 bytes), material count (1), vertex count (2), face count (2), tag count
// (1), 3 unused, full-material flag (1), flags (4), the stored bounding box as floats, then reserved
// bytes. Always little-endian.
bool ReadHeader(RVMREADER& in, RVMHEADER& h)
{
    in.U32(h.vertexFormat);
    in.I8(h.shaderCount);
    in.U16(h.vertexCount);
    in.U16(h.faceCount);
    in.I8(h.tagCount);
    in.Bytes(h.unused, 3);
    in.U8(h.fullMaterialInfo);
    in.U32(h.flags);
    for (float& f : h.storedBox)
        in.F32(f);
    in.Bytes(h.reserved, sizeof h.reserved);
    return !in.Short();
}

// Names are 32-byte fields, or with the prefixed-names flag a 16-bit length and that many bytes.
// Inline material blocks (the old full-material form) are no longer read: the model keeps none.
bool ReadShaderNames(RVMREADER& in, const RVMHEADER& h, RVMFILE& out)
{
    if (h.shaderCount < 0)
        return false;
    if (h.shaderCount > 0 && h.fullMaterialInfo != 0) {
        ERRORLOG::LogError("Full material info no longer supported");
        return true;
    }
    for (int i = 0; i < h.shaderCount; ++i) {
        char name[kMaxNameLength + 1] = {};
        if (h.flags & RVM_PREFIXEDNAMES) {
            uint16_t raw = 0;
            if (!in.U16(raw))
                return false;
            const int32_t length = int16_t(raw);
            if (length < 0 || length > kMaxNameLength || !in.Bytes(name, uint32_t(length)))
                return false;
        } else if (!in.Bytes(name, 32)) {
            return false;
        } else {
            name[31] = 0;
        }
        out.shaderNames.emplace_back(name);
    }
    return true;
}

// Vertices are stored packed (decoded into the full layout) or in the full layout already; either
// way the byte count is checked against the file before anything is allocated.
bool ReadVertices(RVMREADER& in, const RVMHEADER& h, RVMFILE& out)
{
    const int32_t format = int32_t(h.vertexFormat);
    const uint32_t stride = GetVertexFormatStride(format);
    const uint32_t count = h.vertexCount;
    if (stride == 0)
        return false;
    if (h.flags & RVM_COMPRESSED) {
        const uint32_t packed = GetCompressedVertexSize(format);
        if (packed == 0 || !in.Holds(packed, count))
            return false;
        std::vector<uint8_t> raw(size_t(packed) * count);
        if (!in.Bytes(raw.data(), packed, count))
            return false;
        BuildUnitVectorTable();
        out.vertices.resize(size_t(stride) * count); // every channel of every vertex is decoded
        for (uint32_t i = 0; i < count; ++i)
            DecodeCompressedVertex(format, raw.data() + size_t(i) * packed, out.vertices.data() + size_t(i) * stride);
    } else {
        if (!in.Holds(stride, count))
            return false;
        out.vertices.resize(size_t(stride) * count); // read over whole, or the file is refused
        if (!in.Bytes(out.vertices.data(), stride, count))
            return false;
        VerticesToHost(format, out.vertices.data(), count, (h.flags & RVM_BIGENDIAN) != 0);
    }
    if (!(h.flags & RVM_ENGINEAXES))
        ToEngineAxes(format, out.vertices.data(), count);
    return true;
}

// Faces are triangles of three 16-bit indices, or for a strip one index each; every index must
// name a vertex. After them, each material's first and last face.
bool ReadFaces(RVMREADER& in, const RVMHEADER& h, RVMFILE& out)
{
    const size_t indices = out.IsStrip() ? h.faceCount : size_t(h.faceCount) * 3;
    // Only what follows a strip's indices needs zeros: the rest is read over.
    out.faces.resize(size_t(out.FaceCapacity()) * 3);
    std::fill(out.faces.begin() + std::ptrdiff_t(indices), out.faces.end(), uint16_t(0));
    if (!in.Bytes(out.faces.data(), 2, uint32_t(indices)))
        return false;
    IndicesToHost(out.faces.data(), indices, (h.flags & RVM_BIGENDIAN) != 0);
    if (MaxIndex(out.faces.data(), indices) >= h.vertexCount)
        return false; // tangents and draws would index past the vertices
    out.parts.resize(size_t(h.shaderCount));
    for (RVMFILEPART& p : out.parts) {
        in.U16(p.first);
        in.U16(p.last);
    }
    return !in.Short();
}

// Tags: a 32-byte name and twelve floats stored last to first (a 4 x 3 matrix).
bool ReadTags(RVMREADER& in, const RVMHEADER& h, RVMFILE& out)
{
    if (h.tagCount <= 0)
        return true;
    out.tags.resize(size_t(h.tagCount));
    for (RVMFILETAG& t : out.tags) {
        in.Bytes(t.name, 32);
        t.name[31] = 0;
        float stored[12];
        for (float& f : stored)
            in.F32(f);
        for (int k = 0; k < 12; ++k)
            t.values[k] = stored[11 - k];
    }
    return !in.Short();
}

// Each piece: its box centre and half extents, then its 4 x 4 matrix.
bool ReadPieces(RVMREADER& in, bool big, uint32_t pieceCount, RVMFILE& out)
{
    out.pieces.resize(pieceCount);
    for (RVMFILEPIECE& p : out.pieces) {
        in.F32(p.centre.x, big);
        in.F32(p.centre.y, big);
        in.F32(p.centre.z, big);
        in.F32(p.extents.x, big);
        in.F32(p.extents.y, big);
        in.F32(p.extents.z, big);
        for (float& f : p.matrix.m)
            in.F32(f, big);
    }
    return !in.Short();
}

// The breakable block: pieces (at most 48, one skin matrix each), corner faces indexing the corner
// list, extra vertices in the corner format, and per corner the piece (negative: an extra vertex,
// stored as ~piece) and the vertex it copies. Every index is checked against what it names.
bool ReadDestructible(RVMREADER& in, const RVMHEADER& h, RVMFILE& out)
{
    const bool big = (h.flags & RVM_BIGENDIAN) != 0;
    uint32_t pieceCount = 0, cornerFaceCount = 0;
    if (!in.U32(pieceCount, big) || !in.U32(cornerFaceCount, big) || pieceCount > kMaxPieces)
        return false;
    // Corners are numbered by 16-bit face entries: more than 65,536 of them cannot all be reached.
    if (!ReadPieces(in, big, pieceCount, out) || cornerFaceCount > 65536 / 3 || !in.Holds(6, cornerFaceCount))
        return false;
    const uint32_t cornerCount = cornerFaceCount * 3;
    out.cornerFaces.assign(cornerCount, 0);
    if (!in.Bytes(out.cornerFaces.data(), 2, cornerCount))
        return false;
    IndicesToHost(out.cornerFaces.data(), cornerCount, big);
    for (uint16_t index : out.cornerFaces)
        if (index >= cornerCount)
            return false;
    uint32_t extraCount = 0;
    const uint32_t extraStride = GetVertexFormatStride(kCornerFormat);
    if (!in.U32(extraCount) || !in.Holds(extraStride, extraCount))
        return false;
    out.extraVertices.assign(size_t(extraStride) * extraCount, 0);
    if (!in.Bytes(out.extraVertices.data(), extraStride, extraCount))
        return false;
    VerticesToHost(kCornerFormat, out.extraVertices.data(), extraCount, big);
    if (!in.Holds(3, cornerCount))
        return false;
    out.corners.resize(cornerCount);
    for (RVMCORNER& c : out.corners) {
        int8_t piece = 0;
        if (!in.I8(piece) || !in.U16(c.source, big))
            return false;
        c.extra = piece < 0;
        c.piece = c.extra ? ~int32_t(piece) : piece;
        const uint32_t sources = c.extra ? extraCount : h.vertexCount;
        if (uint32_t(c.piece) >= pieceCount || c.source >= sources)
            return false;
    }
    return true;
}

} // namespace

uint32_t GetCompressedVertexSize(int32_t format)
{
    switch (format) {
    case VF_LIGHTED3D: return 22;
    case VF_COLORLIGHTED3D: return 26;
    case VF_LIGHTMAPNORMALCOLOR: return 34;
    case VF_LIGHTED3DTG: return 24;
    case VF_COLORLIGHTED3DTG: return 28;
    case VF_LIGHTMAPNORMALCOLORTG: return 36;
    case VF_LIGHTED3DTG3: return 24;
    default: return 0;
    }
}

void BuildUnitVectorTable()
{
    std::call_once(g_unitTableOnce, [] {
        for (int i = 0; i < 8192; ++i) {
            int a = i >> 7, b = i & 127;
            if (a + b >= 127) {
                a = 127 - a;
                b = 127 - b;
            }
            const int c = 126 - a - b;
            g_unitTable[i] = 1.0f / std::sqrt(float(a * a + b * b + c * c));
        }
    });
}

// The low 13 bits index the table of scales.
VECTOR3 UnpackUnitVector16(uint16_t v)
{
    BuildUnitVectorTable();
    int a = (v >> 7) & 0x3F, b = v & 0x7F;
    if (a + b >= 127) {
        a = 127 - a;
        b = 127 - b;
    }
    const int c = 126 - a - b;
    const float s = g_unitTable[v & 0x1FFF];
    VECTOR3 out(float(a) * s, float(b) * s, float(c) * s);
    if (v & 0x8000)
        out.x = -out.x;
    if (v & 0x4000)
        out.y = -out.y;
    if (v & 0x2000)
        out.z = -out.z;
    return out;
}

RVMREADRESULT ReadRvmFile(FILELOADER& file, const char* path, const char* name, RVMFILE& out)
{
    out = RVMFILE();
    RVMREADER in(file);
    if (!in.U8(out.header.version)) {
        ERRORLOG::LogError("%s> Could not load render vertex model version (%s)", kLoadModel, name);
        return RVM_READ_NOVERSION;
    }
    const auto corrupt = [&] {
        ERRORLOG::LogError("%s> Corrupt render vertex model: %s", kLoadModel, path);
        out = RVMFILE();
        return RVM_READ_CORRUPT;
    };
    if (!ReadHeader(in, out.header))
        return corrupt();
    const RVMHEADER& h = out.header;
    if (h.vertexCount == 0 || h.faceCount == 0) {
        ERRORLOG::LogError("%s> vertex or faces count is less or equal to 0 vertexCount:%u faceCount:%u", kLoadModel,
                           unsigned(h.vertexCount), unsigned(h.faceCount));
        return RVM_READ_NOCOUNTS;
    }
    if (h.flags & RVM_OTHERPLATFORM) {
        ERRORLOG::LogError("RVM: %s - only for another platform", path);
        return RVM_READ_PLATFORM;
    }
    if (!ReadShaderNames(in, h, out) || !ReadVertices(in, h, out) || !ReadFaces(in, h, out) || !ReadTags(in, h, out))
        return corrupt();
    if ((h.flags & RVM_DESTRUCTIBLE) && !ReadDestructible(in, h, out))
        return corrupt();
    return RVM_READ_OK;
}

} // namespace vossik

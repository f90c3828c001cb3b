// Vertex conversion, byte swapping and bounds for any pair of codes and any bytes, and tangents
// of meshes with valid indices and any floats (NaN, infinities). Every vertex array sits between
// guard bytes that must come back untouched.
#include "math/BoundsBox.h"
#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vossik;

namespace {

constexpr size_t kGuard = 16;
constexpr uint8_t kGuardByte = 0xCD;

// n bytes of room with guards either side; the room is filled from the input.
struct GUARDED {
    GUARDED(size_t n, const uint8_t* data, size_t size) : bytes(n + 2 * kGuard, kGuardByte), room(n)
    {
        for (size_t i = 0; i < n; ++i)
            bytes[kGuard + i] = size ? data[i % size] : 0;
    }
    uint8_t* Room() { return bytes.data() + kGuard; }
    void Check() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != kGuardByte || bytes[kGuard + room + i] != kGuardByte)
                std::abort();
    }
    std::vector<uint8_t> bytes;
    size_t room;
};

int32_t Code(uint8_t b) { return int32_t(b % 27) - 1; } // -1 .. 25: both invalid ends

void Tangents(const uint8_t* data, size_t size)
{
    static const int32_t kFormats[4] = {VF_LIGHTED3DTG, VF_COLORLIGHTED3DTG, VF_LIGHTMAPNORMALCOLORTG,
                                        VF_COLORSPECULARLIGHTED3DTG};
    if (size < 3)
        return;
    const int32_t format = kFormats[data[0] % 4];
    const uint32_t vertexCount = 1u + data[1] % 48u;
    const uint32_t faceCount = data[2] % 64u;
    data += 3;
    size -= 3;
    std::vector<RenderFace> faces(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].index[k] = uint16_t((size ? data[(f * 3 + uint32_t(k)) % size] : 0) % vertexCount);
    GUARDED vertices(size_t(vertexCount) * GetVertexFormatStride(format), data, size);
    CalculateTangents(faceCount, vertexCount, vertices.Room(), format, faces.empty() ? nullptr : faces.data());
    vertices.Check();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0] % 4;
    const int32_t source = Code(data[1]);
    const int32_t destination = Code(data[2]);
    data += 3;
    size -= 3;
    switch (mode) {
    case 0: {
        // The source is exactly one vertex long so a read past it is caught.
        std::vector<uint8_t> from(std::max<size_t>(GetVertexFormatStride(source), 1));
        for (size_t i = 0; i < from.size(); ++i)
            from[i] = size ? data[i % size] : 0;
        GUARDED to(GetVertexFormatStride(destination), data, size);
        ConvertVertex(from.data(), to.Room(), destination, source);
        to.Check();
        break;
    }
    case 1: {
        GUARDED vertex(GetVertexFormatStride(source), data, size);
        SwapVertexByteOrder(source, vertex.Room());
        vertex.Check();
        break;
    }
    case 2: {
        const uint32_t stride = GetVertexFormatStride(source);
        const uint32_t count = stride ? uint32_t(size / stride) : 0;
        std::vector<uint8_t> vertices(std::max<size_t>(size_t(count) * stride, 1));
        std::memcpy(vertices.data(), data, size_t(count) * stride);
        BOUNDSBOX box;
        ComputeVertexBounds(vertices.data(), source, count, box);
        box.Update();
        break;
    }
    default:
        Tangents(data, size);
        break;
    }
    return 0;
}

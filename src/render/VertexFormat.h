#pragma once
// The engine's vertex formats: a code 1 to 23 names a fixed vertex layout (0: none). The least
// the device layer needs (names for messages, strides); the mesh side fills in its queries here.
#include <cstdint>

namespace vossik {

enum VERTEXFORMAT : int32_t {
    VF_NULL = 0,
    VF_NONLIGHTED3D = 1,
    VF_LIGHTED3D = 2,
    VF_COLORLIGHTED3D = 3,
    VF_SCREEN = 4,
    VF_LIGHTMAPCOLOR = 5,
    VF_LIGHTMAPNORMALCOLOR = 6,
    VF_SCREENNOCOLOR = 7,
    VF_LIGHTED3DTG = 8,
    VF_COLORLIGHTED3DTG = 9,
    VF_LIGHTED3DTGSKIN = 10,
    VF_LIGHTMAPNORMALCOLORTG = 11,
    VF_COLORSPECULARLIGHTED3DTG = 12,
    VF_NONLIGHTED3D32 = 13,
    VF_LIGHTED3DTG3 = 14,
    VF_LIGHTED3DTG3SKIN = 15,
    VF_COLORLIGHTED3DTGSKIN = 16,
    VF_POINTSPRITE = 17,
    VF_POS = 18,
    VF_POSDIFFUSE3D = 19,
    VF_POSNORMAL = 20,
    VF_POSTEX = 21,
    VF_POSTEX2 = 22,
    VF_POSNORMALTEX2 = 23,
    VF_COUNT = 24,
};

// "NullVertex" for 0, the format's name for 1..23, "" outside.
const char* GetVertexFormatName(int32_t code);
// Bytes per vertex; 0 for 0 and outside 1..23.
uint32_t GetVertexFormatStride(int32_t code);

} // namespace vossik

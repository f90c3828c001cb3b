#pragma once
// The engine's vertex formats: a code 1 to 23 names a fixed vertex layout (0: none). A vertex is
// a packed run of 32-bit words, its channels in a fixed order without gaps: position (four words
// in the screen formats), blend weights and indices, normal, four- or three-word tangent, colour,
// specular colour, one or two texture-coordinate sets. Layouts, strides and every query come from
// one table; the flag word is only what the device is told. Stateless: any thread.
#include <cstdint>

namespace vossik {

struct BOUNDSBOX;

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

// Bits of the flag word handed to the device.
enum VERTEXFLAG : uint32_t {
    VFF_POSITION = 0x0002,  // three floats
    VFF_SCREEN = 0x0004,    // four floats, in place of VFF_POSITION
    VFF_NORMAL = 0x0010,
    VFF_COLOR = 0x0040,
    VFF_SPECULAR = 0x0080,
    VFF_UV0 = 0x0100,
    VFF_UV1 = 0x0200,
    VFF_TANGENT = 0x2000,   // four floats, w the handedness
    VFF_SKIN = 0x4000,      // four blend weights, four blend indices (floats)
    VFF_TANGENT3 = 0x8000,  // three floats
};

// "NullVertex" for 0, the format's name for 1..23, "" outside.
const char* GetVertexFormatName(int32_t code);
// Bytes per vertex; 0 for 0 and outside 1..23.
uint32_t GetVertexFormatStride(int32_t code);
// The flag word; 0 for an invalid code. PointSprite (17) carries a texture coordinate its flags
// do not show.
uint32_t GetVertexFormatFlags(int32_t code);

// Channel queries; false for an invalid code.
bool VertexFormatIsScreen(int32_t code);
bool VertexFormatHasColor(int32_t code);
bool VertexFormatHasSpecular(int32_t code);
bool VertexFormatHasNormal(int32_t code);
bool VertexFormatHasTangent(int32_t code);  // four-float tangent
bool VertexFormatHasTangent3(int32_t code); // three-float tangent
bool VertexFormatHasSkin(int32_t code);
// Texture-coordinate sets: 0, 1 or 2; 0 for an invalid code.
int32_t VertexFormatGroup(int32_t code);

// Reverses the bytes of every 32-bit word of one vertex in place; nothing for an invalid code.
void SwapVertexByteOrder(int32_t code, void* vertex);
// The box of the positions of count vertices (the first three floats of each). count 0, a null
// pointer or an invalid code leave the box as it was.
void ComputeVertexBounds(const void* vertices, int32_t code, uint32_t count, BOUNDSBOX& box);
// Copies one vertex between formats: every channel both have, bit for bit; channels only the
// destination has keep what they held. The screen w goes only between the two screen formats,
// the two tangent kinds never into each other. An invalid code on either side writes nothing.
void ConvertVertex(const void* source, void* destination, int32_t destinationCode, int32_t sourceCode);
// count vertices between formats (or copied, for equal codes) as ConvertVertex converts each, but
// channels only the destination has become zero. With a box, the box of the positions is set
// as ComputeVertexBounds sets it, in the same pass. The arrays do not overlap; an invalid code
// or count 0 writes nothing.
void ConvertVertices(const void* source, int32_t sourceCode, void* destination, int32_t destinationCode,
                     uint32_t count, BOUNDSBOX* box);

} // namespace vossik

// The device declaration of every engine vertex format, built at device creation.
#include "render/dx9/VertexDeclarationsDX9.h"

#include "core/base/ErrorLog.h"
#include "platform/gfx/D3DXHelpers.h"

#include <array>
#include <cassert>

namespace vossik {

namespace {

// Raise this before adding a layout of eight elements, or no place is left for its end marker.
constexpr int kMaxElements = 8; // the longest layout has seven, plus the end marker

using ELEMENTLIST = std::array<D3DVERTEXELEMENT9, kMaxElements>;

// One element of stream 0.
constexpr D3DVERTEXELEMENT9 E(uint16_t offset, D3DDECLTYPE type, D3DDECLUSAGE usage, uint8_t index = 0)
{
    // The index tells apart elements of the same usage: format 5 has texture coordinates 0 at
    // offset 16 and 1 at offset 24.
    return {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
}

// Sizes in bytes are 8, 12, 16 and 4. Offsets are running sums of them: in format 3 the position
// ends at 12, the normal at 24 and the colour at 28, where the texture coordinates start.
constexpr D3DDECLTYPE F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
                      COL = D3DDECLTYPE_D3DCOLOR;
constexpr D3DDECLUSAGE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, CLR = D3DDECLUSAGE_COLOR,
                       TEX = D3DDECLUSAGE_TEXCOORD, TAN = D3DDECLUSAGE_TANGENT, BW = D3DDECLUSAGE_BLENDWEIGHT,
                       BI = D3DDECLUSAGE_BLENDINDICES;

// Ends a list; the rest of the array stays as end markers too.
ELEMENTLIST L(std::initializer_list<D3DVERTEXELEMENT9> elements)
{
    // Strictly less, so that at least one end marker follows the last element.
    assert(elements.size() < size_t(kMaxElements));
    ELEMENTLIST list;
    // Filled before the copy, so an empty list is end markers throughout and a short one is closed
    // without a separate step.
    list.fill(D3DDECL_END);
    int i = 0;
    for (const D3DVERTEXELEMENT9& e : elements)
        list[size_t(i++)] = e;
    return list;
}

// The element list of every vertex format, by code (0 has none).
const std::array<ELEMENTLIST, VF_COUNT>& Lists()
{
    // A row's position is its format code, so rows can't be reordered and a new format goes at its
    // own index. A missing row would still compile but be zero-filled, with no end marker. Built
    // on the first call and kept for the program's life, which keeps the pointers from GetElements
    // valid.
    static const std::array<ELEMENTLIST, VF_COUNT> lists = {
        L({}),
        L({E(0, F3, POS), E(12, COL, CLR), E(16, F2, TEX)}),                                       // 1
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F2, TEX)}),                                        // 2
        L({E(0, F3, POS), E(12, F3, NRM), E(24, COL, CLR), E(28, F2, TEX)}),                       // 3
        L({E(0, F4, POS), E(16, COL, CLR), E(20, F2, TEX)}),                                       // 4
        L({E(0, F3, POS), E(12, COL, CLR), E(16, F2, TEX), E(24, F2, TEX, 1)}),                    // 5
        L({E(0, F3, POS), E(12, F3, NRM), E(24, COL, CLR), E(28, F2, TEX), E(36, F2, TEX, 1)}),    // 6
        L({E(0, F4, POS), E(16, F2, TEX)}),                                                        // 7
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F4, TAN), E(40, F2, TEX)}),                        // 8
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F4, TAN), E(40, COL, CLR), E(44, F2, TEX)}),       // 9
        L({E(0, F3, POS), E(12, F4, BW), E(28, F4, BI), E(44, F3, NRM), E(56, F4, TAN), E(72, F2, TEX)}), // 10
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F4, TAN), E(40, COL, CLR), E(44, F2, TEX), E(52, F2, TEX, 1)}), // 11
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F4, TAN), E(40, COL, CLR), E(44, COL, CLR, 1), E(48, F2, TEX)}), // 12
        L({E(0, F3, POS), E(12, COL, CLR), E(16, F2, TEX), E(24, F2, TEX, 1)}),                    // 13
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F3, TAN), E(36, F2, TEX)}),                        // 14
        L({E(0, F3, POS), E(12, F4, BW), E(28, F4, BI), E(44, F3, NRM), E(56, F3, TAN), E(68, F2, TEX)}), // 15
        L({E(0, F3, POS), E(12, F4, BW), E(28, F4, BI), E(44, F3, NRM), E(56, F4, TAN), E(72, COL, CLR),
           E(76, F2, TEX)}),                                                                       // 16
        L({E(0, F3, POS), E(12, COL, CLR), E(16, F2, TEX)}),                                       // 17
        L({E(0, F3, POS)}),                                                                        // 18
        L({E(0, F3, POS), E(12, COL, CLR)}),                                                       // 19
        L({E(0, F3, POS), E(12, F3, NRM)}),                                                        // 20
        L({E(0, F3, POS), E(12, F2, TEX)}),                                                        // 21
        L({E(0, F3, POS), E(12, F2, TEX), E(20, F2, TEX, 1)}),                                     // 22
        L({E(0, F3, POS), E(12, F3, NRM), E(24, F2, TEX), E(32, F2, TEX, 1)}),                     // 23
    };
    return lists;
}

} // namespace

const D3DVERTEXELEMENT9* VERTEXDECLARATIONSDX9::GetElements(int32_t code)
{
    // Code 0 is turned away too, although the table holds an empty row for it.
    return code >= 1 && code < VF_COUNT ? Lists()[size_t(code)].data() : nullptr;
}

// The code is not checked here: one out of range passes a null list on to the helper.
uint32_t VERTEXDECLARATIONSDX9::GetFVF(int32_t code) { return D3DXFVFFromDeclarator(GetElements(code)); }

void VERTEXDECLARATIONSDX9::Build(IDirect3DDevice9* device)
{
    // Dropping the old set first lets Build be called again without leaking it; with a null device
    // the call just empties the table.
    Release();
    if (!device)
        return;
    // Starts at 1, so slot 0 stays null.
    for (int32_t code = 1; code < VF_COUNT; ++code) {
        IDirect3DVertexDeclaration9* declaration = nullptr;
        // A call that succeeds but hands back no object counts as a failure too.
        if (FAILED(device->CreateVertexDeclaration(GetElements(code), &declaration)) || !declaration) {
            ERRORLOG::LogError("Error creating declaration for:%s", GetVertexFormatName(code));
            declaration = nullptr;
        }
        // The slot takes over the reference the device returned and holds it until Release.
        m_declarations[code] = declaration;
    }
}

// Releases every declaration.
void VERTEXDECLARATIONSDX9::Release()
{
    // Bound by reference so that the reset below clears the slot itself. That makes a second
    // Release harmless, as when the destructor follows an explicit call.
    for (IDirect3DVertexDeclaration9*& declaration : m_declarations) {
        if (declaration)
            declaration->Release();
        declaration = nullptr;
    }
}

IDirect3DVertexDeclaration9* VERTEXDECLARATIONSDX9::GetDeclaration(int32_t code) const
{
    // No reference is added: the pointer is borrowed from the table, and a caller should not keep
    // it past the next Build or Release.
    return code >= 1 && code < VF_COUNT ? m_declarations[code] : nullptr;
}

} // namespace vossik

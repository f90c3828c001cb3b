// Helpers beside the device interface in the shape of the extension library's calls: the pixel-
// shader profile and a declaration's fixed-function vertex code.
#include "platform/gfx/D3DXHelpers.h"

namespace vossik {

const char* D3DXGetPixelShaderProfile(IDirect3DDevice9* device)
{
    return device ? device->GetPixelShaderProfile() : "";
}

namespace {

// Rank of an element in the fixed-function order and its bit; 0 bit: not representable.
struct FVFSLOT {
    int rank;
    uint32_t bit;
    uint32_t bytes;
};

// The fixed-function slot of an element, for the given number of texture sets.
FVFSLOT SlotOf(const D3DVERTEXELEMENT9& e, uint32_t texSets)
{
    if (e.Stream != 0 || e.Method != D3DDECLMETHOD_DEFAULT)
        return {0, 0, 0};
    switch (e.Usage) {
    case D3DDECLUSAGE_POSITION:
        if (e.Type == D3DDECLTYPE_FLOAT3 && e.UsageIndex == 0)
            return {0, D3DFVF_XYZ, 12};
        break;
    case D3DDECLUSAGE_NORMAL:
        if (e.Type == D3DDECLTYPE_FLOAT3 && e.UsageIndex == 0)
            return {1, D3DFVF_NORMAL, 12};
        break;
    case D3DDECLUSAGE_COLOR:
        if (e.Type == D3DDECLTYPE_D3DCOLOR && e.UsageIndex <= 1)
            return {2 + e.UsageIndex, e.UsageIndex == 0 ? D3DFVF_DIFFUSE : D3DFVF_SPECULAR, 4};
        break;
    case D3DDECLUSAGE_TEXCOORD:
        // Sets are counted, not flagged: each must be the next one.
        if (e.Type == D3DDECLTYPE_FLOAT2 && e.UsageIndex == texSets)
            return {4 + e.UsageIndex, 1u << D3DFVF_TEXCOUNT_SHIFT, 8};
        break;
    default: break;
    }
    return {0, 0, 0};
}

} // namespace

constexpr int kMaxDeclLength = 64;

uint32_t D3DXFVFFromDeclarator(const D3DVERTEXELEMENT9* elements)
{
    if (!elements)
        return 0;
    uint32_t fvf = 0, offset = 0, texSets = 0;
    int lastRank = -1;
    for (int i = 0; elements[i].Stream != D3DDECL_END.Stream; ++i) {
        if (i == kMaxDeclLength)
            return 0; // no end marker where one must be
        const D3DVERTEXELEMENT9& e = elements[i];
        const FVFSLOT slot = SlotOf(e, texSets);
        if (slot.bit == 0 || slot.rank <= lastRank || e.Offset != offset)
            return 0;
        if (e.Usage == D3DDECLUSAGE_TEXCOORD)
            ++texSets;
        fvf += slot.bit;
        offset += slot.bytes;
        lastRank = slot.rank;
    }
    return fvf;
}

} // namespace vossik

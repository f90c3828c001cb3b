#pragma once
// The device declaration of every engine vertex format: element lists written from the formats'
// layouts and one declaration object per code, built at device creation. A code whose creation
// fails stays without one; the rest are still built. Main thread.
#include "platform/gfx/Direct3D9.h"
#include "render/formats/VertexFormat.h"

#include <cstdint>

namespace vossik {

class VERTEXDECLARATIONSDX9 {
public:
    VERTEXDECLARATIONSDX9() = default;
    ~VERTEXDECLARATIONSDX9() { Release(); }
    VERTEXDECLARATIONSDX9(const VERTEXDECLARATIONSDX9&) = delete;
    VERTEXDECLARATIONSDX9& operator=(const VERTEXDECLARATIONSDX9&) = delete;

    // Codes 1..23 in order; "Error creating declaration for:%s" for each one the device refuses.
    void Build(IDirect3DDevice9* device);
    void Release();
    // Null for codes outside 1..23 (and for a code whose creation failed).
    IDirect3DVertexDeclaration9* GetDeclaration(int32_t code) const;
    // The list ends with D3DDECL_END; null outside 1..23. Available without a device.
    static const D3DVERTEXELEMENT9* GetElements(int32_t code);
    // The fixed-function vertex code derived from the list; 0 when it has none.
    static uint32_t GetFVF(int32_t code);

private:
    IDirect3DVertexDeclaration9* m_declarations[VF_COUNT] = {};
};

} // namespace vossik

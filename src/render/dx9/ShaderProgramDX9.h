#pragma once
// What the renderer asks of a shader program when it binds one: the compiled permutation for a
// permutation key, with its native shader and the block constants it reads. The program
// templates implement it; the renderer only reads what they answer. Main thread.
#include "platform/gfx/Direct3D9.h"
#include "render/device/ShaderConstants.h"

#include <cstdint>
#include <vector>

namespace vossik {

// One constant of a permutation: the name's position in kShaderConstantNames, the first
// register and the element count the shader declares; customIndex is the renderer's custom
// constant a binding of the last name (EXTENDED) stands for.
struct SHADERBINDINGDX9 {
    int32_t constant = -1;
    uint32_t firstRegister = 0;
    uint32_t elements = 0;
    uint32_t customIndex = 0;
    bool operator==(const SHADERBINDINGDX9&) const = default;
};

// A compiled variant: one of the two shaders is set, by the program's kind.
struct SHADERPERMUTATIONDX9 {
    IDirect3DVertexShader9* vertexShader = nullptr; // owned by the program
    IDirect3DPixelShader9* pixelShader = nullptr;   // owned by the program
    std::vector<SHADERBINDINGDX9> bindings;
};

class ISHADERPROGRAMDX9 {
public:
    // Null when the program has no permutation for the key.
    virtual const SHADERPERMUTATIONDX9* GetPermutation(const SHADERKEY& key) = 0;

protected:
    ~ISHADERPROGRAMDX9() = default;
};

// How many registers an upload of a block constant takes, by its kind: matrices 4, arrays the
// declared elements (at most the field's size), skin matrices 4 per bone in use, others the
// field's size; 0 for names not fed from the block.
uint32_t ShaderConstantRegisters(int32_t constant, uint32_t elements, int32_t skinMatrices);

} // namespace vossik

// Program binding and constant upload of the Direct3D 9 renderer.
#include "render/dx9/RendererDX9.h"
#include "core/base/FastCast.h"

#include "Resources/system/ResourceMaster.h"
#include "Scene/Camera.h"
#include "core/base/ErrorLog.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace vossik {

// Binds vertex and pixel programs and fills their constant registers from the shared shader
// constant block. A bind masks the renderer's current key, asks the program for the permutation
// under it, uploads the constants that permutation lists, and then sets the shader on the device
// only if program or key differs from the remembered pair. Because the upload comes before that
// comparison, constants changed between draws reach the device even when the shader stays bound.
uint32_t ShaderConstantRegisters(int32_t constant, uint32_t elements, int32_t skinMatrices)
{
    if (constant < 0 || constant >= kShaderConstantFieldCount)
        return 0; // the markers: nothing in the block
    static const int32_t kSkin = FindShaderConstant("g_skinMatrix");
    const SHADERCONSTANTFIELD& field = kShaderConstantFields[constant];
    // A register holds four floats, 16 bytes, so a 64-byte field gives 4 and one under 16 bytes
    // gives 0, which the upload skips.
    const uint32_t fieldRegisters = field.bytes / 16;
    // The count follows the matrices in use, not the binding's element count: 2 matrices need 8
    // registers, and zero or a negative count needs none.
    if (constant == kSkin)
        return 4 * uint32_t(std::clamp(skinMatrices, 0, RENDERER::kMaxSkinMatrices));
    // A single matrix goes up whole even when the binding lists fewer elements, so this test must
    // precede the general limit below.
    if (std::strncmp(field.name, "g_mat", 5) == 0 && field.bytes == sizeof(MATRIX4))
        return 4;
    if (fieldRegisters > 1)
        return std::min(elements, fieldRegisters); // never past the field
    return fieldRegisters;
}

// Bits outside the masks neither select a permutation nor cause a rebind when they change.
SHADERKEY RENDERERDX9::VertexShaderKey() const
{
    SHADERKEY key = vertexKey;
    key.light &= kVertexKeyLightMask;
    key.pixel &= kVertexKeyPixelMask;
    if (caps[CAP_SHADERVERSION] < 3)
        key.light &= kVertexKeyLightMaskBelow3;
    return key;
}

// With the vertex part zeroed, a change there alone keeps the same pixel permutation.
SHADERKEY RENDERERDX9::PixelShaderKey() const
{
    SHADERKEY key = pixelKey;
    key.vertex = 0;
    return key;
}

// The caller must have checked the device. Camera values are written to the block only on the
// vertex path, so a pixel upload sends whatever the last vertex upload left there.
void RENDERERDX9::UploadConstants(const SHADERPERMUTATIONDX9& permutation, bool vertex)
{
    SHADERCONSTANTS& block = *GetShaderConstants();
    if (vertex) {
        if (CAMERA* camera = GetActiveRenderCamera()) {
            const VECTOR3& p = camera->GetPos();
            const VECTOR3 forward = camera->GetRotation().GetForward();
            block.g_cameraPos = VECTOR4(p.x, p.y, p.z, 1.0f);
            block.g_cameraDir = VECTOR4(forward.x, forward.y, forward.z, 0.0f);
            block.g_NearFarClipDist = VECTOR4(camera->GetNearClipping(), camera->GetFarClipping(), 0.0f, 0.0f);
        }
    }
    const auto* base = reinterpret_cast<const uint8_t*>(&block);
    for (const SHADERBINDINGDX9& b : permutation.bindings) {
        const uint32_t registers = ShaderConstantRegisters(b.constant, b.elements, GetSkinMatrixCount());
        if (registers == 0)
            continue;
        // The offset counts bytes, so it is added before the cast to float.
        const auto* data = reinterpret_cast<const float*>(base + kShaderConstantFields[b.constant].offset);
        if (vertex)
            g_D3DDevice->SetVertexShaderConstantF(b.firstRegister, data, registers);
        else
            g_D3DDevice->SetPixelShaderConstantF(b.firstRegister, data, registers);
    }
}

bool RENDERERDX9::SetVertexShader(RESOURCEMASTER* program)
{
    if (caps[CAP_SHADERVERSION] == 0 || !program || !g_D3DDevice)
        return false;
    auto* source = FastCast<ISHADERPROGRAMDX9>(program);
    const SHADERKEY key = VertexShaderKey();
    const SHADERPERMUTATIONDX9* permutation = source ? source->GetPermutation(key) : nullptr;
    if (!permutation) {
        ERRORLOG::LogError("RENDERERDX9::SetVertexShader - Could not get the compiled native shader");
        return false;
    }
    UploadConstants(*permutation, true);
    if (program == m_vertexProgram && key == m_vertexProgramKey)
        return true;
    if (FAILED(g_D3DDevice->SetVertexShader(permutation->vertexShader))) {
        ERRORLOG::LogError("Invalid shader!");
        // Forgetting the pair makes the next call try the device again instead of taking the early
        // return.
        m_vertexProgram = nullptr;
        m_vertexProgramKey.Clear();
        return false;
    }
    m_vertexProgram = program;
    m_vertexProgramKey = key;
    return true;
}

bool RENDERERDX9::SetPixelShader(RESOURCEMASTER* program)
{
    if (caps[CAP_SHADERVERSION] == 0 || !g_D3DDevice)
        return false;
    // Null is a valid request here, unlike for vertex programs: it unbinds the pixel shader and
    // succeeds.
    if (!program) {
        g_D3DDevice->SetPixelShader(nullptr);
        m_pixelProgram = nullptr;
        m_pixelProgramKey.Clear();
        return true;
    }
    auto* source = FastCast<ISHADERPROGRAMDX9>(program);
    const SHADERKEY key = PixelShaderKey();
    const SHADERPERMUTATIONDX9* permutation = source ? source->GetPermutation(key) : nullptr;
    if (!permutation)
        return false; // the shader bound before stays; the caller may fall back to the defaults
    UploadConstants(*permutation, false);
    if (program == m_pixelProgram && key == m_pixelProgramKey)
        return true;
    if (FAILED(g_D3DDevice->SetPixelShader(permutation->pixelShader))) {
        m_pixelProgram = nullptr;
        m_pixelProgramKey.Clear();
        return false;
    }
    m_pixelProgram = program;
    m_pixelProgramKey = key;
    return true;
}

// Case is ignored and the first match wins; index is left untouched when nothing matches.
bool RENDERERDX9::FindCustomConstant(const char* name, int32_t& index) const
{
    if (!name)
        return false;
    for (size_t i = 0; i < m_customConstants.size(); ++i)
        if (strcasecmp(m_customConstants[i].name.c_str(), name) == 0) {
            index = int32_t(i);
            return true;
        }
    return false;
}

} // namespace vossik

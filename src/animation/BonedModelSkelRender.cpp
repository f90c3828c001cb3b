// Drawing of a skeletal model copy from its template's shared buffers.
//
// Hardware path: the template's vertices stay in the bind pose; each hardware mesh uploads one
// skin matrix per bone and its part's material draws it. Processor path: the copy skins every
// vertex into the shared vertex buffer each draw and writes its faces once. Both draw the parts
// in the order of the template's priority list, with the copy's material overrides.
#include "animation/BonedModelSkelResource.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "animation/BonedModelSkel.h"
#include "animation/SkinDecomposition.h"
#include "animation/SkinMaterials.h"
#include "animation/SkinnedBuffers.h"
#include "animation/MotionController.h"
#include "animation/skel/model/SkelHardwareModel.h"
#include "animation/skel/model/SkelModel.h"
#include "animation/skel/model/SkelRenderer.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/device/RenderBuffers.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderConstants.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <vector>

namespace vossik {

namespace {

// A controller that supplies matrices replaces the animation's (a ragdoll).
const MOTIONCONTROLLER* MatrixController(const BONEDMODELRESOURCE& copy)
{
    const MOTIONCONTROLLER* controller = copy.GetMotionController();
    return controller && controller->active && controller->boneCount > 0 ? controller : nullptr;
}


} // namespace

bool BONEDMODELSKELRESOURCE::IsOpaque()
{
    BONEDMODELSKELMASTER* model = Template();
    return model && model->AllMaterialsOpaque() && opacity >= 1.0f;
}

RESOURCEMASTER* BONEDMODELSKELRESOURCE::PartMaterial(BONEDMODELSKELMASTER& model, int part) const
{
    if (RESOURCEMASTER* material = PartOverride(part))
        return material;
    const PARTINFO* entry = model.FindPart(part);
    return entry ? entry->material : nullptr;
}

// Draws the copy: a test's draw hook first, then the world transform (the controller's, the
// copy's, or the identity while exploding, as the pieces carry world transforms), a cull against
// the camera outside shadow passes, and the hardware or software path.
void BONEDMODELSKELRESOURCE::Render()
{
    if (drawOverrideEnabled && drawOverride) {
        drawOverride(drawOverrideContext, this);
        return;
    }
    BONEDMODELSKELMASTER* model = Template();
    RENDERER* r = RENDERER::Current();
    if (opacity <= 0.0f || !m_model || !model || !r)
        return;
    SKINNEDBUFFERS* buffers = model->RenderBuffers();
    if (!buffers || !buffers->IsBuilt())
        return;

    const MOTIONCONTROLLER* controller = MatrixController(*this);
    const bool exploding = IsExploding();
    MATRIX4 world = MATRIX4::Identity();
    if (controller)
        world = controller->transform;
    else if (!exploding)
        world = GetLocalMatrix();
    if (!exploding && !controller && !r->renderingShadowMaps) {
        BOUNDSBOX box;
        box.SetFromMinMax(model->GetBoundingBoxMin(), model->GetBoundingBoxMax());
        box.Transform(world);
        auto* camera = dynamic_cast<CAMERA*>(r->GetActiveCamera());
            if (camera && BOUNDSBOX::Classify(box, camera->volume) == kOutside)
            return;
    }

    r->GetShaderConstants()->g_matWorld = world;
    if (buffers->IsHardware())
        RenderModelHardware(*model, *buffers, exploding && model->GetExplosionType() == BONEDMODELMASTER::EXPLOSION_DECOMPOSITION);
    else
        RenderModel(*model, *buffers);
    m_draw = DRAWSTATE();
    r->GetShaderConstants()->g_matWorld = MATRIX4::Identity();
}

// Hardware skinning. Steps:
//   1. the buffers: the decomposition's pieces when exploding, else the model's vertices and
//      faces;
//   2. per hardware mesh in the template's draw order: its bones' matrices (from the motion
//      controller, the pieces' bodies, or the skeleton) into the skin constants, then its
//      faces drawn with its material;
//   3. no skin matrices left set.
void BONEDMODELSKELRESOURCE::RenderModelHardware(BONEDMODELSKELMASTER& model, SKINNEDBUFFERS& buffers, bool explode)
{
    RENDERER& r = *RENDERER::Current();
    SkelHardwareModel* hardware = buffers.HardwareModel();
    const SKINDECOMPOSITION* pieces = explode ? buffers.Decomposition() : nullptr;
    if (!hardware || (explode && !pieces))
        return;
    if (explode) {
        if (!r.SetVertexBuffer(buffers.DecompositionBufferId(), 0)) {
            ERRORLOG::LogError("BONEDMODELSKELRESOURCE::_RenderPhysicExplode - Could not set vertex buffer");
            return;
        }
        r.SetVertexFormat(VF_COLORLIGHTED3DTGSKIN);
    } else {
        if (!r.SetVertexBuffer(buffers.VertexBufferId(), 0)) {
            ERRORLOG::LogError("BONEDMODELSKELRESOURCE::_RenderModelHardware - Could not set vertex buffer");
            return;
        }
        r.SetVertexFormat(buffers.VertexFormat());
        if (!r.SetFaceBuffer(buffers.FaceBufferId(), 0))
            ERRORLOG::LogError("BONEDMODELSKELRESOURCE::_RenderModelHardware - Could not set face buffer");
    }

    const MOTIONCONTROLLER* controller = MatrixController(*this);
    const bool exploding = IsExploding();
    SHADERCONSTANTS& constants = *r.GetShaderConstants();
    const std::vector<int> order = model.HardwareDrawOrder();
    for (int index : order) {
        if (!hardware->SelectHardwareMesh(index))
            continue;
        const SkelHardwareModel::HardwareMesh& mesh = hardware->GetVectorHardwareMesh()[size_t(index)];
        // Each hardware mesh has its own palette; the count is reset first so a failed mesh cannot draw
        // with the previous mesh's bones.
        r.SetSkinMatrixCount(0);
        const int bones = std::min(hardware->GetBoneCount(), int(RENDERER::kMaxSkinMatrices));
        if (controller) {
            for (int slot = 0; slot < bones; ++slot) {
                const int bone = hardware->GetBoneId(slot);
                constants.g_skinMatrix[slot] = bone >= 0 && bone < int(controller->boneMatrices.size())
                                                   ? controller->boneMatrices[size_t(bone)]
                                                   : MATRIX4::Identity();
            }
        } else if (exploding) {
            // Exploding: a bone follows its piece's body, through the inverse bind pose and the copy's scale.
            MATRIX4 scaling = MATRIX4::Identity();
            scaling.m[0] = scale.x;
            scaling.m[5] = scale.y;
            scaling.m[10] = scale.z;
            for (int slot = 0; slot < bones; ++slot) {
                const int bone = hardware->GetBoneId(slot);
                MATRIX4 inverseBind;
                if (!GetBoneInverseBindPose(bone, inverseBind))
                    inverseBind = MATRIX4::Identity();
                const MATRIX4& piece = bone >= 0 && bone < int(pieceMatrices.size()) ? pieceMatrices[size_t(bone)]
                                                                                     : MATRIX4::Identity();
                MATRIX4 scaled;
                MATRIX4::Multiply(inverseBind, scaling, scaled);
                MATRIX4::Multiply(scaled, piece, constants.g_skinMatrix[slot]);
            }
        } else {
            SKINNEDBUFFERS::SkinMatrices(*hardware, m_model->GetSkeleton(), constants.g_skinMatrix, bones);
        }
        r.SetSkinMatrixCount(bones);

        RESOURCEMASTER* material = PartMaterial(model, mesh.submeshId);
        if (!material || !IsPartDrawn(mesh.submeshId))
            continue;
        if (explode) {
            const std::vector<BONEMODELPART>& parts = pieces->Parts();
            if (index >= int(parts.size()))
                continue;
            const BONEMODELPART& part = parts[size_t(index)];
            m_draw = {2, uint32_t(part.firstVertex), uint32_t(part.vertexCount), 0, 0};
        } else {
            r.SetFaceBuffer(buffers.FaceBufferId(), mesh.baseVertexIndex);
            m_draw = {1, 0, uint32_t(mesh.vertexCount), uint32_t(mesh.startIndex / 3), uint32_t(mesh.faceCount)};
        }
        SKINMATERIALS::Get()->Draw(material, this, opacity);
    }
    r.SetSkinMatrixCount(0);
}

// Called back by the material once per pass: mode 1 and 3 draw an indexed range, mode 2 the
// decomposition's unindexed triangles.
void BONEDMODELSKELRESOURCE::RenderGeometry()
{
    RENDERER* r = RENDERER::Current();
    if (!r)
        return;
    switch (m_draw.mode) {
    case 1:
    case 3:
        if (m_draw.faceCount >= 1)
            r->RenderIndexTriangleList(0, m_draw.vertexCount, m_draw.firstFace, m_draw.faceCount);
        break;
    case 2:
        if (m_draw.vertexCount / 3 >= 1)
            r->RenderTriangleList(m_draw.firstVertex, m_draw.vertexCount / 3);
        break;
    default:
        break;
    }
}

bool BONEDMODELSKELRESOURCE::UpdateRenderResources()
{
    SkelRenderer* skin = m_model ? m_model->GetRenderer() : nullptr;
    if (!skin) {
        ERRORLOG::LogError("_UpdateRenderResources - m_skelModel null");
        return false;
    }
    BONEDMODELSKELMASTER* model = Template();
    SKINNEDBUFFERS* buffers = model ? model->RenderBuffers() : nullptr;
    RenderFaceBuffer* faces = buffers ? RENDERER::Current()->GetFaceBuffer(buffers->FaceBufferId()) : nullptr;
    if (!faces || !skin->BeginRendering()) {
        ERRORLOG::LogError("_UpdateRenderResources - No buffers");
        return false;
    }
    m_drawVertexCount = 0;
    m_drawFaceCount = 0;
    for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
        for (int submesh = 0; submesh < skin->GetSubmeshCount(mesh); ++submesh)
            if (skin->SelectMeshSubmesh(mesh, submesh)) {
                m_drawVertexCount += skin->GetVertexCount();
                m_drawFaceCount += skin->GetFaceCount();
            }
    // The copy's counts must fit what the template sized: the buffers are shared.
    if (uint32_t(m_drawFaceCount) > faces->GetSize() || uint32_t(m_drawVertexCount) > uint32_t(buffers->VertexCount())) {
        ERRORLOG::LogError("_UpdateRenderResources - model larger than its buffers");
        skin->EndRendering();
        return false;
    }
    uint32_t first = 0;
    for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
        for (int submesh = 0; submesh < skin->GetSubmeshCount(mesh); ++submesh) {
            if (!skin->SelectMeshSubmesh(mesh, submesh))
                continue;
            const uint32_t count = uint32_t(skin->GetFaceCount());
            if (count == 0)
                continue;
            auto* at = static_cast<uint16_t*>(faces->LockElementsAt(first, count));
            if (at) {
                skin->GetFaces(at);
                faces->Unlock();
            }
            first += count;
        }
    skin->EndRendering();
    m_facesPending = false;
    return true;
}

// Software skinning. Steps:
//   1. the face buffers brought up to date, the skin renderer begun, the buffers checked;
//   2. every submesh's deformed vertices written into the shared vertex buffer (with tangents
//      when the device takes them), each submesh's first vertex and face noted;
//   3. per mesh in the template's priority order, each submesh drawn with its material.
void BONEDMODELSKELRESOURCE::RenderModel(BONEDMODELSKELMASTER& model, SKINNEDBUFFERS& buffers)
{
    RENDERER& r = *RENDERER::Current();
    if (m_facesPending && !UpdateRenderResources())
        return;
    SkelRenderer* skin = m_model->GetRenderer();
    if (!skin || !skin->BeginRendering()) {
        ERRORLOG::LogError("Could not start skelrenderer");
        return;
    }
    RenderVertexBuffer* vertices = r.GetVertexBuffer(buffers.VertexBufferId());
    if (!vertices || !r.GetFaceBuffer(buffers.FaceBufferId())) {
        ERRORLOG::LogError("No buffers");
        skin->EndRendering();
        return;
    }
    r.SetVertexFormat(buffers.VertexFormat());
    // Software vertices: position, normal, tangent (with handedness) and uv, 48 bytes, or position,
    // normal and uv, 32 bytes, without tangents.
    const bool tangents = r.GetCap("CanHandleTangents") != 0;
    const uint32_t stride = tangents ? 48u : 32u;
    auto* target = m_drawVertexCount > 0 && vertices->GetStride() == stride && uint32_t(m_drawVertexCount) <= vertices->GetSize()
                       ? static_cast<uint8_t*>(vertices->LockElements(uint32_t(m_drawVertexCount)))
                       : nullptr;
    if (!target) {
        ERRORLOG::LogError("Null vertex buffer!");
        skin->EndRendering();
        return;
    }
    // 2. The deformed vertices.
    std::vector<std::pair<int, int>> starts;
    int firstVertex = 0, firstFace = 0;
    for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh)
        for (int submesh = 0; submesh < skin->GetSubmeshCount(mesh); ++submesh) {
            if (!skin->SelectMeshSubmesh(mesh, submesh))
                continue;
            if (int(starts.size()) <= submesh)
                starts.resize(size_t(submesh) + 1);
            starts[size_t(submesh)] = {firstVertex, firstFace};
            auto* at = reinterpret_cast<float*>(target + size_t(firstVertex) * stride);
            if (tangents) {
                skin->GetVertices(at, int(stride));
                skin->GetNormals(at + 3, int(stride));
                skin->GetTangentSpaces(0, at + 6, int(stride));
                skin->GetTextureCoordinates(0, at + 10, int(stride));
            } else {
                skin->GetVerticesNormalsAndTexCoords(at, 1);
            }
            firstVertex += skin->GetVertexCount();
            firstFace += skin->GetFaceCount();
        }
    vertices->Unlock();
    // The part offsets are shared by every copy: the first draw records them.
    if (!model.PartOffsetsSet())
        model.SetPartOffsets(starts);

    if (!r.SetVertexBuffer(buffers.VertexBufferId(), 0)) {
        ERRORLOG::LogError("Could not set vertex buffer");
        skin->EndRendering();
        return;
    }
    // 3. The draws.
    // Each mesh's submeshes draw in the template's priority order.
    const std::vector<int> priority = model.PriorityOrderList();
    for (int mesh = 0; mesh < skin->GetMeshCount(); ++mesh) {
        const int submeshes = skin->GetSubmeshCount(mesh);
        for (int position = 0; position < submeshes; ++position) {
            const int part = SKINNEDBUFFERS::ProcessorPart(priority, position, submeshes);
            if (!skin->SelectMeshSubmesh(mesh, part)) {
                ERRORLOG::LogError("Could not select submesh");
                continue;
            }
            const PARTINFO* entry = model.FindPart(part);
            if (!entry) {
                ERRORLOG::LogError("No SHader Info");
                continue;
            }
            RESOURCEMASTER* material = PartMaterial(model, part);
            if (!material) {
                ERRORLOG::LogError("NO shader!");
                continue;
            }
            if (!IsPartDrawn(part))
                continue;
            if (!r.SetFaceBuffer(buffers.FaceBufferId(), entry->firstVertex))
                ERRORLOG::LogError("Could not set face buffer");
            m_draw = {3, 0, uint32_t(skin->GetVertexCount()), uint32_t(entry->firstFace), uint32_t(skin->GetFaceCount())};
            SKINMATERIALS::Get()->Draw(material, this, opacity);
        }
    }
    skin->EndRendering();
}

} // namespace vossik

// Breaking static meshes: pieces generated at load time, the break of a copy into rigid bodies,
// its frames while broken, and the way back to a whole mesh.
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "render/meshes/RenderVertexModel.h"

#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "collision/physics/PhysicManager.h"
#include "collision/physics/PhysicMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "render/device/Renderer.h"
#include "render/formats/RvmPieces.h"
#include "render/device/ShaderConstants.h"
#include "render/formats/VertexFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace vossik {

namespace {

RENDERER* Renderer() { return dynamic_cast<RENDERER*>(g_Renderer); }

// Breaking runs on a loader thread; a short pause between pieces keeps it from starving the others.
void LoaderPause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

bool Finite(const VECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v / |v|; false for a zero or non-finite vector, which has no direction.
bool Normalised(const VECTOR3& v, VECTOR3& out)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    out = VECTOR3(v.x / length, v.y / length, v.z / length);
    return true;
}

// The rotation part of a row-vector matrix applied to a direction (no translation).
VECTOR3 Rotated(const VECTOR3& v, const MATRIX4& m)
{
    return VECTOR3(v.x * m.At(0, 0) + v.y * m.At(1, 0) + v.z * m.At(2, 0),
                   v.x * m.At(0, 1) + v.y * m.At(1, 1) + v.z * m.At(2, 1),
                   v.x * m.At(0, 2) + v.y * m.At(1, 2) + v.z * m.At(2, 2));
}

// Registered with physics so that when the physics world goes, no broken copy keeps bodies in it.
void UnbreakAllHook()
{
    if (RenderVertexModelMANAGER* models = RenderVertexModelMANAGER::Find())
        models->UnbreakAll();
}

} // namespace

// ---- generated pieces ----

// Steps:
//   1. the triangles of the mesh (a strip unrolled), never past what was read;
//   2. the pieces grown from them (GrowRvmPieces), refused past 65536 corners, each piece's
//      range kept;
//   3. the destructible vertex and face buffers made and filled from the pieces' corners.
void RenderVertexModelMASTER::GenerateDestructible(std::span<const uint8_t> vertices, uint32_t vertexCount,
                                                   std::span<const uint16_t> faces, uint32_t faceCount, bool strip)
{
    static constexpr const char* kWhere = "RenderVertexModelMASTER::GenerateDestructible";
    if (!m_mesh) {
        ERRORLOG::LogError("%s> null mesh", kWhere);
        return;
    }
    const uint32_t stride = GetVertexFormatStride(m_targetFormat);
    // Never past what was read, whatever the header says.
    if (stride != 0)
        vertexCount = std::min<uint32_t>(vertexCount, uint32_t(vertices.size() / stride));
    // A strip of n indices holds n - 2 triangles; a list holds one per three indices.
    const uint32_t triangles = strip ? (faceCount >= 2 ? faceCount - 2 : 0) : faceCount;
    std::vector<RVMTRIANGLE> list;
    list.reserve(triangles);
    for (uint32_t f = 0; f < triangles; ++f) {
        const size_t at = strip ? size_t(f) : size_t(f) * 3;
        if (at + 3 > faces.size())
            break;
        RVMTRIANGLE t;
        if (MakeRvmTriangle(vertices.data(), m_targetFormat, int32_t(vertexCount), &faces[at], t))
            list.push_back(t);
        else
            ERRORLOG::LogError("%s> overflow of vertex adress for rvm %s", kWhere, FullName());
    }

    ReleaseDestructibleBuffers();
    RVMPIECESETTINGS settings;
    settings.piecesCount = m_piecesCount;
    settings.groupCount = m_groupCount;
    settings.extrude = m_generateExtrude;
    settings.extrudeDistance = m_extrudeDistance;
    settings.physicFactor = m_physicFactor;
    const uint64_t corners = uint64_t(list.size()) * (m_generateExtrude ? 4u : 1u) * 3u;
    if (corners > 65536u) {
        // The pieces' faces index their corners with 16 bits.
        ERRORLOG::LogError("%s> %llu corners are more than 16-bit faces reach for rvm %s", kWhere,
                           static_cast<unsigned long long>(corners), FullName());
        return;
    }
    std::vector<RVMTRIANGLE> out;
    std::vector<RVMPIECERANGE> ranges;
    GrowRvmPieces(list, settings, out, ranges, &LoaderPause);
    // Each piece gets its fitted box (for its body) and the frame that places its corners.
    for (const RVMPIECERANGE& range : ranges) {
        const RVMPIECEBOX box = FitRvmPiece(out.data() + range.first, range.count, m_physicFactor);
        RVMPIECE piece;
        piece.matrix = box.matrix;
        piece.inverse = box.inverse;
        piece.centre = box.centre;
        piece.extents = box.extents;
        m_pieces.push_back(piece);
        LoaderPause();
    }

    // The corners are drawn unindexed in effect: face i uses corners 3i, 3i + 1, 3i + 2, each bound to
    // its piece's skin matrix.
    RENDERER* r = Renderer();
    m_cornerFaceCount = uint32_t(out.size());
    RenderVertexBuffer* vb = r ? r->CreateVertexBuffer(VF_COLORLIGHTED3DTGSKIN, m_destructibleVertices) : nullptr;
    RenderFaceBuffer* fb = r ? r->CreateFaceBuffer(m_destructibleFaces) : nullptr;
    if (!vb || !fb || out.empty() || !vb->SetSize(m_cornerFaceCount * 3) || !fb->SetSize(m_cornerFaceCount))
        return;
    if (auto* v = static_cast<uint8_t*>(vb->LockElements(0))) {
        for (size_t t = 0; t < out.size(); ++t)
            std::memcpy(v + t * sizeof(out[t].v), out[t].v, sizeof(out[t].v));
        vb->Unlock();
    }
    if (auto* f = static_cast<uint16_t*>(fb->LockElements(0))) {
        for (uint32_t i = 0; i < m_cornerFaceCount * 3; ++i)
            f[i] = uint16_t(i);
        fb->Unlock();
    }
}

// ---- the kind ----

RenderVertexModelMANAGER* RenderVertexModelMANAGER::Find()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<RenderVertexModelMANAGER*>(registry->FindManager("RenderVertexModel")) : nullptr;
}

void RenderVertexModelMANAGER::UnbreakAll()
{
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster)
        for (RESOURCE* c = m->firstInUse; c; c = c->nextCopy)
            if (auto* model = dynamic_cast<RenderVertexModelRESOURCE*>(c))
                model->Unbreak();
}

// ---- skin matrices of the pieces ----

// Before the broken mesh draws, each piece's matrix becomes a skin matrix (as many as the palette
// holds); afterwards the count goes back to 0 so other objects draw unskinned.
void RVMDCallBack::PreRender()
{
    RENDERER* r = Renderer();
    if (!r || !m_owner || !m_owner->GetExplodingMesh())
        return;
    r->SetSkinMatrixCount(0);
    SHADERCONSTANTS& c = *r->GetShaderConstants();
    const std::vector<MATRIX4>& matrices = m_owner->GetPieceMatrices();
    const size_t count = std::min(matrices.size(), size_t(RENDERER::kMaxSkinMatrices));
    for (size_t i = 0; i < count; ++i) {
        c.g_skinMatrix[i] = matrices[i];
        r->SetSkinMatrixCount(int32_t(i + 1));
    }
}

void RVMDCallBack::PostRender()
{
    if (RENDERER* r = Renderer())
        r->SetSkinMatrixCount(0);
}

// ---- the break of a copy ----

void RenderVertexModelRESOURCE::Explode()
{
    static constexpr const char* kWhere = "RenderVertexModelRESOURCE::Explode";
    if (!m_mesh) {
        auto* actor = dynamic_cast<ACTOR*>(GetOwnerActor());
        ERRORLOG::LogError("%s> Cant exploide no original mesh! (%s Actor:%s)", kWhere, master->FullName(),
                           actor ? actor->GetName() : "null");
        return;
    }
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics || !physics->PhysicsEnabled()) {
        ERRORLOG::LogError("%s> Physics are not enabled, cant explode (%s)", kWhere, master->FullName());
        return;
    }
    if (m_exploding) {
        Unbreak();
        m_mesh->opacity = 1.0f;
    } else if (CreateExplodingMesh()) {
        m_mesh->opacity = 0.0f;
    }
}

// Steps:
//   1. the physics template (found by name once), one material and some pieces, else refused;
//   2. the exploding mesh over the template's piece geometry, queued for drawing;
//   3. the push: from a point, or along a direction in world or in the copy's space;
//   4. per piece a box body at the piece's place in the world, pushed, contacts off for a while.
bool RenderVertexModelRESOURCE::CreateExplodingMesh()
{
    static constexpr const char* kWhere = "RenderVertexModelRESOURCE::CreateExplodingMesh";
    RenderVertexModelMASTER* t = Template();
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    auto* body = g_Resources ? dynamic_cast<PHYSICMASTER*>(g_Resources->GetMasterById(t->m_physicMaster)) : nullptr;
    if (!body && physics) {
        body = dynamic_cast<PHYSICMASTER*>(physics->FindMaster(t->m_physicMasterName.CStr()));
        t->m_physicMaster = body ? body->id : SAFEID();
    }
    if (!body || !physics) {
        ERRORLOG::LogError("%s> Cant explode no physic master! master:%s", kWhere, t->FullName());
        return false;
    }
    if (t->GetShaderIds().size() >= 2) {
        auto* actor = dynamic_cast<ACTOR*>(GetOwnerActor());
        ERRORLOG::LogError("%s> Cannot explode a model with more than one Shader! master:%s actor:%s", kWhere,
                           t->FullName(), actor ? actor->GetName() : "null");
        return false;
    }
    if (t->m_pieces.empty()) {
        ERRORLOG::LogError("%s> Exploding with no parts!! master:%s", kWhere, t->FullName());
        return false;
    }
    // 2. The mesh.
    Unbreak();
    const VECTOR3 s = scale;
    MATRIX4 rot;
    rotation.GetMatrix(rot);

    m_explodingMesh = std::make_unique<RenderSimpleMesh>();
    m_explodingMesh->SetBuffers(t->m_destructibleFaces, t->m_destructibleVertices,
                                m_override.IsSet() ? m_override : t->GetCurrentShader());
    m_explodingMesh->SetZSort(zSort);
    m_explodingMesh->renderMask = uint32_t(t->GetRenderPassesFlags());
    m_explodingMesh->excludeMask = uint32_t(t->GetNoRenderPassesFlags());
    if (RENDERER* r = Renderer()) {
        m_explodingMesh->SetZSort(r->AddToRenderQueue(zSort, m_explodingMesh.get()));
        m_explodingMesh->flags |= RENDEROBJECT::kQueued;
    }
    m_explodingMesh->callback = std::make_unique<RVMDCallBack>(this);
    m_exploding = true;
    physics->AddReleasePhysicsHook(&UnbreakAllHook);

    // 3. The push: from a point, or along a direction in world or in the copy's space.
    const float f = m_explosionForce;
    VECTOR3 origin, direction;
    bool pushFromPoint = false, push = false;
    if (f > 0.0f && std::isfinite(f)) {
        // Parameter 0 pushes away from a point given in the copy's space, 1 along a world direction, 2 along
        // a direction in the copy's space; a force that is not positive and finite pushes nothing.
        if (m_explosionParameter == 0) {
            origin = LocalToParent(m_explosionPoint);
            pushFromPoint = Finite(origin);
        } else if (m_explosionParameter == 1) {
            push = Normalised(m_explosionPoint, direction);
        } else if (m_explosionParameter == 2) {
            VECTOR3 d;
            push = Normalised(m_explosionPoint, d) && Normalised(Rotated(d, rot), direction);
        }
    }
    // Pieces do not collide with each other at first, so they do not burst apart from their own overlap.
    if (t->GetPhysicNoContactTime() > 0.0f)
        m_explosionTimer = t->GetPhysicNoContactTime();

    // 4. The bodies.
    const size_t count = t->m_pieces.size();
    m_links.assign(count, nullptr);
    m_pieceMatrices.assign(count, MATRIX4::Identity());
    for (size_t i = 0; i < count; ++i) {
        RVMPIECE& piece = t->m_pieces[i];
        // The radius bounds the piece for culling and is half its largest extent.
        piece.radius = 0.5f * std::max({piece.extents.x, piece.extents.y, piece.extents.z});
        PHYSICPART part;
        part.local = MATRIX4::Identity();
        part.kind = kShapeBox;
        part.size = VECTOR3(piece.extents.x * s.x, piece.extents.y * s.y, piece.extents.z * s.z);
        MATRIX4 start;
        MATRIX4::Multiply(piece.matrix, rot, start);
        const VECTOR3 at = Rotated(VECTOR3(piece.centre.x * s.x, piece.centre.y * s.y, piece.centre.z * s.z), rot);
        const VECTOR3 p(at.x + position.x, at.y + position.y, at.z + position.z);
        start.SetRow(3, p.x, p.y, p.z, 1.0f);
        // A body of no finite size would poison the world at its next step.
        if (!Finite(part.size))
            continue;
        PHYSICLINK* link = physics->CreateLinkFromMaster(body);
        if (!link)
            continue;
        if (!physics->SetUpLink(link, 1, &part, start, nullptr)) {
            physics->DeleteLink(link);
            continue;
        }
        m_links[i] = link;
        m_pieceMatrices[i] = start;
        if (m_explosionTimer > 0.0f)
            link->DisableContactResponse();
        VECTOR3 away;
        if (pushFromPoint && Normalised(VECTOR3(p.x - origin.x, p.y - origin.y, p.z - origin.z), away))
            link->ApplyForce(VECTOR3(away.x * f, away.y * f, away.z * f));
        else if (push)
            link->ApplyForce(VECTOR3(direction.x * f, direction.y * f, direction.z * f));
    }
    return true;
}

void RenderVertexModelRESOURCE::Unbreak()
{
    if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
        for (PHYSICLINK* link : m_links)
            if (link)
                physics->DeleteLink(link);
    m_links.clear();
    m_pieceMatrices.clear();
    m_explodingMesh.reset(); // leaves the queue; deletes the callback
    m_exploding = false;
    m_explosionTimer = 0.0f;
}

// Each frame of a broken mesh:
//   1. the exploding mesh takes the copy's opacity and masks; contacts switched back on once
//      the no-contact time is over;
//   2. each piece's body transform read back into its skin matrix (a piece without a body
//      stays where it was);
//   3. the exploding mesh's bounds around the pieces; the whole mesh taken off the render queue.
void RenderVertexModelRESOURCE::StepBroken()
{
    RenderVertexModelMASTER* t = Template();
    RenderSimpleMesh* mesh = m_explodingMesh.get();
    if (!mesh)
        return;
    mesh->world = MATRIX4::Identity();
    mesh->opacity = opacity;
    mesh->lightMask = uint32_t(lightMask);
    mesh->renderMask = uint32_t(t->GetRenderPassesFlags());
    mesh->excludeMask = uint32_t(t->GetNoRenderPassesFlags());
    if (m_explosionTimer > 0.0f) {
        m_explosionTimer -= KernelClock().gameStep;
        if (m_explosionTimer <= 0.0f)
            for (PHYSICLINK* link : m_links)
                if (link)
                    link->EnableContactResponse();
    }
    const VECTOR3 s = scale;
    MATRIX4 scaling = MATRIX4::Identity();
    scaling.At(0, 0) = s.x;
    scaling.At(1, 1) = s.y;
    scaling.At(2, 2) = s.z;
    bool any = false;
    VECTOR3 low(-0.5f, -0.5f, -0.5f), high(0.5f, 0.5f, 0.5f);
    for (size_t i = 0; i < m_links.size() && i < t->m_pieces.size(); ++i) {
        MATRIX4 b;
        if (!m_links[i] || !m_links[i]->GetWorldTransform(b))
            continue;
        const RVMPIECE& piece = t->m_pieces[i];
        const VECTOR3 at(b.At(3, 0), b.At(3, 1), b.At(3, 2));
        const float r = piece.radius;
        if (!any) {
            low = VECTOR3(at.x - r, at.y - r, at.z - r);
            high = VECTOR3(at.x + r, at.y + r, at.z + r);
            any = true;
        } else {
            low = VECTOR3(std::min(low.x, at.x - r), std::min(low.y, at.y - r), std::min(low.z, at.z - r));
            high = VECTOR3(std::max(high.x, at.x + r), std::max(high.y, at.y + r), std::max(high.z, at.z + r));
        }
        MATRIX4 m = piece.inverse;
        VECTOR3 c;
        MATRIX4::TransformPoint(c, VECTOR3(-piece.centre.x, -piece.centre.y, -piece.centre.z), piece.inverse);
        m.SetRow(3, c.x * s.x, c.y * s.y, c.z * s.z, 1.0f);
        MATRIX4 mb, mbs;
        MATRIX4::Multiply(m, b, mb);
        MATRIX4::Multiply(mb, scaling, mbs);
        // A zero scale keeps the translation: there is nothing to undo.
        if (s.x != 0.0f)
            mbs.At(3, 0) /= s.x;
        if (s.y != 0.0f)
            mbs.At(3, 1) /= s.y;
        if (s.z != 0.0f)
            mbs.At(3, 2) /= s.z;
        m_pieceMatrices[i] = mbs;
    }
    BOUNDSBOX box;
    box.SetFromMinMax(low, high);
    box.Update();
    mesh->SetBounds(box, MATRIX4::Identity());
    if (m_mesh && (m_mesh->flags & RENDEROBJECT::kQueued)) {
        if (RENDERER* r = Renderer())
            r->Release(m_mesh->GetZSort(), m_mesh.get());
        m_mesh->flags &= ~RENDEROBJECT::kQueued;
    }
}

void RenderVertexModelRESOURCE::CmdExplode(SRESULT& result, const CMDARGS&)
{
    Explode();
    result.SetBool(true);
}

} // namespace vossik

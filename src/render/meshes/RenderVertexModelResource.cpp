// Static mesh instances: the mesh copy in and out of the render queue, its world matrix and
// bounds each step, tags, material changes and particle emission.
#include "render/meshes/RenderVertexModel.h"

#include "Scene/Actor.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "render/meshes/RenderMesh.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace vossik {

// Set by the particle system, which the render library does not depend on; null when absent.
RVMEMITHOOK g_RvmEmitHook = nullptr;

namespace {

// The material of an id, or null.
SHADERMASTER* Material(const SAFEID& id)
{
    return g_Resources ? dynamic_cast<SHADERMASTER*>(g_Resources->GetMasterById(id)) : nullptr;
}

// The id of a material by name, or an empty id.
SAFEID MaterialId(const char* name)
{
    SHADERMANAGER* kind = SHADERMANAGER::Instance();
    RESOURCEMASTER* found = kind && name ? kind->FindMaster(name) : nullptr;
    return found ? found->id : SAFEID();
}

} // namespace

// Script commands of a static-mesh copy.
CMDINFO RenderVertexModelRESOURCE::s_commands[] = {
    CMDINFO{"SetExplosion", 0, 3, 3, &CmdThunk<RenderVertexModelRESOURCE, &RenderVertexModelRESOURCE::CmdSetExplosion>},
    CMDINFO{"EmmitParticles", 0, 1, 1,
            &CmdThunk<RenderVertexModelRESOURCE, &RenderVertexModelRESOURCE::CmdEmmitParticles>},
    CMDINFO{"Explode", 0, 0, 0, &CmdThunk<RenderVertexModelRESOURCE, &RenderVertexModelRESOURCE::CmdExplode>},
    CMDINFO{},
};

// A copy of a static mesh: its own mesh copy (for its materials and queue slot), or a node in the
// template's batch when the template draws all copies in one call.
RenderVertexModelRESOURCE::RenderVertexModelRESOURCE(RenderVertexModelMASTER* master_) : ATTACHABLERESOURCE(master_) {}

RenderVertexModelRESOURCE::~RenderVertexModelRESOURCE()
{
    Unbreak();
    JoinBatch(false);
}

void RenderVertexModelRESOURCE::JoinBatch(bool on)
{
    RVMBatch* batch = master ? Template()->GetBatch() : nullptr;
    if (!batch)
        return;
    if (on) {
        DequeueMesh(m_mesh.get());
        batch->Register(&m_node);
    } else {
        batch->Unregister(&m_node);
    }
}

void RenderVertexModelRESOURCE::Release()
{
    Unbreak();
    ResetMaterials();
    ATTACHABLERESOURCE::Release();
}

// The mesh copy is made once the template's mesh has loaded; until then the copy draws nothing.
void RenderVertexModelRESOURCE::MakeCopy()
{
    RenderVertexModelMASTER* t = Template();
    if (m_mesh || !t || !t->GetMesh())
        return;
    m_mesh.reset(RenderMesh::CreateCopy(t->GetMesh()));
    if (!m_mesh)
        return;
    m_mesh->SetZSort(zSort);
    m_mesh->renderMask = uint32_t(t->GetRenderPassesFlags());
    m_mesh->excludeMask = uint32_t(t->GetNoRenderPassesFlags());
}

// A copy cannot start before its template's mesh exists.
bool RenderVertexModelRESOURCE::Init()
{
    MakeCopy();
    if (!m_mesh) {
        ERRORLOG::LogError("%s> null mesh (Master:%s)", "RenderVertexModelRESOURCE::Init", master->FullName());
        return false;
    }
    return true;
}

bool RenderVertexModelRESOURCE::IsReady()
{
    const int32_t state = master->loadState.load();
    const bool loaded = state == kMasterLoaded || state == kMasterReady;
    if (loaded)
        MakeCopy();
    return loaded;
}

// Active copies are queued for drawing (or join the batch) and take the template's tag count.
void RenderVertexModelRESOURCE::OnActivate()
{
    if (m_mesh && !m_mesh->releaseOnDestroy) {
        EnqueueMesh(m_mesh.get(), zSort);
        m_mesh->releaseOnDestroy = true;
    }
    if (Template()->GetBatch())
        JoinBatch(true);
    const int32_t tags = int32_t(Template()->GetTags().size());
    if (tags > 0)
        m_tagCount = tags;
}

void RenderVertexModelRESOURCE::Deactivate()
{
    if (m_mesh && m_mesh->releaseOnDestroy) {
        DequeueMesh(m_mesh.get());
        m_mesh->releaseOnDestroy = false;
    }
    JoinBatch(false);
}

// The world matrix from scale, rotation and position; rows are scaled so row vectors scale first.
void RenderVertexModelRESOURCE::UpdateWorld()
{
    MATRIX4 r;
    rotation.GetMatrix(r);
    // Row vectors: scale first, then the rotation, then the position.
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        m_world.SetRow(row, r.At(row, 0) * s[row], r.At(row, 1) * s[row], r.At(row, 2) * s[row], 0.0f);
    m_world.SetRow(3, position.x, position.y, position.z, 1.0f);
}

// Per step: an exploding copy steps its pieces; otherwise the copy joins the batch (when whole) or
// sends its world, opacity, masks and bounds to its own mesh.
void RenderVertexModelRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    RenderVertexModelMASTER* t = Template();
    if (m_exploding) {
        JoinBatch(false);
        UpdateWorld();
        StepBroken();
        return;
    }
    // Only whole opacity batches: a fading instance draws its own copy.
    const bool batched = t->GetBatch() && opacity >= 0.99999988f;
    if (batched) {
        JoinBatch(true);
    } else {
        if (!m_mesh && m_tagCount == 0) {
            ERRORLOG::LogError("Stepping null rendervertexmodel:%s", master->FullName());
            return;
        }
        JoinBatch(false);
    }
    // The world transform from the copy's place, then either the batch node or the copy's own mesh.
    UpdateWorld();
    if (batched) {
        m_node.world = m_world;
        m_node.bounds = t->LocalBox();
        m_node.bounds.Transform(m_world);
        m_node.bounds.Update();
        m_node.bounds.valid = 1;
        m_node.lightMask = uint32_t(lightMask);
        return;
    }
    if (!m_mesh)
        return;
    // The own mesh takes the transform, joins the queue and follows the copy's opacity, lights, passes
    // and bounds.
    m_mesh->world = m_world;
    EnqueueMesh(m_mesh.get(), zSort);
    m_mesh->opacity = opacity;
    m_mesh->lightMask = uint32_t(lightMask);
    m_mesh->renderMask = uint32_t(t->GetRenderPassesFlags());
    m_mesh->excludeMask = uint32_t(t->GetNoRenderPassesFlags());
    m_mesh->SetBounds(t->LocalBox(), m_world);
}

// The own mesh moves to the new draw order.
void RenderVertexModelRESOURCE::SetZSort(int32_t z)
{
    ATTACHABLERESOURCE::SetZSort(z);
    if (m_mesh)
        m_mesh->ChangeZSort(z);
}

ATTACHABLETAG* RenderVertexModelRESOURCE::GetTag(const char* name)
{
    const auto& tags = Template()->GetTags();
    if (tags.empty() || !m_mesh || !name)
        return nullptr;
    for (const auto& tag : tags)
        if (std::strcmp(tag->name, name) == 0) {
            auto* copy = new RVMTag(*tag);
            copy->owner = id;
            return copy;
        }
    ERRORLOG::LogError("%s> tag %s not found for model:%s", "RenderVertexModelRESOURCE::GetTag", name,
                       master->FullName());
    return nullptr;
}

CMDBASE* RenderVertexModelRESOURCE::FindObjectInMyContext(const char* name)
{
    static constexpr const char* kWhere = "RenderVertexModelRESOURCE::FindObjectInMyContext";
    int index = 0;
    if (name && std::sscanf(name, "shader%d", &index) == 1) {
        const auto& ids = Template()->GetShaderIds();
        if (index >= 0 && index < int(ids.size()))
            return Material(ids[size_t(index)]);
        ERRORLOG::LogError("%s> Invalid shader index", kWhere);
    }
    ERRORLOG::LogError("%s> %s Could not find:%s", kWhere, GetName(), name ? name : "");
    return nullptr;
}

// ---- materials ----

bool RenderVertexModelRESOURCE::ChangeMaterial(int32_t part, const char* material)
{
    if (!m_mesh)
        return false;
    const SAFEID id = MaterialId(material);
    return id.IsSet() && m_mesh->SetShader(part, id);
}

// Finds the part by its original material name, case-insensitively.
bool RenderVertexModelRESOURCE::ChangeMaterialByName(const char* oldName, const char* material)
{
    RenderMesh* source = Template()->GetMesh();
    if (!m_mesh || !source || !oldName)
        return false;
    for (int32_t i = 0; i < source->GetSubMeshCount(); ++i) {
        const SHADERMASTER* m = Material(source->GetSubMesh(i)->firstMaterial);
        if (m && strcasecmp(m->ShortName(), oldName) == 0)
            return ChangeMaterial(i, material);
    }
    return false;
}

// Every part takes the material; ResetMaterials undoes it.
bool RenderVertexModelRESOURCE::ChangeAllMaterials(const char* material)
{
    const SAFEID id = MaterialId(material);
    if (!m_mesh || !id.IsSet())
        return false;
    for (int32_t i = 0; i < m_mesh->GetSubMeshCount(); ++i)
        m_mesh->SetShader(i, id);
    m_override = id;
    return true;
}

template <typename FN> void RenderVertexModelRESOURCE::ForEachMaterial(FN fn)
{
    if (!m_mesh)
        return;
    for (int32_t i = 0; i < m_mesh->GetSubMeshCount(); ++i)
        if (SHADERMASTER* m = Material(m_mesh->GetSubMesh(i)->material))
            fn(m_mesh->GetSubMesh(i)->material, m);
}

// The colours belong to the shared material: every user of it sees the change.
// The first change of each material keeps its original colour for the restore.
void RenderVertexModelRESOURCE::SetEmissiveColor(const RGB& colour)
{
    ForEachMaterial([&](const SAFEID& id, SHADERMASTER* m) {
        bool saved = false;
        for (const auto& s : m_savedEmissive)
            saved = saved || s.first == id;
        if (!saved)
            m_savedEmissive.emplace_back(id, m->GetEmissiveColor());
        m->SetEmissiveColor(colour);
    });
}

// Puts back every material's saved emissive colour.
void RenderVertexModelRESOURCE::RestoreEmissiveColor()
{
    for (const auto& s : m_savedEmissive)
        if (SHADERMASTER* m = Material(s.first))
            m->SetEmissiveColor(s.second);
    m_savedEmissive.clear();
}

// The same for the specular colour.
void RenderVertexModelRESOURCE::SetSpecularColor(const RGB& colour)
{
    ForEachMaterial([&](const SAFEID& id, SHADERMASTER* m) {
        bool saved = false;
        for (const auto& s : m_savedSpecular)
            saved = saved || s.first == id;
        if (!saved)
            m_savedSpecular.emplace_back(id, m->GetSpecularColor());
        m->SetSpecularColor(colour);
    });
}

// Puts back every material's saved specular colour.
void RenderVertexModelRESOURCE::RestoreSpecularColor()
{
    for (const auto& s : m_savedSpecular)
        if (SHADERMASTER* m = Material(s.first))
            m->SetSpecularColor(s.second);
    m_savedSpecular.clear();
}

// Every part goes back to the template's original material.
void RenderVertexModelRESOURCE::ResetMaterials()
{
    RenderMesh* source = Template()->GetMesh();
    if (m_mesh && source)
        for (int32_t i = 0; i < m_mesh->GetSubMeshCount() && i < source->GetSubMeshCount(); ++i)
            m_mesh->SetShader(i, source->GetSubMesh(i)->firstMaterial);
    m_override.Reset();
}

// The number of parts whose material exists.
int32_t RenderVertexModelRESOURCE::GetMaterialCount() const
{
    int32_t count = 0;
    for (int32_t i = 0; m_mesh && i < m_mesh->GetSubMeshCount(); ++i)
        count += Material(m_mesh->GetSubMesh(i)->material) != nullptr;
    return count;
}

const char* RenderVertexModelRESOURCE::GetMaterialName(int32_t part) const
{
    if (!m_mesh || part < 0 || part >= m_mesh->GetSubMeshCount())
        return nullptr;
    const SHADERMASTER* m = Material(m_mesh->GetSubMesh(part)->material);
    return m ? m->ShortName() : "";
}

// Through the hook the particle system installs.
bool RenderVertexModelRESOURCE::EmmitParticles(int32_t slot)
{
    static constexpr const char* kWhere = "RenderVertexModelRESOURCE::EmmitParticles";
    auto* actor = dynamic_cast<ACTOR*>(GetOwnerActor());
    if (!actor) {
        ERRORLOG::LogError("%s> RVM must be attached to an actor", kWhere);
        return false;
    }
    RESOURCE* resource = slot >= 0 && slot < actor->GetResourceSlotCount() ? actor->GetSlotResource(slot) : nullptr;
    if (!resource) {
        ERRORLOG::LogError("%s> No resources for that index", kWhere);
        return false;
    }
    const int answer = g_RvmEmitHook ? g_RvmEmitHook(resource, this) : -1;
    if (answer < 0) {
        ERRORLOG::LogError("%s> Resource must be a particle emitter", kWhere);
        return false;
    }
    return answer != 0;
}

void RenderVertexModelRESOURCE::SetExplosion(const VECTOR3& point, float force, int32_t parameter)
{
    m_explosionPoint = point;
    m_explosionForce = force;
    m_explosionParameter = parameter;
}

void RenderVertexModelRESOURCE::CmdSetExplosion(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 point;
    float force = 0.0f;
    int32_t parameter = 0;
    args.GetV3Arg(1, point);
    args.GetFloatArg(2, force);
    args.GetIntArg(3, parameter);
    SetExplosion(point, force, parameter);
    result.SetBool(true);
}

void RenderVertexModelRESOURCE::CmdEmmitParticles(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = 0;
    args.GetIntArg(1, slot);
    result.SetBool(EmmitParticles(slot));
}

} // namespace vossik

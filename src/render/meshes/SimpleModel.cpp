// Simple models ("QTMD"): templates naming a built-in shape or custom data, and instances drawn
// through a code-made mesh template.
#include "render/meshes/SimpleModel.h"

#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"

#include <atomic>
#include <cstdio>
#include <strings.h>

namespace vossik {

// ---- template ----

// A template holds a use of its material while it has copies; shapes are built in code.
SIMPLEMODELMASTER::SIMPLEMODELMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ATTACHABLEMASTER(shortName, manager_)
{
}

SIMPLEMODELMASTER::~SIMPLEMODELMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    ReleaseMaterial();
}

RESOURCE* SIMPLEMODELMASTER::CreateNewCopy() { return new SIMPLEMODELRESOURCE(this); }

void SIMPLEMODELMASTER::OnCopyCreated()
{
    if (copiesCreated == 1)
        AcquireMaterial();
}

void SIMPLEMODELMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    ReleaseMaterial();
    loadState = 0;
}

void SIMPLEMODELMASTER::SetMaterial(const char* name)
{
    const char* wanted = name ? name : "";
    const bool reacquire = m_materialAcquired && strcasecmp(wanted, m_materialName.CStr()) != 0;
    if (reacquire)
        ReleaseMaterial();
    m_materialName.Assign(wanted);
    SHADERMANAGER* materials = SHADERMANAGER::Instance();
    {
        std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
        m_material = materials && *wanted ? materials->GetMasterId(wanted) : SAFEID();
    }
    if (!m_material.IsSet()) {
        ERRORLOG::LogError("SIMPLEMODELMASTER - SHADER NOT VALID:%s", wanted);
        m_materialName.Assign("");
    }
    if (reacquire)
        AcquireMaterial();
}

// The template loads when its material has: the material's loader becomes a dependency.
void SIMPLEMODELMASTER::AcquireMaterial()
{
    if (m_materialAcquired)
        return;
    // A template that never had its material set looks its default name up now.
    if (!m_material.IsSet() && *m_materialName.CStr())
        if (SHADERMANAGER* materials = SHADERMANAGER::Instance()) {
            std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
            m_material = materials->GetMasterId(m_materialName.CStr());
        }
    SHADERMASTER* material = m_material.IsSet() ? SHADERMASTER::AcquireById(m_material) : nullptr;
    if (!material)
        return;
    m_materialAcquired = true;
    MarkLoading();
    if (BGLOADERMASTER* loader = material->GetLoader(); loader && loader->LoadingItem())
        AddDependency(loader);
    QueueBgLoading();
}

void SIMPLEMODELMASTER::ReleaseMaterial()
{
    if (!m_materialAcquired)
        return;
    SHADERMASTER::ReleaseById(m_material);
    m_materialAcquired = false;
}

void SIMPLEMODELMASTER::SetCustomData(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces,
                                      int32_t faceCount)
{
    if (!BuildCustomShape(points, vertexCount, faces, faceCount, m_custom))
        ERRORLOG::LogError("invalid custom data in master! faces %d vertex %d", faceCount, vertexCount);
}

// ---- instance ----

// Every copy gets a serial of its own, used to name a private mesh template before it has an id.
SIMPLEMODELRESOURCE::SIMPLEMODELRESOURCE(SIMPLEMODELMASTER* master_) : ATTACHABLERESOURCE(master_)
{
    static std::atomic<int32_t> s_made{0};
    m_serial = ++s_made;
}

SIMPLEMODELRESOURCE::~SIMPLEMODELRESOURCE() { ReleaseMesh(); }

void SIMPLEMODELRESOURCE::OnAcquire()
{
    ATTACHABLERESOURCE::OnAcquire();
    m_color = RGB(255, 255, 255);
}

MESHRESOURCE* SIMPLEMODELRESOURCE::GetMesh() const
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && m_mesh.IsSet() ? dynamic_cast<MESHRESOURCE*>(registry->GetCopyById(m_mesh)) : nullptr;
}

std::string SIMPLEMODELRESOURCE::MeshSuffix() const
{
    char text[512];
    const char* name = Template() ? Template()->ShortName() : "";
    if (Template() && Template()->Shape() == SHAPE_CUSTOM && !m_useTemplateCustom && !m_custom.vertices.empty())
        std::snprintf(text, sizeof(text), "__spl_%s_%d", name, id.IsSet() ? id.serial : -m_serial);
    else
        std::snprintf(text, sizeof(text), "__spl_%s", name);
    return text;
}

// The mesh template for this copy's material, draw order and shape, looked up (or made) once.
void SIMPLEMODELRESOURCE::MakeMeshTemplate()
{
    MESHMANAGER* meshes = MESHMANAGER::Find();
    SIMPLEMODELMASTER* t = Template();
    m_meshTemplate = meshes && t ? meshes->GetMeshMaster(t->GetMaterial(), zSort, 0, MeshSuffix().c_str()) : SAFEID();
    m_meshTemplateMade = true;
}

bool SIMPLEMODELRESOURCE::IsReady()
{
    if (!Template()) {
        ERRORLOG::LogError("Error - SIMPLEMODELRESOURCE::IsLoaded> null master");
        return false;
    }
    if (!m_meshTemplateMade)
        MakeMeshTemplate();
    return true;
}

void SIMPLEMODELRESOURCE::ReleaseMesh()
{
    // By handle: the mesh template may have been unloaded (and its copies deleted) meanwhile.
    if (MESHRESOURCE* mesh = GetMesh())
        mesh->Release();
    m_mesh.Reset();
}

// Takes a part of the shared mesh and gives it the shape; a mesh found by a stale id is looked up
// again once. Custom shapes without data draw nothing.
void SIMPLEMODELRESOURCE::AddMeshPart()
{
    SIMPLEMODELMASTER* t = Template();
    if (!t) {
        ERRORLOG::LogError("Error - SIMPLEMODELRESOURCE::AddMeshPart> null master");
        return;
    }
    ReleaseMesh();
    RESOURCES* registry = RESOURCES::Instance();
    // A mesh instance of the mesh template; anything else the id gives is released again.
    const auto resolve = [&]() -> MESHRESOURCE* {
        RESOURCE* made = registry && m_meshTemplate.IsSet() ? registry->GetResourceById(m_meshTemplate) : nullptr;
        auto* m = dynamic_cast<MESHRESOURCE*>(made);
        if (made && !m)
            made->Release();
        return m;
    };
    MESHRESOURCE* mesh = resolve();
    if (!mesh) {
        MakeMeshTemplate();
        mesh = resolve();
    }
    if (!mesh) {
        ERRORLOG::LogError("Error - could not create a mesh resource for simple model %s", t->ShortName());
        return;
    }
    // The built-in shape, or the custom data of the template or of this copy.
    const SIMPLESHAPE shape = t->Shape();
    const SIMPLESHAPEDATA* data = &GetSimpleShape(shape);
    if (shape == SHAPE_CUSTOM) {
        data = m_useTemplateCustom ? &t->GetCustom() : &m_custom;
        if (data->vertices.empty()) {
            ERRORLOG::LogError(m_useTemplateCustom ? "custom simple model without mesh data (in master)!!"
                                                   : "custom simple model without mesh data!!");
            mesh->Release();
            return;
        }
    }
    mesh->SetVertexData(data->vertices.data(), int32_t(data->vertices.size()), data->faces.data(),
                        data->FaceCount());
    // The instance is activated and registered when it is new.
    if (!mesh->Active()) {
        mesh->SetActive(true);
        if (!mesh->id.IsSet() && registry)
            registry->RegisterCopy(mesh);
    }
    // A new mesh instance starts white: a colour of ours goes to it at the next step.
    if (!(m_color == RGB(255, 255, 255)))
        m_colorPending = true;
    dirty = 0xFF;
    m_mesh = mesh->id;
}

// Sends only what changed since the last step to the mesh part.
void SIMPLEMODELRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    MESHRESOURCE* mesh = Active() ? GetMesh() : nullptr;
    if (!mesh)
        return;
    if (m_colorPending) {
        m_colorPending = false;
        mesh->SetColor(m_color.r, m_color.g, m_color.b);
    }
    if (dirty & DIRTY_POSITION)
        mesh->SetPosition(position);
    if (dirty & DIRTY_SCALE)
        mesh->SetScale(scale);
    if (dirty & DIRTY_ROTATION)
        mesh->SetOrientation(rotation);
    if (dirty & DIRTY_OPACITY)
        mesh->SetOpacity(opacity);
    dirty &= uint8_t(~(DIRTY_POSITION | DIRTY_SCALE | DIRTY_ROTATION | DIRTY_OPACITY));
}

// Another sort key means another shared mesh template.
void SIMPLEMODELRESOURCE::SetZSort(int32_t z)
{
    if (z == zSort)
        return;
    ATTACHABLERESOURCE::SetZSort(z);
    if (Active())
        ReleaseMesh();
    MakeMeshTemplate();
    if (Active())
        AddMeshPart();
}

void SIMPLEMODELRESOURCE::SetColor(int32_t packed)
{
    const RGB colour(uint8_t(packed & 0xFF), uint8_t((packed >> 8) & 0xFF), uint8_t((packed >> 16) & 0xFF));
    if (colour == m_color && !m_colorPending)
        return;
    m_color = colour;
    if (MESHRESOURCE* mesh = GetMesh()) {
        mesh->SetColor(colour.r, colour.g, colour.b);
        m_colorPending = false;
    } else {
        m_colorPending = true;
    }
}

void SIMPLEMODELRESOURCE::SetCustomData(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces,
                                        int32_t faceCount, bool inTemplate)
{
    if (Active())
        ReleaseMesh();
    const std::string before = MeshSuffix();
    if (inTemplate) {
        if (Template())
            Template()->SetCustomData(points, vertexCount, faces, faceCount);
    } else if (!BuildCustomShape(points, vertexCount, faces, faceCount, m_custom)) {
        ERRORLOG::LogError("invalid custom data! faces %d vertex %d", faceCount, vertexCount);
    }
    m_useTemplateCustom = inTemplate;
    // Own data moves the instance to a mesh template of its own (and back).
    if (m_meshTemplateMade && MeshSuffix() != before)
        MakeMeshTemplate();
    if (Active())
        AddMeshPart();
}

} // namespace vossik

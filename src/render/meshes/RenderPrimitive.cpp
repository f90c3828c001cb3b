// Render primitives: a grid of cells ("Patch") or a unit box ("Box") made from a few numbers, with
// their render meshes.
#include "render/meshes/RenderPrimitive.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "render/meshes/RenderMesh.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"
#include "render/meshes/Tangents.h"
#include "render/formats/VertexFormat.h"

#include <cmath>
#include <cstring>

namespace vossik {

namespace {

// Position, normal, colour, texture coordinate: the ColorLighted3D layout every primitive
// vertex is made in before it is converted.
struct SOURCEVERTEX {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kMaxVertices = 65536; // 16-bit indices

struct BOXSIDE {
    float normal[3];
    float corners[4][5]; // x, y, z, u, v
};

// Each side: its outward normal and four corners (x, y, z, u, v), the unit box around the origin.
const BOXSIDE kBox[6] = {
    {{0, 0, -1}, {{-0.5f, -0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, -0.5f, 1, 1}, {-0.5f, 0.5f, -0.5f, 0, 0}, {0.5f, 0.5f, -0.5f, 1, 0}}},
    {{0, 0, 1}, {{-0.5f, -0.5f, 0.5f, 1, 1}, {0.5f, -0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, 0.5f, 1, 0}, {0.5f, 0.5f, 0.5f, 0, 0}}},
    {{-1, 0, 0}, {{-0.5f, -0.5f, -0.5f, 1, 1}, {-0.5f, -0.5f, 0.5f, 0, 1}, {-0.5f, 0.5f, -0.5f, 1, 0}, {-0.5f, 0.5f, 0.5f, 0, 0}}},
    {{1, 0, 0}, {{0.5f, -0.5f, -0.5f, 0, 1}, {0.5f, -0.5f, 0.5f, 1, 1}, {0.5f, 0.5f, -0.5f, 0, 0}, {0.5f, 0.5f, 0.5f, 1, 0}}},
    {{0, -1, 0}, {{-0.5f, -0.5f, -0.5f, 1, 1}, {0.5f, -0.5f, -0.5f, 0, 1}, {-0.5f, -0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 0.5f, 0, 0}}},
    {{0, 1, 0}, {{-0.5f, 0.5f, -0.5f, 0, 1}, {0.5f, 0.5f, -0.5f, 1, 1}, {-0.5f, 0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0.5f, 1, 0}}},
};

// Two triangles per side, indices into the 24 side corners (four per side, so normals stay flat).
const uint16_t kBoxFaces[12][3] = {{0, 1, 2},    {2, 1, 3},    {6, 5, 4},    {7, 5, 6},    {10, 9, 8},   {11, 9, 10},
                                   {12, 13, 14}, {14, 13, 15}, {18, 17, 16}, {19, 17, 18}, {20, 21, 22}, {22, 21, 23}};

// The whole part of a grid count; 0 for anything below 1 or not finite.
uint32_t Cells(float v)
{
    if (!(v >= 1.0f) || !std::isfinite(v))
        return 0;
    return v >= float(kMaxVertices) ? kMaxVertices : uint32_t(v);
}

// A patch of rx x rz cells has (rx + 1) x (rz + 1) vertices, which must fit 16-bit indices.
bool PatchFits(float rx, float rz)
{
    const uint64_t x = Cells(rx), z = Cells(rz);
    return x > 0 && z > 0 && (x + 1) * (z + 1) <= kMaxVertices;
}

} // namespace

bool BuildPrimitiveGeometry(int32_t type, int32_t format, const VECTOR3& resolution, const VECTOR3& size,
                            PRIMITIVEGEOMETRY& out)
{
    const uint32_t stride = GetVertexFormatStride(format);
    out = PRIMITIVEGEOMETRY();
    out.format = format;
    std::vector<SOURCEVERTEX> source;
    if (type == PRIMITIVE_BOX) {
        for (const BOXSIDE& side : kBox)
            for (const auto& c : side.corners)
                source.push_back({c[0], c[1], c[2], side.normal[0], side.normal[1], side.normal[2], kWhite, c[3], c[4]});
        for (const auto& f : kBoxFaces)
            out.faces.push_back({{f[0], f[1], f[2]}});
    } else if (type == PRIMITIVE_PATCH) {
        if (!PatchFits(resolution.x, resolution.z))
            return false;
        // The whole parts throughout: counts and the vertex loop agree.
        const uint32_t rx = Cells(resolution.x), rz = Cells(resolution.z);
        const float sx = size.x, sz = size.z;
        for (uint32_t k = 0; k <= rz; ++k)
            for (uint32_t i = 0; i <= rx; ++i)
                source.push_back({-0.5f * sx * float(rx) + float(i) * sx, 0.0f, -0.5f * sz * float(rz) + float(k) * sz,
                                  0.0f, 1.0f, 0.0f, kWhite, float(i) / float(rx), 1.0f - float(k) / float(rz)});
        auto at = [rx](uint32_t i, uint32_t k) { return uint16_t(i + k * (rx + 1)); };
        out.faces.resize(size_t(2) * rx * rz);
        for (uint32_t k = 0; k < rz; ++k)
            for (uint32_t i = 0; i < rx; ++i) {
                const size_t f = size_t(2) * (i + rx * k);
                out.faces[f] = {{at(i, k), at(i, k + 1), at(i + 1, k + 1)}};
                out.faces[f + 1] = {{at(i, k), at(i + 1, k + 1), at(i + 1, k)}};
            }
    } else {
        return false;
    }
    if (stride == 0)
        return false;
    out.vertexCount = uint32_t(source.size());
    // Every vertex is made in the full lit-colour layout and converted, so one builder serves all
    // layouts.
    out.vertices.assign(size_t(out.vertexCount) * stride, 0);
    for (uint32_t n = 0; n < out.vertexCount; ++n)
        ConvertVertex(&source[n], out.vertices.data() + size_t(n) * stride, format, VF_COLORLIGHTED3D);
    if (VertexFormatHasTangent(format))
        CalculateTangents(uint32_t(out.faces.size()), out.vertexCount, out.vertices.data(), format, out.faces.data());
    ComputeVertexBounds(out.vertices.data(), format, out.vertexCount, out.bounds);
    out.bounds.Update();
    return true;
}

// ---- template ----

// Names of the primitive types and of every vertex layout, in code order, for scripts.
const char RENDERPRIMITIVEMASTER::kTypeNames[3][kEnumNameField] = {"Patch", "Box", ""};
const char RENDERPRIMITIVEMASTER::kFormatNames[25][kEnumNameField] = {
    "NullVertex",    "NonLighted3D",          "Lighted3D",          "ColorLighted3D",   "Screen",
    "LightMapColor", "LightMapNormalColor",   "ScreenNoColor",      "Lighted3DTG",      "ColorLighted3DTG",
    "Lighted3DTGSkin", "LightMapNormalColorTG", "ColorSpecularLighted3DTG", "NonLighted3D32", "Lighted3DTG3",
    "Lighted3DTG3Skin", "ColorLighted3DTGSkin", "PointSprite",      "Pos",              "PosDiffuse3D",
    "PosNormal",     "PosTex",                "PosTex2",            "PosNormalTex2",    ""};

ATTINFO RENDERPRIMITIVEMASTER::s_attributes[] = {
    VSK_ATT(RENDERPRIMITIVEMASTER, "PrimitiveType", ATT_ENUM, GetPrimitiveType, SetPrimitiveType, 1, kTypeNames[0]),
    VSK_ATT(RENDERPRIMITIVEMASTER, "VertexFormat", ATT_ENUM, GetVertexFormat, SetVertexFormat, 1, kFormatNames[0]),
    VSK_ATT(RENDERPRIMITIVEMASTER, "RenderShader", ATT_STRING, GetRenderShader, SetRenderShader),
    VSK_ATT(RENDERPRIMITIVEMASTER, "Resolution", ATT_V3, GetResolution, SetResolution),
    VSK_ATT(RENDERPRIMITIVEMASTER, "Size", ATT_V3, GetSize, SetSize),
    VSK_ATT(RENDERPRIMITIVEMASTER, "RenderPassesFlags", ATT_INT, GetRenderPassesFlags, SetRenderPassesFlags),
    ATTINFO{},
};

// Nothing is built until the first copy asks for the mesh.
RENDERPRIMITIVEMASTER::RENDERPRIMITIVEMASTER(const char* shortName, RESOURCEMANAGER* manager_)
    : ATTACHABLEMASTER(shortName, manager_)
{
}

// The mesh and the material use go with the template.
RENDERPRIMITIVEMASTER::~RENDERPRIMITIVEMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    ReleaseMesh();
}

// Copies draw through their own mesh copies.
RESOURCE* RENDERPRIMITIVEMASTER::CreateNewCopy() { return new RENDERPRIMITIVERESOURCE(this); }

void RENDERPRIMITIVEMASTER::OnCopyCreated()
{
    if (copiesCreated != 1 || m_mesh || loadState.load() == kMasterLoading)
        return;
    MarkLoading();
    FindMaterial();
    if (auto* material = g_Resources ? dynamic_cast<BGLOADERMASTER*>(g_Resources->GetMasterById(m_material)) : nullptr)
        AddDependency(material);
    QueueBgLoading();
}

// The last copy going frees the mesh and the material use.
void RENDERPRIMITIVEMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    StopBgLoading();
    ReleaseMesh();
    loadState = 0;
}

// The worker's part: the mesh from the type, resolution and size.
void RENDERPRIMITIVEMASTER::LoadInBackground()
{
    BuildMesh();
    loadState = kMasterLoaded;
}

bool RENDERPRIMITIVEMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* s = dynamic_cast<RENDERPRIMITIVEMASTER*>(other);
    if (!s)
        return false;
    SetPrimitiveType(s->m_type);
    SetVertexFormat(s->m_format);
    SetRenderShader(s->m_shader);
    SetResolution(s->m_resolution);
    SetSize(s->m_size);
    SetRenderPassesFlags(s->m_passes);
    return true;
}

void RENDERPRIMITIVEMASTER::SetResolution(const VECTOR3& v)
{
    // The second component is unused but must be valid too; the grid must fit 16-bit indices.
    if (Cells(v.y) == 0 || !PatchFits(v.x, v.z)) {
        ERRORLOG::LogError("RENDERPRIMITIVEMASTER::SetResolution - Invalid resolution for :%s", FullName());
        return;
    }
    m_resolution = v;
}

// The material kind's lock guards the lookup against loads.
void RENDERPRIMITIVEMASTER::FindMaterial()
{
    if (m_material.IsSet())
        SHADERMASTER::ReleaseById(m_material);
    m_material.Reset();
    std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
    SHADERMANAGER* materials = SHADERMANAGER::Instance();
    RESOURCEMASTER* material = nullptr;
    if (materials && m_shader.CStr() && *m_shader.CStr())
        material = materials->FindMaster(m_shader.CStr());
    if (!material && materials)
        material = materials->FindMaster("default");
    if (!material || !SHADERMASTER::AcquireById(material->id)) {
        ERRORLOG::LogError("%s> Can't get shader default!!!!", "RENDERPRIMITIVEMASTER::OnCopyCreated");
        return;
    }
    m_material = material->id;
}

// Frees the mesh and gives back the material use.
void RENDERPRIMITIVEMASTER::ReleaseMesh()
{
    m_mesh.reset();
    if (m_material.IsSet())
        SHADERMASTER::ReleaseById(m_material);
    m_material.Reset();
}

int32_t RENDERPRIMITIVEMASTER::MeshFormat() const
{
    auto* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    if (!renderer || renderer->GetCapValue(CAP_CANHANDLETANGENTS) == 0) {
        if (m_format == VF_COLORLIGHTED3DTG)
            return VF_COLORLIGHTED3D;
        if (m_format == VF_LIGHTED3DTG)
            return VF_LIGHTED3D;
    }
    return m_format;
}

std::unique_ptr<RenderMesh> RENDERPRIMITIVEMASTER::CreateNewMesh(BOUNDSBOX& bounds)
{
    const int32_t format = MeshFormat();
    if (m_type != PRIMITIVE_PATCH && m_type != PRIMITIVE_BOX) {
        ERRORLOG::LogError("RENDERPRIMITIVEMASTER::CreateNewMesh - Primitive type not implemented");
        return nullptr;
    }
    PRIMITIVEGEOMETRY g;
    if (!BuildPrimitiveGeometry(m_type, format, m_resolution, m_size, g))
        return nullptr;
    auto mesh = std::make_unique<RenderMesh>();
    if (!mesh->Create(format, g.vertexCount, uint32_t(g.faces.size())))
        return nullptr;
    mesh->AddSubMesh(m_material, 0, int32_t(g.vertexCount), 0, int32_t(g.faces.size()), 0, 0);
    if (void* v = mesh->LockVertexBuffer(g.vertexCount)) {
        std::memcpy(v, g.vertices.data(), g.vertices.size());
        mesh->UnLockVertexBuffer();
    }
    if (void* f = mesh->LockFaceBuffer(uint32_t(g.faces.size()))) {
        std::memcpy(f, g.faces.data(), g.faces.size() * sizeof(RenderFace));
        mesh->UnLockFaceBuffer();
    }
    bounds = g.bounds;
    return mesh;
}

void RENDERPRIMITIVEMASTER::BuildMesh()
{
    if (m_mesh) {
        ERRORLOG::LogError("RenderPrimitiveMaster already built: %s", FullName());
        return;
    }
    BOUNDSBOX bounds;
    m_mesh = CreateNewMesh(bounds);
    if (GetBoundingBoxMode() == kBoxDetectInGame) {
        SetBoundingBoxMin(bounds.min);
        SetBoundingBoxMax(bounds.max);
        SetBoundingBox(bounds.min, bounds.max);
    } else {
        SetBoundingBox(GetBoundingBoxMin(), GetBoundingBoxMax());
    }
}

// ---- instance ----

RENDERPRIMITIVERESOURCE::RENDERPRIMITIVERESOURCE(RENDERPRIMITIVEMASTER* master_) : ATTACHABLERESOURCE(master_) {}

RENDERPRIMITIVERESOURCE::~RENDERPRIMITIVERESOURCE() = default;

// The copy's own mesh, which shares the template's buffers.
void RENDERPRIMITIVERESOURCE::MakeCopy()
{
    RENDERPRIMITIVEMASTER* t = Template();
    if (!t || !t->GetMesh())
        return;
    m_mesh.reset(); // a queued copy leaves the queue through its destructor
    m_mesh.reset(RenderMesh::CreateCopy(t->GetMesh()));
    if (!m_mesh)
        return;
    m_mesh->SetZSort(zSort);
    m_mesh->renderMask = uint32_t(t->GetRenderPassesFlags());
    if (Active()) {
        EnqueueMesh(m_mesh.get(), zSort);
        m_mesh->releaseOnDestroy = true;
    }
}

bool RENDERPRIMITIVERESOURCE::IsReady()
{
    const int32_t state = master->loadState.load();
    if (!m_mesh)
        MakeCopy();
    return state == kMasterLoaded || state == kMasterReady;
}

// Activation puts the copy's mesh into the draw queue.
void RENDERPRIMITIVERESOURCE::OnActivate()
{
    if (!m_mesh)
        MakeCopy();
    if (m_mesh && !m_mesh->releaseOnDestroy) {
        EnqueueMesh(m_mesh.get(), zSort);
        m_mesh->releaseOnDestroy = true;
    }
}

// Deactivation takes it out again.
void RENDERPRIMITIVERESOURCE::Deactivate()
{
    if (m_mesh && m_mesh->releaseOnDestroy) {
        DequeueMesh(m_mesh.get());
        m_mesh->releaseOnDestroy = false;
    }
}

// The copy's mesh moves to the new draw order.
void RENDERPRIMITIVERESOURCE::SetZSort(int32_t z)
{
    ATTACHABLERESOURCE::SetZSort(z);
    if (m_mesh)
        m_mesh->ChangeZSort(z);
}

// Per step the copy's world matrix, opacity, masks and bounds go to its mesh.
void RENDERPRIMITIVERESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active() || !m_mesh)
        return;
    // Row vectors: scale, then the rotation, then the position.
    MATRIX4 r;
    rotation.GetMatrix(r);
    MATRIX4 world;
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        world.SetRow(row, r.At(row, 0) * s[row], r.At(row, 1) * s[row], r.At(row, 2) * s[row], 0.0f);
    world.SetRow(3, position.x, position.y, position.z, 1.0f);
    m_mesh->world = world;
    m_mesh->opacity = opacity;
    m_mesh->lightMask = uint32_t(lightMask);
    m_mesh->renderMask = uint32_t(Template()->GetRenderPassesFlags());
    m_mesh->SetBounds(Template()->LocalBox(), world);
}

} // namespace vossik

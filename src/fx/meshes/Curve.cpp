// Ribbons: the curve template and its copies, textured strips through up to 129 points drawn from
// both sides through a shared mesh.
#include "fx/meshes/Curve.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "core/base/ErrorLog.h"
#include "fx/meshes/FxMeshLink.h"
#include "render/meshes/MeshManager.h"
#include "render/shaders/ShaderMaster.h"

#include <cstdio>
#include <emmintrin.h>

namespace vossik {

// One attribute row per template key; the colour and alpha keys hold one value per end.
#define VSK_CURVE(Name, Code, ...) VSK_ATT(CURVEMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO CURVEMASTER::s_attributes[] = {
    VSK_CURVE(Width, ATT_FLOAT),
    VSK_CURVE(Texture, ATT_TEXTURE),
    VSK_CURVE(ColorUp, ATT_RGB, 2),
    VSK_CURVE(AlphaUp, ATT_FLOAT, 2),
    VSK_CURVE(ColorDown, ATT_RGB, 2),
    VSK_CURVE(AlphaDown, ATT_FLOAT, 2),
    VSK_CURVE(LookCamera, ATT_BOOL),
    ATTINFO{},
};
#undef VSK_CURVE

namespace {

// A colour channel or alpha: truncated toward zero, then held to 0..255 (NaN gives 0).
uint32_t Channel(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return uint32_t(value);
}

// The colour of a point between the two ends, weighted s and t, packed as ARGB with the copy's
// opacity on the alpha.
uint32_t PackEdge(float s, float t, RGB a, RGB b, float alphaA, float alphaB, float opacity)
{
    const uint32_t red = Channel(s * float(a.r) + t * float(b.r));
    const uint32_t green = Channel(s * float(a.g) + t * float(b.g));
    const uint32_t blue = Channel(s * float(a.b) + t * float(b.b));
    const uint32_t alpha = Channel(opacity * 255.0f * (s * alphaA + t * alphaB));
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// Only ends 0 and 1 exist.
bool ValidEnd(int32_t end, const char* what)
{
    if (end == 0 || end == 1)
        return true;
    ERRORLOG::LogError("%s> end %d is not 0 or 1", what, end);
    return false;
}

} // namespace

// ---- template ------------------------------------------------------------------------------------

CURVEMASTER::CURVEMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager) {}

CURVEMASTER::~CURVEMASTER()
{
    StopBgLoading();
    DestroyCopies(true);
    if (m_materialAcquired)
        ReleaseMaterial();
}

bool CURVEMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<CURVEMASTER*>(other);
    if (!source)
        return false;
    // Width, texture and camera switch, then both ends' colours through their setters.
    SetWidth(source->m_width);
    const TEXTUREVALUE texture = source->m_texture;
    SetTexture(texture);
    SetLookCamera(source->GetLookCamera());
    // The ends are copied first: the source may be this template.
    const CURVEEND ends[2] = {source->m_ends[0], source->m_ends[1]};
    for (int32_t e = 0; e < 2; ++e) {
        SetColorUp(e, ends[e].colorUp);
        SetAlphaUp(e, ends[e].alphaUp);
        SetColorDown(e, ends[e].colorDown);
        SetAlphaDown(e, ends[e].alphaDown);
    }
    return true;
}

// Ribbons facing the camera turn their width towards it.
void CURVEMASTER::SetLookCamera(bool on)
{
    m_flags = on ? (m_flags | FLAG_LOOKCAMERA) : (m_flags & ~FLAG_LOOKCAMERA);
}

// Each colour or alpha setter recolours every copy.
void CURVEMASTER::SetColorUp(int32_t end, RGB color)
{
    if (!ValidEnd(end, "CURVEMASTER::SetColorUp"))
        return;
    m_ends[end].colorUp = color;
    RecolorCopies();
}

void CURVEMASTER::SetAlphaUp(int32_t end, float alpha)
{
    if (!ValidEnd(end, "CURVEMASTER::SetAlphaUp"))
        return;
    m_ends[end].alphaUp = alpha;
    RecolorCopies();
}

void CURVEMASTER::SetColorDown(int32_t end, RGB color)
{
    if (!ValidEnd(end, "CURVEMASTER::SetColorDown"))
        return;
    m_ends[end].colorDown = color;
    RecolorCopies();
}

void CURVEMASTER::SetAlphaDown(int32_t end, float alpha)
{
    if (!ValidEnd(end, "CURVEMASTER::SetAlphaDown"))
        return;
    m_ends[end].alphaDown = alpha;
    RecolorCopies();
}

// The vertex colours of every copy follow the ends.
void CURVEMASTER::RecolorCopies()
{
    ForEachCopy([](CURVERESOURCE& c) { c.UpdateColors(); });
}

void CURVEMASTER::SetTexture(const TEXTUREVALUE& texture)
{
    if (&texture != &m_texture) {
        m_texture.name.Assign(texture.name.CStr());
        m_texture.frame = texture.frame;
    }
    const SAFEID id = FindMaterialId(m_texture.name.CStr());
    if (id == m_material)
        return;
    const bool held = m_materialAcquired;
    if (held)
        ReleaseMaterial();
    m_material = id;
    if (held && m_material.IsSet())
        AcquireMaterial();
    ForEachCopy([](CURVERESOURCE& c) {
        c.ReleaseMesh();
        c.FindMeshMaster();
        if (c.Active())
            c.CreateMesh();
    });
}

void CURVEMASTER::OnCopyCreated()
{
    if (copiesCreated == 1)
        AcquireMaterial();
}

void CURVEMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    ReleaseMaterial();
    loadState = 0;
}

// The material (and its textures) are held while copies exist.
void CURVEMASTER::AcquireMaterial()
{
    if (AcquireFxMaterial(m_material, *this, *this))
        m_materialAcquired = true;
}

void CURVEMASTER::ReleaseMaterial()
{
    ReleaseFxMaterial(m_material, m_materialAcquired);
}

// ---- copy ----------------------------------------------------------------------------------------

// So the ribbon shows from either side; built once.
const uint16_t* CURVERESOURCE::IndexTable()
{
    struct TABLE {
        uint16_t index[kMaxSegments * 12];
        TABLE()
        {
            for (int32_t k = 0; k < kMaxSegments; ++k) {
                const uint16_t a = uint16_t(2 * k), b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
                const uint16_t faces[12] = {a, b, c, d, c, b, b, c, d, c, b, a};
                for (int32_t i = 0; i < 12; ++i)
                    index[12 * k + i] = faces[i];
            }
        }
    };
    static const TABLE table;
    return table.index;
}

CURVERESOURCE::CURVERESOURCE(CURVEMASTER* master) : ATTACHABLERESOURCE(master), m_curve(master)
{
    // Vertices start at the origin, transparent black.
    for (MESHVERTEX& v : vertices)
        v = MESHVERTEX{0.0f, 0.0f, 0.0f, 0u, 0.0f, 0.0f};
}

CURVERESOURCE::~CURVERESOURCE()
{
    ReleaseMesh();
}

void CURVERESOURCE::OnActivate()
{
    ChoosePointCount();
    CreateMesh();
}

void CURVERESOURCE::Deactivate()
{
    pointCount = 0;
    ReleaseMesh();
}

void CURVERESOURCE::SetZSort(int32_t z)
{
    if (z == zSort)
        return;
    ATTACHABLERESOURCE::SetZSort(z);
    if (pointCount <= 0)
        return;
    if (Active())
        ReleaseMesh();
    FindMeshMaster();
    if (Active())
        CreateMesh();
}

bool CURVERESOURCE::SetPointCount(int32_t n)
{
    // Fewer than two points divide by zero in the parameters; more overrun the arrays.
    if (n < 2 || n > kMaxPoints) {
        ERRORLOG::LogError("%s> point count %d is outside 2..%d for curve %s", "CURVERESOURCE::SetPointCount", n,
                           kMaxPoints, m_curve->ShortName());
        return false;
    }
    if (n == pointCount)
        return false;
    // The new count gets evenly spread parameters and a mesh of its own size.
    IndexTable();
    pointCount = n;
    for (int32_t i = 0; i < n; ++i) {
        points[i] = VECTOR3();
        params[i] = float(i) / float(n - 1);
    }
    ReleaseMesh();
    FindMeshMaster();
    if (Active())
        CreateMesh();
    UpdateColors();
    return true;
}

// Vertex 2i is the lower edge, 2i + 1 the upper edge; colours blend from end 0 to end 1.
void CURVERESOURCE::UpdateColors()
{
    const int32_t n = pointCount;
    const CURVEEND& e0 = m_curve->End(0);
    const CURVEEND& e1 = m_curve->End(1);
    for (int32_t i = 0; i < n; ++i) {
        const float t = n > 1 ? float(i) / float(n - 1) : 0.0f;
        const float s = 1.0f - t;
        vertices[2 * i].color = PackEdge(s, t, e0.colorDown, e1.colorDown, e0.alphaDown, e1.alphaDown, opacity);
        vertices[2 * i + 1].color = PackEdge(s, t, e0.colorUp, e1.colorUp, e0.alphaUp, e1.alphaUp, opacity);
    }
    // A fade must show between rebuilds of the shape.
    if (MESHRESOURCE* mesh = ResolveMesh())
        mesh->MarkChanged(MESH_COLORS);
}

void CURVERESOURCE::FindMeshMaster()
{
    // A ribbon without points (not active yet) has no shape to share.
    if (pointCount < 2) {
        meshMasterId.Reset();
        return;
    }
    // Mesh templates are shared per point count.
    char name[32];
    std::snprintf(name, sizeof name, "__c%d", pointCount);
    MESHMANAGER* meshes = MESHMANAGER::Find();
    meshMasterId = meshes ? meshes->GetMeshMaster(m_curve->GetMaterialId(), zSort, 0, name) : SAFEID();
}

void CURVERESOURCE::CreateMesh()
{
    if (meshId.IsSet()) {
        ERRORLOG::LogError("warning! curve is already added to the mesh, removing first! %s", m_curve->ShortName());
        ReleaseMesh();
    }
    // A mesh from the mesh template, filled with the vertices and the shared triangle list.
    MESHRESOURCE* mesh = TakeFxMesh(meshMasterId);
    if (!mesh) {
        FindMeshMaster();
        mesh = TakeFxMesh(meshMasterId);
    }
    if (!mesh || pointCount < 2) {
        if (mesh)
            mesh->Release();
        ERRORLOG::LogError("Could not create a mesh resource for curve %s", m_curve->ShortName());
        return;
    }
    mesh->SetVertexData(vertices, 2 * pointCount, IndexTable(), 4 * pointCount - 4);
    StartFxMesh(*mesh);
    dirty = 0xFF;
    meshId = mesh->id;
}

MESHRESOURCE* CURVERESOURCE::ResolveMesh() const
{
    return ResolveFxMesh(meshId);
}

void CURVERESOURCE::ReleaseMesh()
{
    ReleaseFxMesh(meshId);
}

bool CURVERESOURCE::UpdateTextureRect()
{
    if (rectResolved)
        return true;
    RESOURCES* registry = RESOURCES::Instance();
    auto* material = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_curve->GetMaterialId())) : nullptr;
    if (!material)
        return true;
    rectResolved = true;
    float uv[4];
    material->GetFlipBookFrameUV(m_curve->GetTexture().frame, uv);
    uStart = uv[0];
    uEnd = uv[1];
    vLower = uv[2];
    vUpper = uv[3];
    return true;
}

VECTOR3 CURVERESOURCE::CameraInLocalSpace() const
{
    auto* camera = g_Renderer ? dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera()) : nullptr;
    return ParentToLocal(camera ? camera->position : VECTOR3());
}

MESHRESOURCE* CURVERESOURCE::MeshForUpdate() const
{
    MESHRESOURCE* mesh = ResolveMesh();
    if (!mesh)
        ERRORLOG::LogError("warning! no mesh updating curve %s!", m_curve->ShortName());
    return mesh;
}

void CURVERESOURCE::UpdateMesh()
{
    MESHRESOURCE* mesh = MeshForUpdate();
    if (!mesh)
        return;
    WriteVertices(points, nullptr, params, pointCount);
    mesh->MarkChanged(MESH_POSITIONS);
    if (pointCount > 0)
        mesh->MarkChanged(MESH_UVS);
}

int32_t CURVERESOURCE::FaceCameraFours(const VECTOR3* pts, const float* prm, int32_t n, const VECTOR3& camera,
                                       float half, float uSpan, float uBase)
{
    // Four points at a time, one per lane: the square roots and divisions of the normalisation
    // run side by side. Lane by lane it is the arithmetic of the single-point loop below, in the
    // same order, so both give the same bits. The last point has no next one: it is left to that
    // loop, and so are the points after the last whole four.
    const int32_t whole = (n - 1) / 4 * 4;
    const __m128 cx = _mm_set1_ps(camera.x), cy = _mm_set1_ps(camera.y), cz = _mm_set1_ps(camera.z);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), halfWidth = _mm_set1_ps(half);
    const __m128 span = _mm_set1_ps(uSpan), base = _mm_set1_ps(uBase);
    MESHVERTEX* __restrict out = vertices;
    const float vLow = vLower, vHigh = vUpper;
    for (int32_t i = 0; i < whole; i += 4) {
        const VECTOR3* p = pts + i;
        const VECTOR3* prev = pts + (i > 0 ? i - 1 : 0);
        static_assert(sizeof(VECTOR3) == 3 * sizeof(float), "points lie float after float");
        // The four points' twelve floats in three loads, sorted into x, y and z lanes; the next and
        // previous points are the same lanes moved by one, with the one beyond each end put in.
        const __m128 a = _mm_loadu_ps(&p[0].x), b = _mm_loadu_ps(&p[1].y), c = _mm_loadu_ps(&p[2].z);
        const __m128 px = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
        const __m128 py = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                                         _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 pz = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)),
                                         _MM_SHUFFLE(2, 0, 2, 0));
        const auto next = [](__m128 v, const float* beyond) {
            const __m128 m = _mm_move_ss(v, _mm_load_ss(beyond));
            return _mm_shuffle_ps(m, m, _MM_SHUFFLE(0, 3, 2, 1));
        };
        const auto before = [](__m128 v, const float* beyond) {
            return _mm_move_ss(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)), _mm_load_ss(beyond));
        };
        const __m128 dx = _mm_sub_ps(next(px, &p[4].x), before(px, &prev[0].x));
        const __m128 dy = _mm_sub_ps(next(py, &p[4].y), before(py, &prev[0].y));
        const __m128 dz = _mm_sub_ps(next(pz, &p[4].z), before(pz, &prev[0].z));
        const __m128 tx = _mm_sub_ps(px, cx), ty = _mm_sub_ps(py, cy), tz = _mm_sub_ps(pz, cz);
        __m128 sx = _mm_sub_ps(_mm_mul_ps(ty, dz), _mm_mul_ps(tz, dy));
        __m128 sy = _mm_sub_ps(_mm_mul_ps(tz, dx), _mm_mul_ps(tx, dz));
        __m128 sz = _mm_sub_ps(_mm_mul_ps(tx, dy), _mm_mul_ps(ty, dx));
        // Coincident neighbours: the side is the direction to the point.
        const __m128 flat = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(sx, zero), _mm_cmpeq_ps(sy, zero)), _mm_cmpeq_ps(sz, zero));
        sx = _mm_or_ps(_mm_and_ps(flat, tx), _mm_andnot_ps(flat, sx));
        sy = _mm_or_ps(_mm_and_ps(flat, ty), _mm_andnot_ps(flat, sy));
        sz = _mm_or_ps(_mm_and_ps(flat, tz), _mm_andnot_ps(flat, sz));
        const __m128 l2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)), _mm_mul_ps(sz, sz));
        // A length that is not above 0 (or NaN) gives no side; the other lanes' divisions are
        // kept away from 0 so that they raise nothing.
        const __m128 positive = _mm_cmpgt_ps(l2, zero);
        const __m128 inv = _mm_div_ps(one, _mm_sqrt_ps(_mm_or_ps(_mm_and_ps(positive, l2), _mm_andnot_ps(positive, one))));
        const __m128 ox = _mm_mul_ps(_mm_and_ps(positive, _mm_mul_ps(sx, inv)), halfWidth);
        const __m128 oy = _mm_mul_ps(_mm_and_ps(positive, _mm_mul_ps(sy, inv)), halfWidth);
        const __m128 oz = _mm_mul_ps(_mm_and_ps(positive, _mm_mul_ps(sz, inv)), halfWidth);
        alignas(16) float lane[7][4];
        _mm_store_ps(lane[0], _mm_sub_ps(px, ox));
        _mm_store_ps(lane[1], _mm_sub_ps(py, oy));
        _mm_store_ps(lane[2], _mm_sub_ps(pz, oz));
        _mm_store_ps(lane[3], _mm_add_ps(px, ox));
        _mm_store_ps(lane[4], _mm_add_ps(py, oy));
        _mm_store_ps(lane[5], _mm_add_ps(pz, oz));
        _mm_store_ps(lane[6], _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(prm + i), span), base));
        for (int32_t k = 0; k < 4; ++k) {
            MESHVERTEX* v = out + 2 * (i + k);
            v[0] = MESHVERTEX{lane[0][k], lane[1][k], lane[2][k], v[0].color, lane[6][k], vLow};
            v[1] = MESHVERTEX{lane[3][k], lane[4][k], lane[5][k], v[1].color, lane[6][k], vHigh};
        }
    }
    return whole;
}

// Each point's two edge vertices lie half the width to either side.
void CURVERESOURCE::WriteVertices(const VECTOR3* pts, const VECTOR3* sides, const float* prm, int32_t n)
{
    if (n <= 0)
        return;
    const float half = m_curve->GetWidth() * 0.5f;
    // A small margin at both ends keeps the texture from bleeding over its rectangle.
    const float uSpan = (uEnd - uStart) - 0.05f;
    const float uBase = uStart + 0.025f;
    const float vLow = vLower, vHigh = vUpper;
    // The points may live in this object too: reading them through a window of locals lets the
    // vertex writes go without reloading them.
    MESHVERTEX* __restrict out = vertices;
    const auto emit = [&](int32_t i, const VECTOR3& p, VECTOR3 side) {
        side.Normalize();
        side = side * half;
        const float u = prm[i] * uSpan + uBase;
        out[2 * i] = MESHVERTEX{p.x - side.x, p.y - side.y, p.z - side.z, out[2 * i].color, u, vLow};
        out[2 * i + 1] = MESHVERTEX{p.x + side.x, p.y + side.y, p.z + side.z, out[2 * i + 1].color, u, vHigh};
    };
    // Not facing the camera: a fixed side from the copy's rotation, or the given sides.
    if (!m_curve->GetLookCamera()) {
        const VECTOR3 fixedSide = rotation.GetForward() + rotation.GetRight();
        for (int32_t i = 0; i < n; ++i) {
            const VECTOR3 p = pts[i];
            emit(i, p, sides ? sides[i] : fixedSide);
        }
        return;
    }
    // Facing the camera: the side is across both the view ray and the direction along the ribbon.
    const VECTOR3 camera = CameraInLocalSpace();
    const int32_t lanes = FaceCameraFours(pts, prm, n, camera, half, uSpan, uBase);
    VECTOR3 prev = pts[lanes > 0 ? lanes - 1 : 0], p = pts[lanes];
    for (int32_t i = lanes; i < n; ++i) {
        const VECTOR3 next = pts[i < n - 1 ? i + 1 : n - 1];
        const VECTOR3 toPoint = p - camera;
        VECTOR3 side = VECTOR3::Cross(toPoint, next - prev);
        if (side.IsZero())
            side = toPoint;
        emit(i, p, side);
        prev = p;
        p = next;
    }
}

} // namespace vossik

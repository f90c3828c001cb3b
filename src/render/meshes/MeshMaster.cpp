// Mesh templates: code-built pieces of one shape packed into one vertex and one face buffer, and
// the instances placed and drawn through them.
#include "render/meshes/MeshMaster.h"
#include "core/base/FastCast.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/App.h"
#include "math/Matrix4.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderMaster.h"
#include "render/formats/VertexFormat.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vossik {

namespace {

// Vertices of an instance without a shape are moved far out of sight rather than left at the origin.
constexpr float kParked = -10000.0f;

} // namespace

// ---- MESHMASTER ----

// Main thread only. The template owns its buffers, in kSlots vertex buffers used in turn so a
// buffer the device may still read is never rewritten in the same frame.
MESHMASTER::MESHMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager) {}

MESHMASTER::~MESHMASTER()
{
    // The copies go first, while they can still unlink themselves from this template.
    DestroyCopies(true);
    RENDERER* r = RENDERER::Current();
    if (r && (RENDEROBJECT::flags & kQueued)) {
        r->Release(m_zSort, this);
        RENDEROBJECT::flags &= ~kQueued;
    }
    if (r) {
        for (SAFEID& id : m_vertexBuffers)
            if (id.IsSet())
                r->ReleaseVertexBuffer(id);
        if (m_faceBuffer.IsSet())
            r->ReleaseFaceBuffer(m_faceBuffer);
    }
    if (m_material.IsSet())
        SHADERMASTER::ReleaseById(m_material);
}

// Each copy links itself into this template's instance list.
RESOURCE* MESHMASTER::CreateNewCopy()
{
    return new MESHRESOURCE(this);
}

// Instances are kept in creation order; any change to the list repacks every buffer slot.
void MESHMASTER::LinkInstance(MESHRESOURCE* instance)
{
    VSK_ASSERT(!instance->prevInstance && !instance->nextInstance && m_first != instance,
               "an instance linked into a mesh template twice");
    instance->prevInstance = m_last;
    instance->nextInstance = nullptr;
    if (m_last)
        m_last->nextInstance = instance;
    else
        m_first = instance;
    m_last = instance;
    MarkAllForRebuild();
}

void MESHMASTER::UnlinkInstance(MESHRESOURCE* instance)
{
    // An instance that was never linked (or was already taken out) changes nothing.
    const bool linked = instance->prevInstance || instance->nextInstance || m_first == instance;
    if (!linked)
        return;
    if (instance->prevInstance)
        instance->prevInstance->nextInstance = instance->nextInstance;
    else
        m_first = instance->nextInstance;
    if (instance->nextInstance)
        instance->nextInstance->prevInstance = instance->prevInstance;
    else
        m_last = instance->prevInstance;
    instance->prevInstance = instance->nextInstance = nullptr;
    // The pack entry is cleared, not erased: later entries keep their positions until the repack.
    if (instance->m_packIndex >= 0 && size_t(instance->m_packIndex) < m_packed.size())
        m_packed[size_t(instance->m_packIndex)] = nullptr;
    instance->m_packIndex = -1;
    MarkAllForRebuild();
}

bool MESHMASTER::Validate(const char** why) const
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return false;
    };
    if (!m_first != !m_last)
        return fail("one end of the instance list is set and the other not");
    if (m_first && m_first->prevInstance)
        return fail("the first instance has one before it");
    const MESHRESOURCE* hare = m_first;
    for (const MESHRESOURCE* i = m_first; i; i = i->nextInstance) {
        if (i->m_mesh != this)
            return fail("an instance on the list belongs to another template");
        if (i->nextInstance ? i->nextInstance->prevInstance != i : i != m_last)
            return fail(i->nextInstance ? "an instance's links disagree"
                                        : "the walk from the first instance does not end at the last");
        if (i->m_packIndex >= 0 &&
            (size_t(i->m_packIndex) >= m_packed.size() || m_packed[size_t(i->m_packIndex)] != i))
            return fail("an instance's pack entry names another instance");
        // The hare moves two links for each of ours: on a circle it comes round to us.
        for (int step = 0; step < 2 && hare; ++step)
            hare = hare->nextInstance;
        if (hare && hare == i->nextInstance)
            return fail("the instance list runs in a circle");
    }
    for (size_t k = 0; k < m_packed.size(); ++k)
        if (m_packed[k] && m_packed[k]->m_packIndex != int32_t(k))
            return fail("a pack entry names an instance packed elsewhere");
    return true;
}


// The instance's rotation as three rows of three, the layout WritePlacement reads.
void MESHMASTER::PlaceRotation(MESHRESOURCE& instance, MESHPLACEMENT& placement)
{
    const float* r = instance.RotationRows().m;
    for (int k = 0; k < 3; ++k) {
        placement.rows[3 * k] = r[4 * k];
        placement.rows[3 * k + 1] = r[4 * k + 1];
        placement.rows[3 * k + 2] = r[4 * k + 2];
    }
}

// A placement is a snapshot of everything an instance's vertices depend on, taken when it changes.
void MESHMASTER::Place(MESHRESOURCE& instance, MESHPLACEMENT& placement)
{
    PlaceRotation(instance, placement);
    placement.position = instance.position;
    placement.scale = instance.scale;
    placement.color = instance.ColorWord();
    placement.override = instance.colorOverride;
    placement.source = instance.vertexData;
}

void MESHMASTER::MarkAllForRebuild()
{
    for (bool& b : m_needsRebuild)
        b = true;
}

// The template's shape comes from its first instance: the index list stays owned by that caller.
void MESHMASTER::TakeShape(const uint16_t* indices, int32_t vertices, int32_t faces)
{
    m_indexTemplate = indices;
    m_verticesPerInstance = vertices;
    m_facesPerInstance = faces;
    MarkAllForRebuild();
}

void MESHMASTER::SetMaterial(const SAFEID& material)
{
    if (material == m_material)
        return;
    if (m_material.IsSet()) {
        RESOURCES* registry = RESOURCES::Instance();
        if (!registry || !dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_material)))
            ERRORLOG::LogError("mesh %s COULD NOT release shader!", ShortName());
        else
            SHADERMASTER::ReleaseById(m_material);
    }
    m_material = material;
    m_materialReady = false;
    if (m_material.IsSet() && !SHADERMASTER::AcquireById(m_material))
        ERRORLOG::LogError("mesh %s COULD NOT acquire shader!", ShortName());
}

// Per frame: repack a slot that needs it, and watch for the material to appear in the registry.
void MESHMASTER::Step()
{
    VSK_ASSERT(OnMainThread(), "a mesh template stepped off the main thread");
    if (m_needsRebuild[m_currentSlot])
        RebuildMesh();
    if (!m_materialReady) {
        RESOURCES* registry = RESOURCES::Instance();
        m_materialReady = registry && registry->GetMasterById(m_material) != nullptr;
    }
}

// Writes the index list of every packed instance into one face buffer, each copy offset by the
// vertices before it, and takes a placement snapshot per instance. Instances past copies are not
// drawn and get no vertex slot.
bool MESHMASTER::BuildFaces(int32_t copies)
{
    RENDERER* r = RENDERER::Current();
    RenderFaceBuffer* faces = r ? r->CreateFaceBuffer(m_faceBuffer) : nullptr;
    if (!faces) {
        ERRORLOG::LogError("MESHMASTER::RebuildMesh - Could not create face buffer");
        return false;
    }
    if (!faces->SetSize(uint32_t(m_totalFaces))) {
        ERRORLOG::LogError("MESHDX8MASTER::RebuildMesh - Could not set size of face buffer");
        return false;
    }
    auto* out = static_cast<uint16_t*>(faces->LockElements(0));
    if (!out) {
        ERRORLOG::LogError("MESHDX8MASTER::RebuildMesh - Could not lock face buffer");
        return false;
    }
    const int32_t indexCount = 3 * m_facesPerInstance;
    int32_t base = 0;
    int32_t packed = 0;
    m_packed.clear();
    m_placements.clear();
    for (MESHRESOURCE* i = m_first; i; i = i->nextInstance) {
        if (packed >= copies) {
            i->vertexSlot = -1;
            i->m_packIndex = -1;
            continue;
        }
        i->vertexSlot = base;
        i->m_packIndex = packed;
        m_packed.push_back(i);
        Place(*i, m_placements.emplace_back());
        for (int32_t k = 0; k < indexCount; ++k)
            *out++ = uint16_t(m_indexTemplate[k] + base);
        base += m_verticesPerInstance;
        ++packed;
    }
    faces->Unlock();
    return true;
}

void MESHMASTER::RebuildMesh()
{
    VSK_ASSERT(Validate(), "a mesh template's instance list is broken");
    const int s = NextSlot(m_currentSlot);
    m_needsRebuild[s] = false;
    RENDERER* r = RENDERER::Current();
    if (r) {
        if (m_vertexBuffers[s].IsSet())
            r->ReleaseVertexBuffer(m_vertexBuffers[s]);
        if (m_faceBuffer.IsSet())
            r->ReleaseFaceBuffer(m_faceBuffer);
    }
    m_vertexBuffers[s].Reset();
    m_faceBuffer.Reset();
    m_packed.clear();
    m_placements.clear();
    if (!r)
        return; // headless: nothing to draw into
    // The template is queued once for drawing; it then draws all its instances in one call.
    if (!(RENDEROBJECT::flags & kQueued)) {
        m_zSort = r->AddToRenderQueue(m_zSort, this);
        RENDEROBJECT::flags |= kQueued;
    }

    // Instances pack in list order while the vertex total stays below 65,536: past that the
    // 16-bit indices would wrap onto earlier instances.
    int32_t instances = 0;
    for (MESHRESOURCE* i = m_first; i; i = i->nextInstance)
        ++instances;
    int32_t copies = instances;
    if (m_verticesPerInstance > 0 && int64_t(copies) * m_verticesPerInstance >= kMaxVertices) {
        copies = (kMaxVertices - 1) / m_verticesPerInstance;
        ERRORLOG::LogError("MESHMASTER::RebuildMesh - %s: %d of %d instances left out, over %d vertices",
                           ShortName(), instances - copies, instances, kMaxVertices - 1);
    }
    m_totalVertices = copies * m_verticesPerInstance;
    m_totalFaces = copies * m_facesPerInstance;
    if (m_totalFaces <= 0 || !m_indexTemplate)
        return;
    if (!BuildFaces(copies))
        return;
    m_filled[s] = false;
    if (m_totalVertices <= 0)
        return;
    RenderVertexBuffer* vertices = r->CreateVertexBuffer(VF_NONLIGHTED3D, m_vertexBuffers[s]);
    if (!vertices) {
        ERRORLOG::LogError("MESHDXMASTER::RebuildMesh - Could not create vertex buffer");
        return;
    }
    vertices->SetSize(uint32_t(m_totalVertices));
    UpdateVertices(true);
}

// Writes one instance's vertices: each shape vertex scaled, rotated by the rows and moved to the
// position, with the instance colour when it overrides the shape's.
void MESHMASTER::WritePlacement(const MESHPLACEMENT& placement, MESHVERTEX* out) const
{
    const int32_t n = m_verticesPerInstance;
    const MESHVERTEX* source = placement.source;
    if (!source) {
        for (int32_t k = 0; k < n; ++k) {
            out[k].x = out[k].y = out[k].z = kParked;
            out[k].color = 0;
        }
        return;
    }
    const float* r = placement.rows;
    const bool override = placement.override;
    const uint32_t color = placement.color;
    const VECTOR3 s = placement.scale;
    const VECTOR3 p = placement.position;
#if defined(__SSE2__)
    // Each vertex in four lanes, summed in the scalar order (x r0 + y r4) + z r8 + p, so the
    // results are the same to the bit; lane 3 carries the colour word.
    const __m128 row0 = _mm_setr_ps(r[0], r[1], r[2], 0.0f);
    const __m128 row1 = _mm_setr_ps(r[3], r[4], r[5], 0.0f);
    const __m128 row2 = _mm_setr_ps(r[6], r[7], r[8], 0.0f);
    const __m128 position = _mm_setr_ps(p.x, p.y, p.z, 0.0f);
    const __m128 scale = _mm_setr_ps(s.x, s.y, s.z, 0.0f);
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 overrideWord = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, int32_t(color)));
    for (int32_t k = 0; k < n; ++k) {
        const __m128 v = _mm_loadu_ps(&source[k].x); // x, y, z, colour word
        const __m128 scaled = _mm_mul_ps(_mm_and_ps(v, xyz), scale);
        __m128 sum = _mm_mul_ps(_mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(0, 0, 0, 0)), row0);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(1, 1, 1, 1)), row1));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_shuffle_ps(scaled, scaled, _MM_SHUFFLE(2, 2, 2, 2)), row2));
        sum = _mm_add_ps(sum, position);
        const __m128 word = override ? overrideWord : _mm_andnot_ps(xyz, v);
        _mm_storeu_ps(&out[k].x, _mm_or_ps(_mm_and_ps(sum, xyz), word));
        std::memcpy(&out[k].u, &source[k].u, 2 * sizeof(float));
    }
#else
    const float r0 = r[0], r1 = r[1], r2 = r[2], r4 = r[3], r5 = r[4], r6 = r[5], r8 = r[6], r9 = r[7], r10 = r[8];
    for (int32_t k = 0; k < n; ++k) {
        const MESHVERTEX& v = source[k];
        const float x = v.x * s.x, y = v.y * s.y, z = v.z * s.z;
        MESHVERTEX& o = out[k];
        o.x = x * r0 + y * r4 + z * r8 + p.x;
        o.y = x * r1 + y * r5 + z * r9 + p.y;
        o.z = x * r2 + y * r6 + z * r10 + p.z;
        o.color = override ? color : v.color;
        o.u = v.u;
        o.v = v.v;
    }
#endif
}

void MESHMASTER::UpdateVertices(bool force)
{
    if (!m_filled[m_currentSlot])
        force = true;
    if (!force && !m_changed)
        return;
    const int s = NextSlot(m_currentSlot);
    if (!m_vertexBuffers[s].IsSet() || m_needsRebuild[s]) {
        // The rebuild packs slot s and writes every vertex into it.
        RebuildMesh();
        return;
    }
    m_currentSlot = s;
    // Only the slot just written counts as filled; the others hold old frames.
    for (int k = 0; k < kSlots; ++k)
        m_filled[k] = k == s;
    RENDERER* r = RENDERER::Current();
    RenderVertexBuffer* buffer = r ? r->GetVertexBuffer(m_vertexBuffers[s]) : nullptr;
    if (!buffer) {
        ERRORLOG::LogError("MESHMASTER::UpdateVertices - Could not find vertex buffer");
        return;
    }
    auto* out = static_cast<MESHVERTEX*>(buffer->LockElements(0));
    if (!out) {
        ERRORLOG::LogError("MESHMASTER::UpdateVertices - Could not lock buffer");
        return;
    }
    // Packed instances sit in pack order, each m_verticesPerInstance vertices after the last.
    const size_t count = m_placements.size();
    VSK_ASSERT(count == m_packed.size(), "a placement without its packed instance");
    VSK_ASSERT(count * size_t(m_verticesPerInstance) <= buffer->GetCount(), "the packed instances overrun their slot");
    const MESHPLACEMENT* placements = m_placements.data();
    for (size_t k = 0; k < count; ++k)
        WritePlacement(placements[k], out + k * size_t(m_verticesPerInstance));
    buffer->Unlock();
    // The instances lie all over the heap: their change words are cleared apart, fetched ahead.
    constexpr size_t kAhead = 8;
    MESHRESOURCE* const* packed = m_packed.data();
    for (size_t k = 0; k < count; ++k) {
        if (k + kAhead < count && packed[k + kAhead])
            __builtin_prefetch(&packed[k + kAhead]->dirty, 1);
        if (packed[k])
            packed[k]->dirty = 0;
    }
    m_changed = false;
}

// The vertices are already placed, so the world matrix is the identity.
void MESHMASTER::Render()
{
    if (m_needsRebuild[m_currentSlot])
        RebuildMesh();
    else
        UpdateVertices(false);
    const int s = m_currentSlot;
    if (!m_faceBuffer.IsSet() || !m_vertexBuffers[s].IsSet() || !m_filled[s] || m_totalVertices < 1 ||
        m_totalFaces < 1)
        return;
    RENDERER* r = RENDERER::Current();
    if (!r)
        return;
    r->GetShaderConstants()->g_matWorld = MATRIX4::Identity();
    if (!r->SetVertexBuffer(m_vertexBuffers[s], 0) || !r->SetFaceBuffer(m_faceBuffer, 0))
        return;
    RESOURCES* registry = RESOURCES::Instance();
    auto* material = registry ? FastCast<SHADERMASTER>(registry->GetMasterById(m_material)) : nullptr;
    if (material)
        material->Render(this, 1.0f);
}

// Called back by the material once per pass it draws.
void MESHMASTER::RenderGeometry()
{
    if (RENDERER* r = RENDERER::Current())
        r->RenderIndexTriangleList(0, uint32_t(m_totalVertices), 0, uint32_t(m_totalFaces));
}

// ---- MESHRESOURCE ----

MESHRESOURCE::MESHRESOURCE(MESHMASTER* master) : RESOURCE(master), m_mesh(master)
{
    m_mesh->LinkInstance(this);
}

MESHRESOURCE::~MESHRESOURCE()
{
    m_mesh->UnlinkInstance(this);
    vertexSlot = -1;
    vertexData = nullptr;
}

// A reactivated instance is drawn again from the next update.
void MESHRESOURCE::OnActivate()
{
    m_mesh->idleTime = 0.0f;
    MarkChanged(DIRTY_ALL);
}

void MESHRESOURCE::MarkChanged(int32_t bits)
{
    dirty |= bits;
    m_mesh->NoteChange();
}

// An instance going back to the pool resets to defaults and parks its vertices, but keeps its place
// in the pack so no repack is needed.
void MESHRESOURCE::Deactivate()
{
    position = VECTOR3();
    scale = VECTOR3();
    orientation = QUATERNION();
    m_rotationStale = true;
    vertexData = nullptr;
    colorOverride = false;
    alpha = -1;
    red = green = blue = 255;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this))
        MESHMASTER::Place(*this, *placement);
    MarkChanged(DIRTY_ALL);
}

bool MESHRESOURCE::SetVertexData(const MESHVERTEX* vertices, int32_t vertexCount, const uint16_t* indices,
                                 int32_t faceCount)
{
    if (!vertices || !indices || vertexCount <= 0 || faceCount <= 0 || vertexCount >= MESHMASTER::kMaxVertices) {
        ERRORLOG::LogError("MESHRESOURCE::SetVertexData - %s: no usable shape (%d vertices, %d faces)",
                           m_mesh->ShortName(), vertexCount, faceCount);
        return false;
    }
    if (!m_mesh->HasShape()) {
        m_mesh->TakeShape(indices, vertexCount, faceCount);
    } else if (vertexCount != m_mesh->VerticesPerInstance() || faceCount != m_mesh->FacesPerInstance()) {
        ERRORLOG::LogError("MESHRESOURCE::SetVertexData - %s takes %d vertices and %d faces, not %d and %d",
                           m_mesh->ShortName(), m_mesh->VerticesPerInstance(), m_mesh->FacesPerInstance(),
                           vertexCount, faceCount);
        return false;
    }
    vertexData = vertices;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this))
        placement->source = vertices;
    MarkChanged(DIRTY_ALL);
    return true;
}

// Each setter stores the value, passes it to the copy's placement in the shared mesh and marks
// what changed; an unchanged value does nothing.
void MESHRESOURCE::SetPosition(const VECTOR3& p)
{
    if (p.x == position.x && p.y == position.y && p.z == position.z)
        return;
    position = p;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this))
        placement->position = p;
    MarkChanged(DIRTY_TRANSFORM);
}

void MESHRESOURCE::SetScale(const VECTOR3& s)
{
    if (s.x == scale.x && s.y == scale.y && s.z == scale.z)
        return;
    scale = s;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this))
        placement->scale = s;
    MarkChanged(DIRTY_TRANSFORM);
}

void MESHRESOURCE::SetOrientation(const QUATERNION& q)
{
    if (q.Equals(orientation))
        return;
    orientation = q;
    m_rotationStale = true;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this))
        MESHMASTER::PlaceRotation(*this, *placement);
    MarkChanged(DIRTY_TRANSFORM);
}

const MATRIX4& MESHRESOURCE::RotationRows()
{
    if (m_rotationStale) {
        m_rotation.FromQuaternion(orientation);
        m_rotationStale = false;
    }
    return m_rotation;
}

void MESHRESOURCE::SetOpacity(float o)
{
    // Out-of-range and NaN opacities clamp: the byte would otherwise take an undefined value.
    const float a = o * 255.0f;
    alpha = a >= 255.0f ? 255 : a > 0.0f ? int32_t(a) : 0;
    colorOverride = true;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this)) {
        placement->color = ColorWord();
        placement->override = true;
    }
    MarkChanged(DIRTY_COLOR);
}

// A colour change overrides the shape's vertex colours.
void MESHRESOURCE::SetColor(uint8_t r, uint8_t g, uint8_t b)
{
    if (r == red && g == green && b == blue)
        return;
    red = r;
    green = g;
    blue = b;
    colorOverride = true;
    if (MESHPLACEMENT* placement = m_mesh->PlacementOf(*this)) {
        placement->color = ColorWord();
        placement->override = true;
    }
    MarkChanged(DIRTY_COLOR);
}

uint32_t MESHRESOURCE::ColorWord() const
{
    const uint32_t a = alpha < 0 ? 255u : uint32_t(alpha);
    return a << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

} // namespace vossik

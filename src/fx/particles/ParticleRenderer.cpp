// The batch of every built emitter of one particle type, material and z order: one render queue
// object that gathers their live particles into the shared vertex arrays and draws them in as few
// draws as the array size allows.
#include "fx/particles/ParticleRenderer.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "fx/particles/Particle.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "math/Plane3.h"
#include "platform/Assert.h"
#include "render/device/RenderPass.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderConstants.h"
#include "render/shaders/ShaderMaster.h"

#include <cmath>
#include <numbers>

namespace vossik {

namespace {

// One drawable batch of either kind at a time: the arrays are filled and drawn at once.
alignas(16) POINTSPRITEVERTEX g_pointSprites[PARTICLERENDERER::kMaxPointSprites];
alignas(16) PARTICLEQUADVERTEX g_quads[4 * PARTICLERENDERER::kMaxQuads];
uint16_t g_quadIndices[PARTICLERENDERER::kQuadIndexCount];

// The corners of a quad in its own plane (x and z) with their texture coordinates.
struct CORNER {
    float x, z, u, v;
};
constexpr CORNER kCorners[4] = {
    {-0.5f, -0.5f, 1.0f, 1.0f},
    {0.5f, -0.5f, 0.0f, 1.0f},
    {-0.5f, 0.5f, 1.0f, 0.0f},
    {0.5f, 0.5f, 0.0f, 0.0f},
};

// The camera of the pass being drawn, or null.
CAMERA* CurrentCamera()
{
    RENDERER* r = RENDERER::Current();
    return r ? r->GetActiveRenderCamera() : nullptr;
}

// Row r of a matrix as a vector.
VECTOR3 Row(const MATRIX4& m, int r) { return VECTOR3(m.At(r, 0), m.At(r, 1), m.At(r, 2)); }

// The unit vector of v, or v itself when it has no length.
VECTOR3 Normalized(VECTOR3 v)
{
    if (v.LengthSquared() > 0.0f)
        v.Normalize();
    return v;
}

// The origin particles of a Relative template are kept around.
VECTOR3 Origin(PARTICLEEMITTERRESOURCE& emitter, const PARTICLEEMITTERMASTER& t)
{
    return t.GetRelative() ? emitter.RelativeOrigin() : VECTOR3();
}

} // namespace

PARTICLERENDERER::~PARTICLERENDERER()
{
    // Every emitter item goes with the batch, and the batch leaves the render queue.
    while (m_first) {
        PARTICLEBATCHITEM* item = m_first;
        m_first = item->next;
        delete item;
    }
    if (flags & kQueued)
        if (RENDERER* r = RENDERER::Current())
            r->Release(m_zSort, this);
}

POINTSPRITEVERTEX* PARTICLERENDERER::PointSpriteVertices() { return g_pointSprites; }
PARTICLEQUADVERTEX* PARTICLERENDERER::QuadVertices() { return g_quads; }
const uint16_t* PARTICLERENDERER::QuadIndices() { return g_quadIndices; }

void PARTICLERENDERER::FillQuadIndices()
{
    uint16_t* out = g_quadIndices;
    for (int32_t b = 0; b + 3 < 4 * kMaxQuads + 3 && out + 6 <= g_quadIndices + kQuadIndexCount; b += 4) {
        const uint16_t base = uint16_t(b);
        *out++ = base;
        *out++ = uint16_t(base + 1);
        *out++ = uint16_t(base + 3);
        *out++ = uint16_t(base + 3);
        *out++ = uint16_t(base + 2);
        *out++ = base;
    }
}

// Takes the type, material and draw order, and joins the render queue once.
void PARTICLERENDERER::Setup(int32_t type, const SAFEID& material, int32_t z)
{
    m_type = type;
    m_material = material;
    ChangeZSort(z);
    if (!(flags & kQueued))
        if (RENDERER* r = RENDERER::Current()) {
            m_zSort = r->AddToRenderQueue(m_zSort, this);
            flags |= kQueued;
        }
}

// Appends an emitter with its record capacity to the batch's list.
PARTICLEBATCHITEM* PARTICLERENDERER::AddEmitter(int32_t capacity, PARTICLEEMITTERRESOURCE* emitter)
{
    auto* item = new PARTICLEBATCHITEM{capacity, nullptr, m_last, emitter};
    if (m_last)
        m_last->next = item;
    else
        m_first = item;
    m_last = item;
    m_totalCapacity += capacity;
    ++m_emitterCount;
    VSK_ASSERT(Validate(), "a particle batch's emitter list is broken after an add");
    return item;
}

// Unlinks an emitter's item; an item not in this batch is ignored.
void PARTICLERENDERER::RemoveEmitter(PARTICLEBATCHITEM* item)
{
    PARTICLEBATCHITEM* found = m_first;
    while (found && found != item)
        found = found->next;
    if (!found)
        return;
    (found->prev ? found->prev->next : m_first) = found->next;
    (found->next ? found->next->prev : m_last) = found->prev;
    m_totalCapacity -= found->capacity;
    --m_emitterCount;
    delete found;
    VSK_ASSERT(Validate(), "a particle batch's emitter list is broken after a removal");
}

bool PARTICLERENDERER::Validate(const char** why) const
{
    const char* fault = nullptr;
    const PARTICLEBATCHITEM* before = nullptr;
    int32_t count = 0;
    int64_t capacity = 0;
    // More steps than the count means a circle or uncounted items: the walk stops there.
    for (const PARTICLEBATCHITEM* item = m_first; item && !fault; item = item->next) {
        if (item->prev != before)
            fault = "an item's back link is not the item before it";
        else if (++count > m_emitterCount)
            fault = "more items listed than the emitter count";
        capacity += item->capacity;
        before = item;
    }
    if (!fault && before != m_last)
        fault = "the list does not end at its last item";
    if (!fault && count != m_emitterCount)
        fault = "fewer items listed than the emitter count";
    if (!fault && capacity != m_totalCapacity)
        fault = "the items' capacities do not add up to the total";
    if (why)
        *why = fault;
    return !fault;
}

// ---- orientation --------------------------------------------------------------------------------

MATRIX4 PARTICLERENDERER::CameraBasis()
{
    MATRIX4 m;
    if (CAMERA* camera = CurrentCamera()) {
        const VECTOR3 up = camera->GetUpVector();
        const VECTOR3 forward = camera->GetForwardVector();
        m.FromRows(VECTOR3::Cross(forward, up), forward, up);
    }
    return m;
}

MATRIX4 PARTICLERENDERER::DecalOrientation(const PARTICLE& p, const PARTICLE& previous, const VECTOR3& x,
                                           const VECTOR3& y, const VECTOR3& z, bool followSpeed)
{
    MATRIX4 m;
    if (!followSpeed) {
        m.FromRows(-x, z, y);
        return m;
    }
    VECTOR3 d = p.position - previous.position;
    if (d.Length() <= 0.001f) {
        m.FromRows(x, y, z);
        return m;
    }
    d.Normalize();
    // Up is the emitter axis less parallel to the motion, made square to it.
    VECTOR3 up = std::fabs(VECTOR3::Dot(z, d)) > std::fabs(VECTOR3::Dot(y, d)) ? y : z;
    up.Orthonormalize(d);
    m.FromForwardUp(up, d);
    return m;
}

MATRIX4 PARTICLERENDERER::CameraDecalOrientation(const PARTICLE& p, const PARTICLE& previous, const VECTOR3& up,
                                                 const VECTOR3& forward, const VECTOR3& right)
{
    VECTOR3 d = p.position - previous.position;
    float angle = p.yaw;
    if (d.Length() > 0.001f) {
        d.Normalize();
        angle = std::atan2(VECTOR3::Dot(up, d), VECTOR3::Dot(right, d)) * (180.0f / std::numbers::pi_v<float>) + p.yaw;
    }
    MATRIX4 facing;
    facing.FromRows(Normalized(VECTOR3::Cross(forward, up)), forward, up);
    MATRIX4 turn;
    turn.RotationAxis(forward, angle);
    MATRIX4::Multiply(facing, turn, facing);
    return facing;
}

// ---- drawing ------------------------------------------------------------------------------------

SHADERMASTER* PARTICLERENDERER::SetupMaterial()
{
    RENDERER* r = RENDERER::Current();
    if (!r)
        return nullptr;
    r->SetVertexFormat(m_type == PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE ? kVertexFormatPointSprite : kVertexFormatQuad);
    r->SetViewProjectionFromCamera(nullptr);
    r->GetShaderConstants()->g_matWorld = MATRIX4::Identity();
    if (m_material.type < 1 || m_material.index < 0 || m_material.index > 0x3fff)
        return nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    auto* material = registry ? dynamic_cast<SHADERMASTER*>(registry->GetMasterById(m_material)) : nullptr;
    return material && material->id == m_material ? material : nullptr;
}

// Draws count particles through the material, which calls back RenderGeometry.
void PARTICLERENDERER::Draw(SHADERMASTER* material, int32_t count)
{
    m_drawCount = count;
    if (material)
        material->Render(this, 1.0f);
}

// Point sprites and the three quad types fill different arrays.
void PARTICLERENDERER::Render()
{
    switch (m_type) {
    case PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE: RenderPointSprites(); break;
    case PARTICLEEMITTERMASTER::PARTICLE_DECAL:
    case PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD:
    case PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL: RenderQuads(); break;
    default: ERRORLOG::LogError("%s> Technique not valid", "PARTICLERENDERER::Render"); break;
    }
}

// Draws what the current fill left in the shared arrays.
void PARTICLERENDERER::RenderGeometry()
{
    RENDERER* r = RENDERER::Current();
    if (!r || m_drawCount < 1)
        return;
    if (m_type == PARTICLEEMITTERMASTER::PARTICLE_POINTSPRITE) {
        const int32_t n = m_drawCount < kMaxPointSprites ? m_drawCount : kMaxPointSprites;
        r->RenderPointSprites(uint32_t(n), g_pointSprites);
        return;
    }
    if (m_type >= PARTICLEEMITTERMASTER::PARTICLE_DECAL && m_type <= PARTICLEEMITTERMASTER::PARTICLE_CAMERADECAL) {
        const int32_t q = m_drawCount < kMaxQuads ? m_drawCount : kMaxQuads;
        r->RenderIndexTriangleListFM(g_quads, g_quadIndices, uint32_t(4 * q), uint32_t(2 * q),
                                     uint32_t(sizeof(PARTICLEQUADVERTEX)));
    }
}

// Draws the batch's live particles as point sprites, newest slots first, up to each template's
// limit; the material is set up at the first full array or at the end.
void PARTICLERENDERER::RenderPointSprites()
{
    int32_t i = 0, j = 0;
    bool prepared = false;
    SHADERMASTER* material = nullptr;
    for (PARTICLEBATCHITEM* item = m_first; item; item = item->next) {
        PARTICLEEMITTERRESOURCE* emitter = item->emitter;
        if (!emitter) {
            ERRORLOG::LogError("PARTICLERENDERER::_RenderPointSprite - No particle emitter resource assigned to emitter!");
            continue;
        }
        PARTICLEEMITTERMASTER* t = emitter->Template();
        if (!t || emitter->LiveCount() < 1 || emitter->opacity <= 0.0f)
            continue;
        const int32_t limit = t->GetParticleLimit();
        // A relative template keeps its particles around the emitter.
        const VECTOR3 shift = t->GetRelative() ? emitter->GetPosition() : VECTOR3();
        const PARTICLE* records = emitter->current();
        const int32_t capacity = item->capacity < emitter->Capacity() ? item->capacity : emitter->Capacity();
        for (int32_t slot = capacity - 1; slot >= 0; --slot) {
            // Any limit is a cap: a limit of 1 draws one sprite.
            if (limit > 0 && j >= limit)
                break;
            if (i >= kQuadsPerDraw) {
                if (!prepared) {
                    material = SetupMaterial();
                    prepared = true;
                }
                Draw(material, i);
                i = 0;
            }
            const PARTICLE& p = records[slot];
            if (p.life < 0.0f)
                continue;
            // One vertex per particle: position, packed colour and size.
            POINTSPRITEVERTEX& v = g_pointSprites[i];
            v.x = p.position.x + shift.x;
            v.y = p.position.y + shift.y;
            v.z = p.position.z + shift.z;
            v.color = p.packedColor;
            v.sizeX = p.size[0];
            v.sizeY = p.size[1];
            ++i;
            ++j;
        }
        if (limit > 0 && j >= limit)
            break;
    }
    if (i > 0) {
        if (!prepared)
            material = SetupMaterial();
        Draw(material, i);
    }
    m_drawCount = i;
}

// Draws the batch's live particles as quads. Steps:
//   1. a mirrored pass's reflection, and the camera's basis for camera-facing types;
//   2. per emitter (the material set up at the first one with particles): its origin and axes;
//   3. per live particle, up to the template's limit: its orientation (decal, billboard or along
//      its motion), its spin, and four corners written into the shared array;
//   4. a draw whenever the array is full, and one for what is left.
void PARTICLERENDERER::RenderQuads()
{
    RENDERER* r = RENDERER::Current();
    bool mirror = false;
    MATRIX4 reflection;
    if (RENDERPASS* pass = r ? r->GetCurrentPass() : nullptr)
        if (pass->GetMode() == RENDERPASS::MODE_REFLECTION) {
            reflection.Reflect(pass->GetReflectionPlane());
            mirror = true;
        }
    VECTOR3 up, forward, right;
    MATRIX4 basis;
    if (m_type != PARTICLEEMITTERMASTER::PARTICLE_DECAL) {
        basis = CameraBasis();
        right = Row(basis, 0);
        forward = Row(basis, 1);
        up = Row(basis, 2);
    }
    int32_t i = 0, j = 0;
    bool prepared = false;
    SHADERMASTER* material = nullptr;
    for (PARTICLEBATCHITEM* item = m_first; item; item = item->next) {
        PARTICLEEMITTERRESOURCE* emitter = item->emitter;
        if (!emitter) {
            ERRORLOG::LogError("%s>  - No particle emitter resource assigned to emitter!", "PARTICLERENDERER::_RenderParticle");
            continue;
        }
        PARTICLEEMITTERMASTER* t = emitter->Template();
        const float emitterOpacity = emitter->opacity;
        if (!t || emitter->LiveCount() < 1 || emitterOpacity <= 0.0f)
            continue;
        if (!prepared) {
            material = SetupMaterial();
            prepared = true;
            if (!material) {
                ERRORLOG::LogError("%s> null shader", "PARTICLERENDERER::_RenderParticle");
                m_drawCount = 0;
                return;
            }
        }
        // The emitter's origin and axes for this emitter's particles.
        const VECTOR3 origin = Origin(*emitter, *t);
        MATRIX4 axes;
        axes.FromQuaternion(emitter->GetRotation());
        const VECTOR3 ax = Row(axes, 0), ay = Row(axes, 1), az = Row(axes, 2);
        const bool follow = t->GetFollowSpeed();
        const int32_t limit = t->GetParticleLimit();
        const int32_t live = emitter->LiveCount();
        const int32_t capacity = item->capacity < emitter->Capacity() ? item->capacity : emitter->Capacity();
        const PARTICLE* records = emitter->current();
        const PARTICLE* previous = emitter->previous();
        int32_t k = 0;
        for (int32_t slot = 0; slot < capacity; ++slot) {
            if ((limit >= 2 && j >= limit) || k >= live)
                break;
            if (i >= kQuadsPerDraw) {
                Draw(material, i);
                i = 0;
            }
            const PARTICLE& p = records[slot];
            if (p.life < 0.0f || p.opacity <= 0.0f)
                continue;
            MATRIX4 o;
            switch (m_type) {
            case PARTICLEEMITTERMASTER::PARTICLE_DECAL:
                o = DecalOrientation(p, previous[slot], ax, ay, az, follow);
                break;
            case PARTICLEEMITTERMASTER::PARTICLE_BILLBOARD: o = basis; break;
            default: o = CameraDecalOrientation(p, previous[slot], up, forward, right); break;
            }
            // A spinning particle turns by its yaw, then its y and x rotations, before the orientation.
            if (p.rotating) {
                MATRIX4 a, b, c;
                a.RotationAxis(VECTOR3(0.0f, 1.0f, 0.0f), p.yaw);
                b.RotationAxis(VECTOR3(0.0f, 0.0f, 1.0f), p.yrot);
                c.RotationAxis(VECTOR3(-1.0f, 0.0f, 0.0f), p.xrot);
                MATRIX4::Multiply(a, b, a);
                MATRIX4::Multiply(a, c, a);
                MATRIX4::Multiply(a, o, o);
            }
            // The four corners: sized along the orientation's first and third rows, mirrored in a
            // reflection pass, with the particle's flip-book cell as texture rectangle.
            const VECTOR3 r0 = Row(o, 0), r2 = Row(o, 2);
            PARTICLEQUADVERTEX* v = g_quads + 4 * i;
            for (int c = 0; c < 4; ++c) {
                const CORNER& corner = kCorners[c];
                const float x = corner.x * p.size[0];
                const float z = corner.z * p.size[1];
                VECTOR3 point = r0 * x + r2 * z + p.position + origin;
                if (mirror)
                    MATRIX4::TransformPointInPlace(point, reflection);
                v[c].x = point.x;
                v[c].y = point.y;
                v[c].z = point.z;
                v[c].color = p.packedColor;
                v[c].u = corner.u * p.cellSize[0] + p.cell[0];
                v[c].v = corner.v * p.cellSize[1] + p.cell[1];
            }
            ++i;
            ++j;
            ++k;
        }
    }
    if (i > 0)
        Draw(material, i);
    m_drawCount = i;
}

} // namespace vossik

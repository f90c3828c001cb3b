#pragma once
#include "core/objects/SafeId.h"
#include "math/Matrix4.h"
#include "render/device/RenderObject.h"

#include <cstdint>

namespace vossik {

class PARTICLEEMITTERRESOURCE;
class SHADERMASTER;
struct PARTICLE;

// One emitter in a batch's list.
struct PARTICLEBATCHITEM {
    int32_t capacity = 0;
    PARTICLEBATCHITEM* next = nullptr;
    PARTICLEBATCHITEM* prev = nullptr;
    PARTICLEEMITTERRESOURCE* emitter = nullptr;
};

// Vertex of a point sprite: position, packed colour, size x and y (24 bytes).
struct POINTSPRITEVERTEX {
    float x, y, z;
    uint32_t color;
    float sizeX, sizeY;
};
// Vertex of a quad corner: position, packed colour, texture coordinates (24 bytes).
struct PARTICLEQUADVERTEX {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(POINTSPRITEVERTEX) == 24 && sizeof(PARTICLEQUADVERTEX) == 24);

// The batch of every built emitter of one particle type, material and z order: one render
// queue object that gathers their live particles into the shared vertex arrays and draws them
// in as few draws as the array size allows. Main thread.
class PARTICLERENDERER : public RENDEROBJECT {
public:
    enum : int32_t { kNoType = 4 };
    static constexpr int32_t kQuadsPerDraw = 10664;
    static constexpr int32_t kMaxQuads = 10666;
    static constexpr int32_t kMaxPointSprites = 63998;
    static constexpr int32_t kQuadIndexCount = 63996;
    static constexpr int32_t kVertexFormatQuad = 1;
    static constexpr int32_t kVertexFormatPointSprite = 17;

    PARTICLERENDERER() = default;
    ~PARTICLERENDERER() override;
    PARTICLERENDERER(const PARTICLERENDERER&) = delete;
    PARTICLERENDERER& operator=(const PARTICLERENDERER&) = delete;

    void Setup(int32_t type, const SAFEID& material, int32_t z);
    PARTICLEBATCHITEM* AddEmitter(int32_t capacity, PARTICLEEMITTERRESOURCE* emitter);
    void RemoveEmitter(PARTICLEBATCHITEM* item);

    void Render() override;
    void RenderGeometry() override;
    void SetZSort(int key) override { m_zSort = key; }
    int GetZSort() override { return m_zSort; }
    bool IsOpaque() override { return false; }

    int32_t GetParticleType() const { return m_type; }
    const SAFEID& GetMaterialId() const { return m_material; }
    int32_t GetTotalCapacity() const { return m_totalCapacity; }
    int32_t GetEmitterCount() const { return m_emitterCount; }
    int32_t GetDrawCount() const { return m_drawCount; }
    PARTICLEBATCHITEM* FirstItem() const { return m_first; }
    // Whether the emitter list is whole: linked both ways from the first item to the last, as
    // many items as the emitter count, their capacities adding up to the total. Checked after
    // each change in the test build; *why names the first fault.
    bool Validate(const char** why = nullptr) const;
    int32_t idleUpdates = 0;

    // The shared arrays every batch gathers into (filled anew by each Render).
    static POINTSPRITEVERTEX* PointSpriteVertices();
    static PARTICLEQUADVERTEX* QuadVertices();
    static const uint16_t* QuadIndices();
    // Fills the quad indices: b, b+1, b+3, b+3, b+2, b for each quad's first vertex b.
    static void FillQuadIndices();

    // The camera's right, forward and up as rows.
    static MATRIX4 CameraBasis();
    // Orientation of a Decal particle: flat in the emitter's axes (rows -x, z, y), or with
    // followSpeed its length along the particle's motion since the previous step (rows x, y, z
    // when it moved 0.001 or less).
    static MATRIX4 DecalOrientation(const PARTICLE& p, const PARTICLE& previous, const VECTOR3& x, const VECTOR3& y,
                                    const VECTOR3& z, bool followSpeed);
    // A camera-facing quad turned in the screen plane towards its motion (plus its yaw).
    static MATRIX4 CameraDecalOrientation(const PARTICLE& p, const PARTICLE& previous, const VECTOR3& up,
                                          const VECTOR3& forward, const VECTOR3& right);

private:
    void RenderPointSprites();
    void RenderQuads();
    // Vertex format, view and projection, identity world; the batch material or null.
    SHADERMASTER* SetupMaterial();
    void Draw(SHADERMASTER* material, int32_t count);

    int32_t m_type = kNoType;
    SAFEID m_material;
    int32_t m_zSort = 0;
    int32_t m_totalCapacity = 0;
    int32_t m_drawCount = 0;
    int32_t m_emitterCount = 0;
    PARTICLEBATCHITEM* m_first = nullptr;
    PARTICLEBATCHITEM* m_last = nullptr;
};

} // namespace vossik

#pragma once
// Mesh templates: code-built pieces of one shape (decal quads, ribbons, loading-screen bars) that
// share a material, z-sort key, pass mask and suffix are packed into one vertex buffer and one
// face buffer and drawn with a single indexed draw. Each instance brings its source vertices,
// transform and colour; the template writes the transformed vertices of all instances whenever
// one changed. The vertex buffer is triple-buffered: an update writes the slot after the one
// drawn last, so the slot the device may still read is never overwritten. Main thread only.
#include "Resources/system/Resource.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/SafeId.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "render/device/RenderObject.h"

#include <cstdint>
#include <vector>

namespace vossik {

class MESHRESOURCE;

// One vertex of the NonLighted3D layout, the only one mesh templates take (24 bytes).
struct MESHVERTEX {
    float x, y, z;
    uint32_t color; // ARGB
    float u, v;
};
static_assert(sizeof(MESHVERTEX) == 24);

// What the vertex walk needs of one packed instance, kept by the template in pack order so that
// the walk streams one array instead of visiting instance objects spread over the heap.
struct MESHPLACEMENT {
    float rows[9]; // rotation rows 0-2, three columns each
    VECTOR3 position;
    VECTOR3 scale;
    uint32_t color; // the colour word written with the override
    bool override;
    const MESHVERTEX* source; // null: parked
};

class MESHMASTER : public RESOURCEMASTER, public RENDEROBJECT {
public:
    static constexpr int kSlots = 3;
    // 16-bit indices: a template packs instances only while its vertex total stays below this.
    static constexpr int32_t kMaxVertices = 65536;
    static constexpr float kUnloadIdleSeconds = 3.0f;

    MESHMASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Leaves the render queue; releases the buffers and the material; the base deletes the copies.
    ~MESHMASTER() override;
    VSK_RUNNER_TYPE(runner::MESHMASTER)

    RESOURCE* CreateNewCopy() override;
    void Step() override;
    // The copy count / 20, at least 1.
    int32_t GetCopyWeight() const { return copiesCreated / 20 > 1 ? copiesCreated / 20 : 1; }
    void ChangeMeshZSort(int32_t key) { RENDEROBJECT::ChangeZSort(key); }

    // ---- drawing ----
    // Draws all instances in one call through the material, in world space.
    void Render() override;
    void RenderGeometry() override;
    bool IsOpaque() override { return true; }
    bool CollectLights() override { return false; }
    void SetZSort(int key) override { m_zSort = key; }
    int GetZSort() override { return m_zSort; }

    // Packs the instances into the next slot's buffers: new face buffer and vertex buffer, then
    // every vertex written. Instances that would take the total to 65,536 vertices or more get
    // vertex slot -1 and are not drawn (reported once per rebuild).
    void RebuildMesh();
    // Writes the next slot when an instance changed (or always with force, or when the current
    // slot is not filled).
    void UpdateVertices(bool force);
    // Takes a material (one use held); the old one is released, or reported when it went missing.
    void SetMaterial(const SAFEID& material);
    // The shape every instance must share; taken from the first instance with vertex data.
    bool HasShape() const { return m_indexTemplate != nullptr; }
    int32_t VerticesPerInstance() const { return m_verticesPerInstance; }
    int32_t FacesPerInstance() const { return m_facesPerInstance; }
    void TakeShape(const uint16_t* indices, int32_t vertices, int32_t faces);
    // From an instance joining or leaving: every slot rebuilds at its next use.
    void MarkAllForRebuild();
    void LinkInstance(MESHRESOURCE* instance);
    void UnlinkInstance(MESHRESOURCE* instance);
    // Whether the instance list is whole: linked both ways from the first instance to the last,
    // no circle, every instance this template's, and each packed entry naming the instance that
    // names it. O(instances); *why names the first fault.
    bool Validate(const char** why = nullptr) const;
    // An instance changed: the next update writes the vertices.
    void NoteChange() { m_changed = true; }
    // The packed instance's placement, which its setters keep current; null when not packed.
    inline MESHPLACEMENT* PlacementOf(const MESHRESOURCE& instance);
    static void Place(MESHRESOURCE& instance, MESHPLACEMENT& placement);
    static void PlaceRotation(MESHRESOURCE& instance, MESHPLACEMENT& placement);

    const SAFEID& GetMaterial() const { return m_material; }
    bool IsMaterialReady() const { return m_materialReady; }
    MESHRESOURCE* FirstInstance() const { return m_first; }
    int32_t TotalVertices() const { return m_totalVertices; }
    int32_t TotalFaces() const { return m_totalFaces; }
    int32_t CurrentSlot() const { return m_currentSlot; }
    bool NeedsRebuild(int slot) const { return m_needsRebuild[slot]; }
    bool IsFilled(int slot) const { return m_filled[slot]; }
    const SAFEID& VertexBuffer(int slot) const { return m_vertexBuffers[slot]; }
    const SAFEID& FaceBuffer() const { return m_faceBuffer; }
    static int NextSlot(int slot) { return slot >= kSlots - 1 ? 0 : slot + 1; }

    float idleTime = 0.0f; // seconds without copies in use; reset when an instance activates

private:
    bool BuildFaces(int32_t copies);
    void WritePlacement(const MESHPLACEMENT& placement, MESHVERTEX* out) const;

    SAFEID m_material;
    bool m_materialReady = false;
    MESHRESOURCE* m_first = nullptr;
    MESHRESOURCE* m_last = nullptr;
    int32_t m_totalVertices = 0;
    int32_t m_totalFaces = 0;
    int32_t m_verticesPerInstance = 0;
    int32_t m_facesPerInstance = 0;
    const uint16_t* m_indexTemplate = nullptr; // 3 x faces per instance; not owned
    bool m_needsRebuild[kSlots] = {true, true, true};
    bool m_filled[kSlots] = {};
    SAFEID m_vertexBuffers[kSlots];
    SAFEID m_faceBuffer;
    int32_t m_currentSlot = 0;
    int32_t m_zSort = 0;
    // Packed instances in pack order with their placements; rebuilt with the faces.
    std::vector<MESHRESOURCE*> m_packed;
    std::vector<MESHPLACEMENT> m_placements;
    bool m_changed = true; // an instance changed since the last vertex write
};

// One piece drawn through a mesh template: source vertices (not owned), transform and colour.
// Without vertex data it is parked far away at (-10000, -10000, -10000).
class MESHRESOURCE : public RESOURCE {
public:
    static constexpr int32_t DIRTY_TRANSFORM = 0x1;
    static constexpr int32_t DIRTY_COLOR = 0x2;
    static constexpr int32_t DIRTY_ALL = 0xFFFF;

    explicit MESHRESOURCE(MESHMASTER* master);
    // Unlinks from the template, which rebuilds every slot.
    ~MESHRESOURCE() override;

    void OnActivate() override;
    void Deactivate() override;

    // Stores the source vertices and the shape; the first instance with data gives the template
    // its shape. Data of another shape than the template's, or of 65,536 vertices or more (beyond
    // 16-bit indices), is refused with a report (the instance stays parked), as the template
    // writes vertices-per-instance vertices of each.
    bool SetVertexData(const MESHVERTEX* vertices, int32_t vertexCount, const uint16_t* indices, int32_t faceCount);
    void SetPosition(const VECTOR3& p);
    void SetScale(const VECTOR3& s);
    void SetScale(float x, float y, float z) { SetScale(VECTOR3(x, y, z)); }
    void SetOrientation(const QUATERNION& q);
    // alpha = o x 255 truncated; colour override on.
    void SetOpacity(float o);
    void SetColor(uint8_t r, uint8_t g, uint8_t b);
    // The source vertices' positions or texture coordinates changed.
    void MarkChanged(int32_t bits);
    // The colour word (ARGB) the template writes with the override; an unset alpha counts as opaque.
    uint32_t ColorWord() const;

    MESHMASTER* Mesh() const { return m_mesh; }

    VECTOR3 position;
    VECTOR3 scale;
    int32_t alpha = -1; // -1 reads as 255
    QUATERNION orientation; // set through SetOrientation, which also renews the rotation rows
    const MESHVERTEX* vertexData = nullptr; // not owned; null: parked
    int32_t vertexSlot = -1;
    bool colorOverride = false;
    uint8_t red = 255, green = 255, blue = 255;
    MESHRESOURCE* nextInstance = nullptr;
    MESHRESOURCE* prevInstance = nullptr;
    // Changes come through the setters or MarkChanged, which also tell the template.
    int32_t dirty = DIRTY_ALL;

    // The rotation rows of the orientation, remade only after it changed: most updates move
    // instances without turning them.
    const MATRIX4& RotationRows();

private:
    friend class MESHMASTER;
    MESHMASTER* m_mesh; // the template owning this copy
    MATRIX4 m_rotation;
    bool m_rotationStale = true;
    int32_t m_packIndex = -1; // the placement in the template, -1 when not packed
};

inline MESHPLACEMENT* MESHMASTER::PlacementOf(const MESHRESOURCE& instance)
{
    const int32_t k = instance.m_packIndex;
    return k >= 0 && size_t(k) < m_placements.size() ? &m_placements[size_t(k)] : nullptr;
}

} // namespace vossik

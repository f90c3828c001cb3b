#pragma once
// Ribbons: textured strips through up to 129 points, two vertices a point, drawn from both sides
// through a shared automatic mesh. The template holds the colours, alphas, width and material;
// derived kinds (lightning, trails, the game's beams) pick the point count and move the points.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaderMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "core/objects/SResult.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"
#include "render/meshes/MeshMaster.h"

#include <cstdint>

namespace vossik {

class CURVERESOURCE;

// Colour and opacity of the strip's lower and upper edge at one end.
struct CURVEEND {
    float alphaUp = 1.0f;
    float alphaDown = 1.0f;
    RGB colorUp{255, 255, 255};
    RGB colorDown{255, 255, 255};
};

// The ribbon template. Holds one use of its material from its first copy to its last; its own
// background load only waits for the material's. Makes no copies itself.
class CURVEMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    // Bits of the flag word.
    enum : uint32_t {
        FLAG_LOOKCAMERA = 1u << 0, // the strip turns its face to the camera
    };

    CURVEMASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Stops the load, deletes the copies, then gives the material back.
    ~CURVEMASTER() override;
    VSK_RUNNER_TYPE(runner::CURVEMASTER)

    // Base part first; then width, texture, look-camera and both ends through the setters.
    // False for another class (after the base part was copied).
    bool CopyFrom(CMDBASE* other) override;
    // First copy: the material is acquired. Last copy gone: released, load state 0.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // ---- attributes, in row order; an end index outside 0..1 is ignored (getters read end 0) ----
    virtual void SetWidth(float width) { m_width = width; }
    // Resolves the material; a new one moves the use and rebuilds every copy's mesh.
    virtual void SetTexture(const TEXTUREVALUE& texture);
    virtual void SetLookCamera(bool on);
    virtual void SetColorUp(int32_t end, RGB color);
    virtual void SetAlphaUp(int32_t end, float alpha);
    virtual void SetColorDown(int32_t end, RGB color);
    virtual void SetAlphaDown(int32_t end, float alpha);

    float GetWidth() const { return m_width; }
    const TEXTUREVALUE& GetTexture() const { return m_texture; }
    bool GetLookCamera() const { return (m_flags & FLAG_LOOKCAMERA) != 0; }
    RGB GetColorUp(int32_t end) const { return End(end).colorUp; }
    float GetAlphaUp(int32_t end) const { return End(end).alphaUp; }
    RGB GetColorDown(int32_t end) const { return End(end).colorDown; }
    float GetAlphaDown(int32_t end) const { return End(end).alphaDown; }

    const CURVEEND& End(int32_t end) const { return m_ends[end == 1 ? 1 : 0]; }
    const SAFEID& GetMaterialId() const { return m_material; }
    bool MaterialAcquired() const { return m_materialAcquired; }
    // Runs fn on every copy of the template, in use or free. A copy fn releases moves to the
    // free list and may be seen twice.
    template <class F> void ForEachCopy(F&& fn);

    static ATTINFO s_attributes[];

private:
    void RecolorCopies();
    void AcquireMaterial();
    void ReleaseMaterial();

    CURVEEND m_ends[2];
    TEXTUREVALUE m_texture;
    float m_width = 1.0f;
    uint32_t m_flags = FLAG_LOOKCAMERA;
    SAFEID m_material;
    bool m_materialAcquired = false;
};

// A ribbon copy: fixed point, parameter and vertex arrays (no allocation while it lives), the
// mesh instance that reads the vertex array in place, and the texture rectangle. Main thread only.
class CURVERESOURCE : public ATTACHABLERESOURCE {
public:
    static constexpr int32_t kMaxPoints = 129;
    static constexpr int32_t kMaxSegments = kMaxPoints - 1;
    // Mesh instance change words.
    static constexpr int32_t MESH_POSITIONS = 1;
    static constexpr int32_t MESH_COLORS = 2;
    static constexpr int32_t MESH_UVS = 4;

    explicit CURVERESOURCE(CURVEMASTER* master);
    ~CURVERESOURCE() override;

    // Activate: ChoosePointCount, then CreateMesh.
    void OnActivate() override;
    // Count 0, mesh released.
    void Deactivate() override;
    // A new z re-picks the mesh template (and recreates the mesh while active).
    void SetZSort(int32_t z) override;
    using ATTACHABLERESOURCE::SetPosition;
    using ATTACHABLERESOURCE::SetScale;

    // A derived kind picks its count here and calls SetPointCount.
    virtual void ChoosePointCount() {}
    // Takes the template frame's rectangle from the material once it resolves; true always.
    virtual bool UpdateTextureRect();

    // Counts outside 2..129 are refused with a report (false). A new count puts every point at
    // the origin with parameter i / (n - 1), re-picks the mesh template, recreates the mesh while
    // active and recolours. False when the count is unchanged.
    bool SetPointCount(int32_t n);
    // Writes the vertex colours of every point from the template's ends and the opacity; the
    // points and their parameters are left alone.
    void UpdateColors();
    // Vertex positions and texture coordinates from the points and their parameters.
    void UpdateMesh();
    void FindMeshMaster();
    void CreateMesh();
    void ReleaseMesh();
    // The mesh instance of the mesh id, or null.
    MESHRESOURCE* ResolveMesh() const;

    CURVEMASTER* Curve() const { return m_curve; }
    int32_t PointCount() const { return pointCount; }
    const MESHVERTEX* Vertices() const { return vertices; }
    // The shared index table: 128 segments of 12 indices, both windings of each quad.
    static const uint16_t* IndexTable();

    bool rectResolved = false;
    VECTOR3 points[kMaxPoints];
    float params[kMaxPoints] = {};
    MESHVERTEX vertices[2 * kMaxPoints];
    float uStart = 0.0f, uEnd = 1.0f, vLower = 0.0f, vUpper = 1.0f;
    int32_t pointCount = 0;
    SAFEID meshId;
    SAFEID meshMasterId;

protected:
    // The strip through n points: sides, when given, replace the rotation's axes with look-camera
    // off; params give u. Both arrays hold n entries.
    void WriteVertices(const VECTOR3* pts, const VECTOR3* sides, const float* prm, int32_t n);
    // The camera-facing vertices of the points before the last whole four (the last point
    // stays out); how many points it wrote.
    int32_t FaceCameraFours(const VECTOR3* pts, const float* prm, int32_t n, const VECTOR3& camera, float half,
                            float uSpan, float uBase);
    // The active camera's position in this ribbon's space (the origin without a camera).
    VECTOR3 CameraInLocalSpace() const;
    // Marks positions and coordinates changed on the mesh, or reports the missing mesh.
    MESHRESOURCE* MeshForUpdate() const;

private:
    CURVEMASTER* m_curve;
};

template <class F> void CURVEMASTER::ForEachCopy(F&& fn)
{
    for (RESOURCE* list : {firstInUse, firstFree})
        for (RESOURCE *c = list, *next = nullptr; c; c = next) {
            next = c->nextCopy;
            if (auto* curve = dynamic_cast<CURVERESOURCE*>(c))
                fn(*curve);
        }
}

} // namespace vossik

#pragma once
// Render primitives: meshes made from a few numbers, a flat grid of cells ("Patch") or a unit
// box with one face per side ("Box"). RENDERPRIMITIVEMASTER holds the settings and builds its
// RenderMesh on a loader thread once its first instance exists; RENDERPRIMITIVERESOURCE draws a
// copy of that mesh with its own transform. BuildPrimitiveGeometry is the geometry alone.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Vector.h"
#include "render/device/RenderBuffers.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vossik {

class RenderMesh;

enum PRIMITIVETYPE : int32_t { PRIMITIVE_PATCH = 0, PRIMITIVE_BOX = 1 };

// Vertices (in the format asked for) and faces of one primitive, with the bounds of the vertices.
struct PRIMITIVEGEOMETRY {
    int32_t format = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> vertices;
    std::vector<RenderFace> faces;
    BOUNDSBOX bounds;
};

// The vertices (in the format's layout), faces, tangents and bounds of a primitive. Patch: a flat
// grid on the x-z plane centred on the origin, the whole parts of resolution x and z cells of size
// x by z, uv 0..1 over the grid; Box: the fixed table, the unit cube with flat sides. Tangents are
// made for formats with a four-float tangent. False for another type or a patch whose whole parts
// are below 1 or need more than 65,536 vertices (nothing built), and for a format without a
// stride (faces only).
bool BuildPrimitiveGeometry(int32_t type, int32_t format, const VECTOR3& resolution, const VECTOR3& size,
                            PRIMITIVEGEOMETRY& out);

class RENDERPRIMITIVEMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    RENDERPRIMITIVEMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~RENDERPRIMITIVEMASTER() override;
    VSK_RUNNER_TYPE(runner::RENDERPRIMITIVEMASTER)

    RESOURCE* CreateNewCopy() override;
    // The first instance finds the material and queues the build (on a loader thread, after the
    // material); the last one gone stops a pending build, deletes the mesh and releases the material.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    void LoadInBackground() override;
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // The attachable part, then the six attributes through their setters.
    bool CopyFrom(CMDBASE* other) override;

    int32_t GetPrimitiveType() const { return m_type; }
    virtual void SetPrimitiveType(int32_t v) { m_type = v; }
    int32_t GetVertexFormat() const { return m_format; }
    virtual void SetVertexFormat(int32_t v) { m_format = v; }
    const LITESTRING& GetRenderShader() const { return m_shader; }
    virtual void SetRenderShader(const LITESTRING& v) { m_shader = v; }
    const VECTOR3& GetResolution() const { return m_resolution; }
    // Refused (reported, value kept) unless each component's whole part is at least 1 and the
    // grid stays within 65,536 vertices.
    virtual void SetResolution(const VECTOR3& v);
    const VECTOR3& GetSize() const { return m_size; }
    virtual void SetSize(const VECTOR3& v) { m_size = v; }
    int32_t GetRenderPassesFlags() const { return m_passes; }
    virtual void SetRenderPassesFlags(int32_t v) { m_passes = v; }

    // The material: RenderShader, else "default"; reported and none when neither exists.
    void FindMaterial();
    const SAFEID& GetMaterial() const { return m_material; }
    // Builds the mesh once ("RenderPrimitiveMaster already built: %s" after that) and sets the
    // bounding box by the box mode.
    void BuildMesh();
    // The mesh of the template's settings and the bounds of its vertices; null for a type that
    // builds nothing (reported).
    std::unique_ptr<RenderMesh> CreateNewMesh(BOUNDSBOX& bounds);
    // VertexFormat, but the two tangent formats with a plain twin lose their tangent when the
    // renderer cannot handle tangents.
    int32_t MeshFormat() const;
    RenderMesh* GetMesh() const { return m_mesh.get(); }
    void ReleaseMesh();

    static ATTINFO s_attributes[];
    static const char kTypeNames[3][kEnumNameField];
    static const char kFormatNames[25][kEnumNameField];

private:
    int32_t m_type = PRIMITIVE_PATCH;
    int32_t m_format = 1; // NonLighted3D
    LITESTRING m_shader;
    VECTOR3 m_resolution{1.0f, 1.0f, 1.0f};
    VECTOR3 m_size{1.0f, 1.0f, 1.0f};
    int32_t m_passes = 1;
    SAFEID m_material;
    std::unique_ptr<RenderMesh> m_mesh;
};

// One primitive on an actor: a copy of the template's mesh, queued while active, placed by the
// instance's transform each step. Main thread.
class RENDERPRIMITIVERESOURCE : public ATTACHABLERESOURCE {
public:
    explicit RENDERPRIMITIVERESOURCE(RENDERPRIMITIVEMASTER* master_);
    ~RENDERPRIMITIVERESOURCE() override;
    VSK_RUNNER_TYPE(runner::RENDERPRIMITIVERESOURCE)

    void OnActivate() override;
    void Deactivate() override;
    void Step() override;
    // True once the template has built; the first such call makes the mesh copy.
    bool IsReady() override;
    void SetZSort(int32_t z) override;

    RenderMesh* GetMesh() const { return m_mesh.get(); }

private:
    RENDERPRIMITIVEMASTER* Template() const { return static_cast<RENDERPRIMITIVEMASTER*>(master); }
    void MakeCopy();

    std::unique_ptr<RenderMesh> m_mesh;
};

// The render-primitive kind ("RPRI").
class RENDERPRIMITIVEMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RPRI"; }
    int32_t GetTypeId() const override { return runner::RENDERPRIMITIVEMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RENDERPRIMITIVEMASTER(name, this); }
};

} // namespace vossik

#pragma once
// Simple models ("QTMD"): the template's name picks one of the built-in shapes (or custom
// data); an instance draws through a code-made mesh template of the mesh kind, giving its mesh
// instance the shape and forwarding transform, colour and opacity each step.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"
#include "render/meshes/SimpleModelShapes.h"

#include <cstdint>
#include <string>

namespace vossik {

class MESHRESOURCE;

class SIMPLEMODELMASTER : public ATTACHABLEMASTER, public BGLOADERMASTER {
public:
    SIMPLEMODELMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~SIMPLEMODELMASTER() override;
    VSK_RUNNER_TYPE(runner::SIMPLEMODELMASTER)

    bool CopyFrom(CMDBASE* other) override { return ATTACHABLEMASTER::CopyFrom(other); }
    // The first instance acquires the material; the last one gone releases it.
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    RESOURCE* CreateNewCopy() override;
    void LoadInBackground() override { loadState = kMasterLoaded; }
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // A material unknown to the material kind is reported and leaves the name empty. A template
    // whose material was in use takes the new one at once.
    void SetMaterial(const char* name);
    // Refused (reported, no custom data left) for counts at or below 0, more vertices than
    // 16-bit indices reach, or a face index at or past the vertex count.
    virtual void SetCustomData(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces, int32_t faceCount);

    void AcquireMaterial();
    void ReleaseMaterial();

    SIMPLESHAPE Shape() const { return SimpleShapeForName(ShortName()); }
    const SIMPLESHAPEDATA& GetCustom() const { return m_custom; }
    bool HasCustom() const { return !m_custom.vertices.empty(); }
    const char* GetMaterialName() const { return m_materialName.CStr(); }
    const SAFEID& GetMaterial() const { return m_material; }
    bool IsMaterialAcquired() const { return m_materialAcquired; }

private:
    SIMPLESHAPEDATA m_custom;
    bool m_materialAcquired = false;
    LITESTRING m_materialName{"default"};
    SAFEID m_material;
};

class SIMPLEMODELRESOURCE : public ATTACHABLERESOURCE {
public:
    explicit SIMPLEMODELRESOURCE(SIMPLEMODELMASTER* master);
    ~SIMPLEMODELRESOURCE() override;

    void OnAcquire() override;
    void OnActivate() override { AddMeshPart(); }
    void Deactivate() override { ReleaseMesh(); }
    void Step() override;
    void SetZSort(int32_t z) override;
    // Makes the mesh template on the first call; false without a template.
    bool IsReady() override;

    // Colour packed with the first byte in bits 0-7; pending until a mesh instance exists.
    void SetColor(int32_t packed);
    // With inTemplate the template takes the data, else this instance keeps its own; either
    // way the mesh part is made again when active.
    void SetCustomData(const VECTOR3* points, int32_t vertexCount, const uint16_t* faces, int32_t faceCount,
                       bool inTemplate);

    void AddMeshPart();
    void ReleaseMesh();
    void MakeMeshTemplate();
    // "__spl_" + the template's name; an instance with its own custom data adds its serial,
    // since its shape differs from its siblings' in the same mesh template.
    std::string MeshSuffix() const;

    MESHRESOURCE* GetMesh() const;
    const SAFEID& GetMeshTemplate() const { return m_meshTemplate; }
    const RGB& GetColor() const { return m_color; }

private:
    SIMPLEMODELMASTER* Template() const { return static_cast<SIMPLEMODELMASTER*>(master); }

    RGB m_color{255, 255, 255};
    SIMPLESHAPEDATA m_custom;
    SAFEID m_mesh;
    SAFEID m_meshTemplate;
    bool m_colorPending = false;
    bool m_useTemplateCustom = false;
    bool m_meshTemplateMade = false;
    int32_t m_serial = 0; // stands in for the id's serial while the instance has no id
};

// The simple-model kind ("QTMD").
class SIMPLEMODELMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "QTMD"; }
    int32_t GetTypeId() const override { return runner::SIMPLEMODELMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SIMPLEMODELMASTER(name, this); }
};

} // namespace vossik

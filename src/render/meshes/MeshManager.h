#pragma once
#include "Resources/system/ResourceManager.h"
#include "render/meshes/MeshMaster.h"

namespace vossik {

// The mesh-template kind ("MESH"): templates made on demand per material, z-sort key, pass mask
// and suffix, unloaded three seconds of real time after their last copy went out of use.
// Main thread only.
class MESHMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "MESH"; }
    int32_t GetTypeId() const override { return runner::MESHMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new MESHMASTER(name, this); }
    // Nothing while the device is lost; else the base step, then the idle clocks with the
    // kernel's real frame time: a template without copies in use is unloaded after
    // kUnloadIdleSeconds. Main thread.
    void Update() override;
    // The same with a given real frame time.
    void UpdateWithStep(float realStep);

    // The template "%s_%d_%d_%s" (material name, z, mask, suffix), made on demand and given the
    // material, mask and key; a mask of 0 or less takes the material's default pass mask. A
    // material that does not resolve gives "Error - no shader to build mesh!" and the null id; a
    // template that cannot be made gives "no master for mesh %s" and the null id.
    SAFEID GetMeshMaster(const SAFEID& material, int32_t z, int32_t passMask, const char* suffix);
    // Brings the next slot of each template in use whose mask meets the pass's up to date.
    void UpdateMeshes(int32_t passMask);
    // Unloads every template without copies in use.
    void RemoveCodeBuiltMeshes();

    // The registry's mesh manager; null when the kind is not installed as this class.
    static MESHMANAGER* Find();
};

} // namespace vossik

#pragma once
#include "Resources/system/ResourceManager.h"
#include "render/meshes/DecalMaster.h"

namespace vossik {

class CAMERA;
struct DECALVIEW;

// The decal kind ("DECL"); missing decals are made on demand. Main thread only.
class DECALMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "DECL"; }
    int32_t GetTypeId() const override { return runner::DECALMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new DECALMASTER(name, this); }

    // Places every decal whose mask meets the pass's for the renderer's active camera.
    void UpdateDecals(int32_t passMask);
    // The same for a given camera (null: screen decals keep their last position).
    void UpdateDecalsFor(CAMERA* camera, int32_t passMask);
    // The view of a camera as decals are placed for it; its size is 4:3 from the view-plane height.
    static DECALVIEW MakeView(CAMERA* camera);

    // The registry's decal manager; null when the kind is not installed as this class.
    static DECALMANAGER* Find();
};

} // namespace vossik

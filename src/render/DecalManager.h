#pragma once
#include "render/DecalMaster.h"
#include "Resources/ResourceManager.h"

namespace vossik {

// The decal kind ("DECL"); missing decals are made on demand.
class DECALMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "DECL"; }
    int32_t GetTypeId() const override { return runner::DECALMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new DECALMASTER(name, this); }
};

} // namespace vossik

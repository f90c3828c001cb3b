#pragma once
// The effect kind ("FXFX", manager name "FX", template file "fx"): effect templates and their
// playing copies, stepped as the manager's active copies.
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"
#include "fx/effects/FxMaster.h"
#include "fx/effects/FxResource.h"

namespace vossik {

class FXMANAGER : public RESOURCEMANAGER {
public:
    FXMANAGER();
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FXMASTER(name, this); }
    const char* GetTypeCode() const override { return "FXFX"; }
    int32_t GetTypeId() const override { return runner::FXMASTER.id; }

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new FXMANAGER(); }
};

} // namespace vossik

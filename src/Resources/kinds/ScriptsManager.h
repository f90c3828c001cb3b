#pragma once
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/ResourceManager.h"

namespace vossik {

// The manager of the script templates (tag "SCRI"), read from the template file "scripts".
class SCRIPTSMANAGER : public RESOURCEMANAGER {
public:
    SCRIPTSMANAGER();

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "SCRI"; }
    int32_t GetTypeId() const override;
    // Script templates are not stepped.
    void Update() override {}

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new SCRIPTSMANAGER(); }
    // Gives the template class its attribute table and installs the kind's factory.
    static void Install();
};

} // namespace vossik

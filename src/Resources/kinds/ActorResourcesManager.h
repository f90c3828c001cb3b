#pragma once
#include "Resources/system/ResourceManager.h"

namespace vossik {

struct RESOURCEKIND;

// The manager of the shared actor resource lists (tag "ACRS", template file "actorresources").
class ACTORRESOURCESMANAGER : public RESOURCEMANAGER {
public:
    ACTORRESOURCESMANAGER();
    static RESOURCEMANAGER* Create(const RESOURCEKIND&) { return new ACTORRESOURCESMANAGER(); }

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "ACRS"; }
    int32_t GetTypeId() const override;
};

} // namespace vossik

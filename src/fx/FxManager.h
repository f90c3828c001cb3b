#pragma once
#include "Resources/AttachableResource.h"
#include "Resources/ResourceKinds.h"
#include "Resources/ResourceManager.h"
#include "Resources/ResourceMaster.h"

namespace vossik {

// An effect instance: placed in the world by CreateFXResource. Its rendering arrives with the
// effect system; until then it keeps the placement it is given.
class FXRESOURCE : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
};

// An effect template; its copies are FXRESOURCEs.
class FXMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::FXMASTER)
    RESOURCE* CreateNewCopy() override { return new FXRESOURCE(this); }
};

// The manager of the effect kind (tag "FXFX", template file "fx").
class FXMANAGER : public RESOURCEMANAGER {
public:
    FXMANAGER();
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FXMASTER(name, this); }
    const char* GetTypeCode() const override { return "FXFX"; }
    int32_t GetTypeId() const override { return runner::FXMASTER.id; }

    static RESOURCEMANAGER* Create(const RESOURCEKIND& kind) { return new FXMANAGER(); }
};

} // namespace vossik

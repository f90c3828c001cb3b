#pragma once
#include "render/ShaderMaster.h"
#include "Resources/ResourceManager.h"

#include <mutex>

namespace vossik {

// The material kind ("SHDR").
class SHADERMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "SHDR"; }
    int32_t GetTypeId() const override { return runner::SHADERMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHADERMASTER(name, this); }

    // ---- lookups and creation from the loader threads ----
    // Held by every loader-thread lookup, creation or use of materials, and by the kind's step,
    // since the registry's tables and the kind's list lock nothing themselves.
    static std::mutex& LookupLock();
    // The registry's material kind; null without one.
    static SHADERMANAGER* Instance();
    // The material of that name; when missing it is made and added here and set up as a
    // code-made material: MultiLayer, lighting as given, counterclock culling, then OnCreate.
    // Null without a material kind or a name. The caller holds LookupLock.
    static SHADERMASTER* FindOrCreate(const char* name, bool lighting);
    void Update() override
    {
        std::lock_guard<std::mutex> lock(LookupLock());
        RESOURCEMANAGER::Update();
    }
};

} // namespace vossik

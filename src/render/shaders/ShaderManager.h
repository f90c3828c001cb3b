#pragma once
#include "render/shaders/ShaderMaster.h"
#include "Resources/system/ResourceManager.h"

#include <mutex>

namespace vossik {

// The material kind ("SHADER", tag "SHDR"): makes plain materials, the fallback material
// "default" after its templates load, and can prepare every material again. The Direct3D 9 layer
// and the game install managers of their own material classes in its place.
class SHADERMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "SHDR"; }
    int32_t GetTypeId() const override { return runner::SHADERMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SHADERMASTER(name, this); }
    // The creation hook: "default" when missing.
    void OnMastersLoaded() override { CreateDefaultMaterial(); }
    void Init() override {}

    // Makes "default" with its fixed settings (unlit, untextured white with its lines drawn over,
    // pass 1, depth on) when no material bears that name; "could not create default shader!" when
    // creation yields nothing.
    void CreateDefaultMaterial();
    // One use and its release on every material in list order: an idle material is prepared and
    // released again, one in use keeps its state.
    virtual void RefreshAllMaterials();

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

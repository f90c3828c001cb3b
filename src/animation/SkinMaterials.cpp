// What skinned-model templates need of the material kind: find or create a material by name, take
// and give back references, and its opaque flag.
#include "animation/SkinMaterials.h"
#include "core/base/FastCast.h"

#include "Resources/system/ResourceManager.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "render/shaders/ShaderMaster.h"

#include <mutex>

namespace vossik {

namespace {

// Over the registry's material kind. The references are the materials' own use counts: the first
// acquisition prepares a material (its textures, opaque flag and packed colours) as for any other
// holder, and the last gives its textures back.
class REGISTRYMATERIALS : public SKINMATERIALS {
public:
    // Looks a material up by its name, without creating it.
    RESOURCEMASTER* Find(const char* name) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        RESOURCEMANAGER* manager = Manager();
        return manager && name ? manager->FindMaster(name) : nullptr;
    }
    // A new material gets the defaults of a skin: multilayer, counter-clockwise culling, lit.
    RESOURCEMASTER* Create(const char* name) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        RESOURCEMANAGER* manager = Manager();
        auto* material = manager && name ? dynamic_cast<SHADERMASTER*>(manager->CreateAndAddMaster(name)) : nullptr;
        if (!material)
            return nullptr;
        material->SetType(SHADERMASTER::TYPE_MULTILAYER);
        material->SetCulling(SHADERMASTER::CULL_COUNTERCLOCK);
        material->SetLighting(true);
        material->OnCreate();
        return material;
    }
    // One more holder of the material: the first prepares it.
    void Acquire(RESOURCEMASTER* material) override
    {
        if (auto* shader = dynamic_cast<SHADERMASTER*>(material))
            shader->Acquire();
    }
    // Releasing a material nobody holds is an error and changes nothing.
    bool Release(RESOURCEMASTER* material) override
    {
        auto* shader = dynamic_cast<SHADERMASTER*>(material);
        if (!shader || shader->GetUseCount() <= 0) {
            ERRORLOG::LogError("releasing %s with no references!", material ? material->FullName() : "");
            return false;
        }
        shader->Release();
        return true;
    }
    // A material of another kind counts as opaque.
    bool IsOpaque(RESOURCEMASTER* material) override
    {
        auto* shader = dynamic_cast<SHADERMASTER*>(material);
        return !shader || shader->IsOpaque();
    }

private:
    static RESOURCEMANAGER* Manager() { return g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("SHADER")) : nullptr; }

    std::mutex m_lock; // guards finding and making materials from loader threads
};

// The registry-backed set serves by default; tests may install their own.
REGISTRYMATERIALS g_registryMaterials;
SKINMATERIALS* g_materials = &g_registryMaterials;

} // namespace

bool SKINMATERIALS::Draw(RESOURCEMASTER* material, RENDEROBJECT* object, float opacity)
{
    auto* shader = FastCast<SHADERMASTER>(material);
    return shader && object && shader->Render(object, opacity);
}

SKINMATERIALS* SKINMATERIALS::Get()
{
    return g_materials;
}

// Installs a material set; null puts the registry-backed one back.
void SKINMATERIALS::Set(SKINMATERIALS* materials)
{
    g_materials = materials ? materials : &g_registryMaterials;
}

} // namespace vossik

#include "animation/SkinMaterials.h"

#include "Resources/ResourceManager.h"
#include "core/ErrorLog.h"
#include "core/IResources.h"
#include "core/Kernel.h"
#include "render/ShaderMaster.h"

#include <map>
#include <mutex>

namespace vossik {

namespace {

// Over the registry's material kind. Materials carry no opaque flag yet: all count as opaque.
class REGISTRYMATERIALS : public SKINMATERIALS {
public:
    RESOURCEMASTER* Find(const char* name) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        RESOURCEMANAGER* manager = Manager();
        return manager && name ? manager->FindMaster(name) : nullptr;
    }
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
    void Acquire(RESOURCEMASTER* material) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (material)
            ++m_references[material];
    }
    bool Release(RESOURCEMASTER* material) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_references.find(material);
        if (!material || it == m_references.end() || it->second <= 0) {
            ERRORLOG::LogError("releasing %s with no references!", material ? material->FullName() : "");
            return false;
        }
        if (--it->second == 0)
            m_references.erase(it);
        return true;
    }
    bool IsOpaque(RESOURCEMASTER*) override { return true; }

private:
    static RESOURCEMANAGER* Manager() { return g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager("SHADER")) : nullptr; }

    std::mutex m_lock;
    std::map<RESOURCEMASTER*, int> m_references;
};

REGISTRYMATERIALS g_registryMaterials;
SKINMATERIALS* g_materials = &g_registryMaterials;

} // namespace

bool SKINMATERIALS::Draw(RESOURCEMASTER* material, RENDEROBJECT* object, float opacity)
{
    auto* shader = dynamic_cast<SHADERMASTER*>(material);
    return shader && object && shader->Render(object, opacity);
}

SKINMATERIALS* SKINMATERIALS::Get()
{
    return g_materials;
}

void SKINMATERIALS::Set(SKINMATERIALS* materials)
{
    g_materials = materials ? materials : &g_registryMaterials;
}

} // namespace vossik

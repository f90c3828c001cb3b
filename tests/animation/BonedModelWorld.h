#pragma once
// Skinned-model templates over files held in memory: a manager with its resource pool, a
// material kind that records what it is asked, and writers of small skeletal files.
#include "SkelFileBuilder.h"
#include "SkelTestUtil.h"
#include "../Resources/MemoryFiles.h"
#include "../core/ErrorCapture.h"

#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationKinds.h"
#include "animation/BonedModelSkel.h"
#include "animation/SkelResourcesPool.h"
#include "animation/SkinMaterials.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"
#include "render/device/RenderObject.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vossik_test {

// Materials by name. Names in `known` exist; others are created unless in `refused`; names in
// `translucent` are not opaque. References are counted per material.
class FAKEMATERIALS : public vossik::SKINMATERIALS {
public:
    FAKEMATERIALS() { vossik::SKINMATERIALS::Set(this); }
    ~FAKEMATERIALS() override { vossik::SKINMATERIALS::Set(nullptr); }
    vossik::RESOURCEMASTER* Find(const char* name) override
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = materials.find(name);
        return it == materials.end() ? nullptr : it->second.get();
    }
    vossik::RESOURCEMASTER* Create(const char* name) override
    {
        std::lock_guard<std::mutex> guard(lock);
        if (refused.count(name))
            return nullptr;
        created.push_back(name);
        return Make(name);
    }
    void Acquire(vossik::RESOURCEMASTER* m) override
    {
        std::lock_guard<std::mutex> guard(lock);
        ++references[m->ShortName()];
    }
    bool Release(vossik::RESOURCEMASTER* m) override
    {
        std::lock_guard<std::mutex> guard(lock);
        int& count = references[m->ShortName()];
        if (count <= 0) {
            // As the registry's material kind reports it.
            vossik::ERRORLOG::LogError("releasing %s with no references!", m->ShortName());
            return false;
        }
        --count;
        return true;
    }
    bool IsOpaque(vossik::RESOURCEMASTER* m) override { return translucent.count(m->ShortName()) == 0; }
    // As a material does: draws the object's geometry; each draw recorded first.
    bool Draw(vossik::RESOURCEMASTER* m, vossik::RENDEROBJECT* object, float opacity) override
    {
        drawn.push_back(m->ShortName());
        if (onDraw)
            onDraw(m);
        if (drawWith)
            return drawWith(m, object, opacity);
        object->RenderGeometry();
        return true;
    }
    // Lock held by the caller, or before any thread runs.
    vossik::RESOURCEMASTER* Make(const std::string& name)
    {
        auto& slot = materials[name];
        if (!slot)
            slot = std::make_unique<vossik::RESOURCEMASTER>(name.c_str(), nullptr);
        return slot.get();
    }
    int References(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        return references[name];
    }
    int TotalReferences()
    {
        std::lock_guard<std::mutex> guard(lock);
        int total = 0;
        for (auto& [name, count] : references)
            total += count;
        return total;
    }

    std::mutex lock;
    std::map<std::string, std::unique_ptr<vossik::RESOURCEMASTER>> materials;
    std::map<std::string, int> references;
    std::set<std::string> refused;
    std::set<std::string> translucent;
    std::vector<std::string> created;
    std::vector<std::string> drawn;
    std::function<void(vossik::RESOURCEMASTER*)> onDraw;
    // Draws in place of the plain geometry call (a real material).
    std::function<bool(vossik::RESOURCEMASTER*, vossik::RENDEROBJECT*, float)> drawWith;
};

// root(0) -> spine(1) -> arm_l(2); root -> leg(3).
inline std::vector<uint8_t> FourBoneSkeleton()
{
    const BoneSpec bones[] = {
        {"root", {0, 0, 0}, {0, 0, 0, 1}, -1, {1, 3}},
        {"spine", {0, 1, 0}, {0, 0, 0, 1}, 0, {2}},
        {"arm_l", {1, 0, 0}, {0, 0, 0, 1}, 1, {}},
        {"leg", {0, -1, 0.5f}, {0, 0, 0, 1}, 0, {}},
    };
    return Ksf(1010, std::vector<BoneSpec>(std::begin(bones), std::end(bones)));
}

// An animation of `duration` seconds whose root track has `rootKeys` keys, evenly spread.
inline std::vector<uint8_t> RootAnimation(float duration, int rootKeys)
{
    TrackSpec root{0, {}};
    for (int k = 0; k < rootKeys; ++k) {
        const float t = duration * float(k) / float(rootKeys);
        root.keys.push_back({t, {t, 0, 0}, {0, 0, 0, 1}});
    }
    return Kaf(1010, 0, {}, duration, {root});
}

inline std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// One manager with its pool, over memory files; the renderer reports no capabilities.
struct BONEDWORLD {
    BONEDWORLD()
    {
        static const bool registered = [] {
            vossik::InstallAnimationKinds(); // key tables before the classes are registered
            vossik::LoadRunnersInformation();
            return true;
        }();
        (void)registered;
        savedCap = vossik::BONEDMODELSKELMASTER::s_rendererCap;
        vossik::BONEDMODELSKELMASTER::s_rendererCap = [this](const char* name) { return caps.count(name) != 0; };
        manager = std::make_unique<vossik::BONEDMODELSKELMANAGER>();
    }
    ~BONEDWORLD()
    {
        manager.reset();
        vossik::BONEDMODELSKELMASTER::s_rendererCap = savedCap;
    }
    vossik::BONEDMODELSKELMASTER* Make(const char* name)
    {
        return static_cast<vossik::BONEDMODELSKELMASTER*>(manager->CreateAndAddMaster(name));
    }
    // A template named after its definition file "data\art\<name>", built on this thread.
    vossik::BONEDMODELSKELMASTER* Build(const char* name)
    {
        vossik::BONEDMODELSKELMASTER* model = Make(name);
        model->OnEntityLoaded();
        model->LoadInBackground();
        return model;
    }
    void Put(const std::string& path, const std::string& bytes) { files.Put(path, bytes); }
    vossik::SKELRESOURCESPOOL& Pool() { return *vossik::SKELRESOURCESPOOL::s_pool; }

    MEMORYFILES files;
    FAKEMATERIALS materials;
    std::set<std::string> caps;
    std::function<bool(const char*)> savedCap;
    std::unique_ptr<vossik::BONEDMODELSKELMANAGER> manager;
};

} // namespace vossik_test

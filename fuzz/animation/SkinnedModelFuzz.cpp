// Skeletal-model templates over bytes, on fixed core files held in memory (a four-bone
// skeleton, a walk animation, a one-triangle mesh, a mask and a materials list):
// - model_definition: the bytes are a definition file beside one include, read and built;
// - mask_file: the bytes are a mask file named by a fixed definition;
// - material_list: the bytes are the ".mat.txt" file of a fixed definition.
// Each input unloads its template; a pool that keeps an entry, or a material reference left
// behind, aborts.
#include "../../tests/Resources/MemoryFiles.h"
#include "../../tests/animation/SkelFileBuilder.h"

#include "Resources/system/ResourceMaster.h"
#include "animation/BonedModelSkel.h"
#include "animation/SkelResourcesPool.h"
#include "animation/SkinMaterials.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

using namespace vossik;

namespace {

// Every name exists or is made; "glass" is not opaque. References are counted.
class FUZZMATERIALS : public SKINMATERIALS {
public:
    RESOURCEMASTER* Find(const char* name) override { return name && *name == 'x' ? nullptr : Make(name); }
    RESOURCEMASTER* Create(const char* name) override { return Make(name); }
    void Acquire(RESOURCEMASTER* m) override
    {
        ++references[m];
        ++held;
    }
    bool Release(RESOURCEMASTER* m) override
    {
        --held;
        return --references[m] >= 0;
    }
    bool IsOpaque(RESOURCEMASTER* m) override { return std::string(m->ShortName()) != "glass"; }
    // The sum of all counts, kept as they change: every material name the fuzzer ever made stays
    // in the table, and summing it after each input grew to a quarter of a campaign's time.
    int Held() const { return held; }

private:
    RESOURCEMASTER* Make(const char* name)
    {
        auto& slot = materials[name ? name : ""];
        if (!slot)
            slot = std::make_unique<RESOURCEMASTER>(name ? name : "", nullptr);
        return slot.get();
    }
    std::map<std::string, std::unique_ptr<RESOURCEMASTER>> materials;
    std::map<RESOURCEMASTER*, int> references;
    int held = 0;
};

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

struct FUZZWORLD {
    FUZZWORLD()
    {
        LoadRunnersInformation();
        ERRORLOG::SetTestHook([](const char*) {});
        SKINMATERIALS::Set(&materials);
        BONEDMODELSKELMASTER::s_rendererCap = [](const char* name) { return std::string(name) == "CanHandleTangents"; };
        const BoneSpec bones[] = {
            {"root", {0, 0, 0}, {0, 0, 0, 1}, -1, {1, 3}},
            {"spine", {0, 1, 0}, {0, 0, 0, 1}, 0, {2}},
            {"arm_l", {1, 0, 0}, {0, 0, 0, 1}, 1, {}},
            {"leg", {0, -1, 0.5f}, {0, 0, 0, 1}, 0, {}},
        };
        files.Put("data/art/f/rig.ksf", Text(Ksf(1010, std::vector<BoneSpec>(std::begin(bones), std::end(bones)))));
        TrackSpec root{0, {{0, {0, 0, 0}, {0, 0, 0, 1}}, {0.5f, {1, 0, 0}, {0, 0, 0.38268343f, 0.92387953f}}}};
        files.Put("data/art/f/walk.kaf", Text(Kaf(1010, 0, {}, 1.0f, {root})));
        files.Put("data/art/f/rig.kmf", Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                                             {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                                            {{0, 1, 2}})));
        files.Put("data/art/f/inc.cfg", "skeleton = rig.ksf\nanimation = walk:walk.kaf:1\nOnFrame = walk 1 x()\n");
        files.Put("data/art/f/upper.txt", "spine:0.5\narm_l:1\n");
        manager = std::make_unique<BONEDMODELSKELMANAGER>();
    }
    void Run(const char* fileName)
    {
        auto* model = static_cast<BONEDMODELSKELMASTER*>(manager->CreateAndAddMaster("fuzzed"));
        model->SetFileName(fileName);
        model->LoadInBackground();
        if (model->IsBuilt()) {
            model->GetAnimId("walk");
            for (int i = 0; model->GetMaskInfoAt(i); ++i)
                model->FindMaskInfo(model->GetMaskInfoAt(i));
        }
        model->Unload();
        if (SKELRESOURCESPOOL::s_pool->EntryCount() != 0 || materials.Held() != 0)
            std::abort();
        manager->UnloadMaster(model);
    }

    vossik_test::MEMORYFILES files;
    FUZZMATERIALS materials;
    std::unique_ptr<BONEDMODELSKELMANAGER> manager;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FUZZWORLD* world = new FUZZWORLD();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
#if defined(FUZZ_MODEL_DEFINITION)
    world->files.Put("data/art/f/model.cfg", bytes);
    world->Run("f/model.cfg");
#elif defined(FUZZ_MASK_FILE)
    world->files.Put("data/art/f/mask.txt", bytes);
    world->files.Put("data/art/f/masked.cfg", "include = inc.cfg\nmask = fuzz:mask.txt\n");
    world->Run("f/masked.cfg");
#elif defined(FUZZ_MATERIAL_LIST)
    world->files.Put("data/art/f/listed.mat.txt", bytes);
    world->files.Put("data/art/f/listed.cfg", "include = inc.cfg\nmesh = rig.kmf\n");
    world->Run("f/listed.cfg");
#endif
    return 0;
}

// The build of a skeletal template on one thread: definition, pool loads, tangents, materials and
// the bounding box sampled over its animations; then its unload. Files are held in memory.
#include "../../tests/Resources/MemoryFiles.h"
#include "../../tests/animation/SkelFileBuilder.h"

#include "Resources/system/ResourceMaster.h"
#include "animation/BonedModelSkel.h"
#include "animation/SkinMaterials.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

using namespace vossik;

namespace {

// Find makes a material on the first request for a name, so a lookup does not come back null. The
// map's unique_ptrs own the materials, so a returned pointer stays good for as long as this object
// lives.
class BENCHMATERIALS : public SKINMATERIALS {
public:
    RESOURCEMASTER* Find(const char* name) override
    {
        auto& slot = m_materials[name];
        if (!slot)
            slot = std::make_unique<RESOURCEMASTER>(name, nullptr);
        return slot.get();
    }
    RESOURCEMASTER* Create(const char* name) override { return Find(name); }
    void Acquire(RESOURCEMASTER*) override {}
    // Reports success but frees nothing. A material made in the first pass is still in the map for
    // later passes, which then pay only for the lookup.
    bool Release(RESOURCEMASTER*) override { return true; }
    bool IsOpaque(RESOURCEMASTER*) override { return true; }

private:
    std::map<std::string, std::unique_ptr<RESOURCEMASTER>> m_materials;
};

std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A 20-bone chain; a 2 s animation with 40 keys on every bone.
void PutFixture(vossik_test::MEMORYFILES& files)
{
    std::vector<BoneSpec> bones;
    // Bone 0 gets parent -1 as the root, and bone 19 gets an empty child list.
    for (int i = 0; i < 20; ++i)
        bones.push_back({"bone" + std::to_string(i), {0, 0.5f, 0}, {0, 0, 0, 1}, i - 1,
                         i + 1 < 20 ? std::vector<int>{i + 1} : std::vector<int>{}});
    files.Put("data/art/b/rig.ksf", Text(Ksf(1010, bones)));
    std::vector<TrackSpec> tracks;
    for (int b = 0; b < 20; ++b) {
        TrackSpec track{b, {}};
        // Key times run from 0 to 1.95 s, inside the 2 s duration passed to Kaf.
        for (int k = 0; k < 40; ++k)
            track.keys.push_back({0.05f * float(k), {0, 0.5f, 0}, {0, 0, 0.05f * float(k % 7), 1}});
        tracks.push_back(track);
    }
    files.Put("data/art/b/walk.kaf", Text(Kaf(1010, 0, {}, 2.0f, tracks)));
    files.Put("data/art/b/rig.kmf", Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                                        {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                                       {{0, 1, 2}})));
    // walk and run name the same file, so the definition has two animations over one set of keys.
    files.Put("data/art/b/rig.cfg", "skeleton = rig.ksf\nanimation = walk:walk.kaf\nanimation = run:walk.kaf\n"
                                    "mesh = rig.kmf\nOnFrame = walk 10 step()\n");
    files.Put("data/art/b/rig.mat.txt", "skin\nendmats\n");
}

void BM_BuildSkeletalTemplate(benchmark::State& state)
{
    LoadRunnersInformation();
    ERRORLOG::SetTestHook([](const char*) {});
    // Files and materials are declared ahead of the manager, so they are destroyed after it.
    vossik_test::MEMORYFILES files;
    PutFixture(files);
    BENCHMATERIALS materials;
    SKINMATERIALS::Set(&materials);
    BONEDMODELSKELMANAGER manager;
    auto* model = static_cast<BONEDMODELSKELMASTER*>(manager.CreateAndAddMaster("rig"));
    model->SetFileName("b/rig.cfg");
    for (auto _ : state) {
        model->LoadInBackground();
        // SkipWithError marks the run as failed but does not leave the function, so the Unload
        // below and the resets after the loop still run.
        if (!model->IsBuilt())
            state.SkipWithError("not built");
        model->Unload();
    }
    // The address set above is that of a local, so it is taken back before the function returns.
    SKINMATERIALS::Set(nullptr);
    ERRORLOG::SetTestHook(nullptr);
}
BENCHMARK(BM_BuildSkeletalTemplate)->Unit(benchmark::kMicrosecond);

} // namespace

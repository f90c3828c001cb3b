// The frame step of 50 skeletal model copies, each playing two cycles and an action with time
// keys (events read, keys run through a silent interpreter, root motion gathered), beside 50
// bare model updates of the same animations on the same model kind. Files are held in memory.
#include "../../tests/Resources/MemoryFiles.h"
#include "../../tests/animation/SkelFileBuilder.h"

#include "Resources/system/ResourceMaster.h"
#include "animation/BonedModelSkel.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/SkinMaterials.h"
#include "animation/skel/mixer/SkelMixer.h"
#include "animation/skel/model/SkelModel.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vossik;

namespace {

constexpr int kCopies = 50;
// Shared by the skeleton in WORLD and the tracks in Animation. Each track names its bone by index,
// so both loops must cover the same range.
constexpr int kBones = 30;
constexpr float kFrame = 1.0f / 60.0f;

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
    bool Release(RESOURCEMASTER*) override { return true; }
    bool IsOpaque(RESOURCEMASTER*) override { return true; }

private:
    std::map<std::string, std::unique_ptr<RESOURCEMASTER>> m_materials;
};

// Answers each script call with success and runs nothing, so the step is timed without the cost of
// a real script. EvaluateExpression hands back the caller's result object untouched.
class SILENTINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "this"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
};

std::string Text(const std::vector<uint8_t>& bytes)
{
    // The range constructor copies by length, so zero bytes inside the binary data do not cut the
    // string short.
    return std::string(bytes.begin(), bytes.end());
}

// Every bone keyed ten times over the duration.
std::string Animation(float duration, float phase)
{
    std::vector<TrackSpec> tracks;
    for (int b = 0; b < kBones; ++b) {
        TrackSpec track{b, {}};
        // The bound is inclusive, which gives eleven keys: the first at 0 and the last exactly at
        // the duration. For a duration of 2.0 they lie 0.2 apart.
        for (int k = 0; k <= 10; ++k) {
            // Adding b shifts the pattern from bone to bone, so neighbours do not turn alike. With
            // k 2, b 4 and phase 0.5 the remainder is 1, a is 0.8 and the stored y is 0.16.
            const float a = 0.3f * float((k + b) % 5) + phase;
            track.keys.push_back({duration * float(k) / 10.0f, {0.0f, 0.5f, 0.0f}, {0.0f, a * 0.2f, 0.0f, 1.0f}});
        }
        tracks.push_back(track);
    }
    return Text(Kaf(1010, 0x2, {{0, 0, 0, 0}, {duration, duration, 0, 0}}, duration, tracks));
}

// Holds what both benchmarks run on. Member order matters: members die in reverse, so the bare
// models go before the manager whose core model they were built from, and the manager goes before
// the files, materials, kernel and command manager.
struct WORLD {
    WORLD()
    {
        LoadRunnersInformation();
        ERRORLOG::SetTestHook([](const char*) {});
        SKINMATERIALS::Set(&materials);
        // The globals point at members of this object, so it must outlive whatever reads them.
        g_Kernel = &kernel;
        commands.RegisterInterpreter(kScriptTypeLua, new SILENTINTERPRETER());
        g_CmdMgr = &commands;
        SetDefaultScriptType(kScriptTypeLua);
        std::vector<BoneSpec> bones;
        for (int b = 0; b < kBones; ++b) {
            std::string name = "b";
            name += std::to_string(b);
            // The skeleton is a binary tree: bone 4 hangs from bone 1 and has children 9 and 10.
            // The root needs its own case because (0 - 1) / 2 truncates to 0 and would make bone 0
            // its own parent.
            BoneSpec bone{name, {0, 0.3f, 0}, {0, 0, 0, 1}, b == 0 ? -1 : (b - 1) / 2, {}};
            // The second test trims the last level. Bone 14 gets only child 29, and bones from 15
            // on get none.
            for (int c = 2 * b + 1; c <= 2 * b + 2 && c < kBones; ++c)
                bone.children.push_back(c);
            bones.push_back(bone);
        }
        files.Put("data/art/b/rig.ksf", Text(Ksf(1010, bones)));
        files.Put("data/art/b/walk.kaf", Animation(1.0f, 0.0f));
        files.Put("data/art/b/run.kaf", Animation(0.7f, 0.5f));
        files.Put("data/art/b/hit.kaf", Animation(2.0f, 1.0f));
        std::string definition = "skeleton = rig.ksf\nanimation = walk:walk.kaf\nanimation = run:run.kaf\n"
                                 "animation = hit:hit.kaf\nOnTime = walk 0.5 w()\n";
        // Seven keys at 0.25 to 1.75 s, all inside the 2 s of hit.
        for (int k = 1; k < 8; ++k)
            definition += "OnTime = hit " + std::to_string(0.25f * float(k)) + " h()\n";
        files.Put("data/art/b/rig.cfg", definition);
        manager = std::make_unique<BONEDMODELSKELMANAGER>();
        model = static_cast<BONEDMODELSKELMASTER*>(manager->CreateAndAddMaster("rig"));
        model->SetFileName("b/rig.cfg");
        model->LoadInBackground();
        for (int i = 0; i < kCopies; ++i) {
            auto* copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(model->AcquireCopy());
            copy->IsReady();
            copy->SetActive(true);
            // Copy i and bare model i both get the offset 0.01 * i, up to 0.49 for the last, so
            // the fifty do not move in step while the two sides stay matched.
            copy->PlayAnimation("walk", true, 1.0f, 0.01f * float(i), 0, "");
            copy->AddAnimation("run", 0.0f, true, 1.0f, 0.0f, 1, 0.5f, 0.0f, "");
            copies.push_back(copy);
            bare.push_back(std::make_unique<SkelModel>(model->GetCoreModel()));
            SkelMixer* mixer = bare.back()->GetMixer();
            // Ids 0 and 1 are walk and run, in the order of the animation lines in the definition.
            // The weights 1.0 and 0.5 match those given to the copy.
            mixer->BlendCycle(0, 1.0f, 0.0f, nullptr, 0, true);
            mixer->SetLayerTime(0, 0.01f * float(i));
            mixer->BlendCycle(1, 0.5f, 0.0f, nullptr, 1, true);
        }
    }
    // The body runs before the members are destroyed, so the copies are released while the manager
    // still exists.
    ~WORLD()
    {
        for (BONEDMODELSKELRESOURCE* copy : copies)
            copy->Release();
    }

    vossik_test::MEMORYFILES files;
    BENCHMATERIALS materials;
    KERNEL kernel;
    CMDMGR commands;
    std::unique_ptr<BONEDMODELSKELMANAGER> manager;
    BONEDMODELSKELMASTER* model = nullptr;
    std::vector<BONEDMODELSKELRESOURCE*> copies;
    std::vector<std::unique_ptr<SkelModel>> bare;
};

// Built on the first call and shared by both benchmarks. It is held by a plain pointer and stays
// until the process ends, so the globals set in WORLD remain valid. Animation state carries over
// from one run to the next.
WORLD& World()
{
    static WORLD* world = new WORLD();
    return *world;
}

// The third animation line in the definition, counted from zero.
constexpr int kHit = 2;

// The action plays again once it has ended, through each side's own start.
void BM_CopyStep(benchmark::State& state)
{
    WORLD& w = World();
    for (auto _ : state) {
        // The clock moves once per pass, before the copies step, so all fifty see the same frame
        // time.
        w.kernel.gameStep = kFrame;
        w.kernel.gameTime += kFrame;
        for (BONEDMODELSKELRESOURCE* copy : w.copies) {
            if (copy->GetSkelModel()->GetMixer()->GetActions().empty())
                copy->AddAnimationById(kHit, 0.1f, false, 1.0f, 0.0f, 2, 1.0f, 0.1f, "");
            copy->Step();
        }
        benchmark::DoNotOptimize(w.copies.back()->TakeRootMotion());
    }
    // An item is one copy stepped for one frame, so the item rate compares directly with that of
    // the bare models.
    state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_BareModelUpdate(benchmark::State& state)
{
    WORLD& w = World();
    for (auto _ : state) {
        for (auto& model : w.bare) {
            SkelMixer* mixer = model->GetMixer();
            if (mixer->GetActions().empty())
                mixer->ExecuteAction(kHit, 0.1f, 0.1f, 1.0f, false, nullptr, 2, true);
            model->Update(kFrame);
            // Nothing reads the events on this side, so they are dropped after each update.
            mixer->ClearEvents();
        }
        benchmark::DoNotOptimize(w.bare.back()->TakeRootMotion());
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}

} // namespace

BENCHMARK(BM_CopyStep);
BENCHMARK(BM_BareModelUpdate);

// libFuzzer target for skeletal model copies: the bytes are a script of the copy's operations
// (starts by known and unknown names or any id, on any layer, with any speed, time, weight and
// blend; stops, pauses, layer clocks, poses, play weights; bone controllers on any id and slot;
// part materials, variation texts and variations; bone, tag, shader and vertex queries; frame
// steps of any length on either clock) run on a copy of a fixed five-bone model with two cycles,
// two one-shots, a mask and timeline keys on every event kind. After the closing Release no
// track record and no material override may remain.
#include "../../tests/Resources/MemoryFiles.h"
#include "../../tests/animation/SkelFileBuilder.h"

#include "Resources/system/ResourceMaster.h"
#include "animation/BonedModelSkel.h"
#include "animation/BonedModelSkelResource.h"
#include "animation/SkinMaterials.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

using namespace vossik;

namespace {

// Reads in order over memory it does not own. Past the end Byte gives 0, so an operation cut short
// by the end of the input still gets a full set of arguments.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Four bytes, lowest first: 01 02 00 00 gives 1 + 2 * 256 = 513. The sum is built unsigned, so
    // a top byte of 0x80 or more can be shifted by 24 without signed overflow.
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    // Small ids and layers most of the time, any value otherwise.
    int32_t Small() { return (Byte() & 0x80) ? Int() : int32_t(Byte()) - 4; }
    // Small values most of the time, any bit pattern (NaN, infinities) otherwise.
    float Float()
    {
        // Below 200 the byte maps to -1 to 3.975 in steps of 1/40: 0 gives -1, 40 gives 0, 80
        // gives 1. From 200 up, the next four bytes are taken as the bits of the float.
        const uint8_t kind = Byte();
        if (kind < 200)
            return float(int(kind) - 40) / 40.0f;
        const int32_t bits = Int();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // The first byte gives a length of 0 to 23. Unlike the numbers, a text is not padded with
    // zeros: it stops early when the input runs out.
    std::string Text()
    {
        const size_t n = Byte() % 24;
        std::string out;
        for (size_t i = 0; i < n && !Done(); ++i)
            out += char(Byte());
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Every name but those starting with 'x' exists; references are counted.
class FUZZMATERIALS : public SKINMATERIALS {
public:
    // A null name does not count as missing: it goes to Make, which treats it as the empty name.
    RESOURCEMASTER* Find(const char* name) override { return name && *name == 'x' ? nullptr : Make(name); }
    RESOURCEMASTER* Create(const char* name) override { return Make(name); }
    void Acquire(RESOURCEMASTER* m) override { ++references[m]; }
    bool Release(RESOURCEMASTER* m) override
    {
        // The lookup enters a count of 0 for a material never acquired, so releasing one returns
        // false and the count cannot go below zero.
        if (references[m] <= 0)
            return false;
        --references[m];
        return true;
    }
    bool IsOpaque(RESOURCEMASTER*) override { return true; }

private:
    RESOURCEMASTER* Make(const char* name)
    {
        // One object per name, made on first use. The same name gives the same pointer each time,
        // which the reference counts rely on because they are keyed by pointer.
        auto& slot = materials[name ? name : ""];
        if (!slot)
            slot = std::make_unique<RESOURCEMASTER>(name ? name : "", nullptr);
        return slot.get();
    }
    // Owns the materials. Entries are not erased, so the raw pointers handed out and those used as
    // keys in references stay valid as long as this object.
    std::map<std::string, std::unique_ptr<RESOURCEMASTER>> materials;
    std::map<RESOURCEMASTER*, int> references;
};

// Keys run nowhere.
class QUIETINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    // Reports success without looking at the script, so event keys go through the model's dispatch
    // but have no effect here.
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

// Copies by iterator range, so zero bytes inside a binary file are kept; building from a C string
// would cut the file at the first one.
std::string Text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Builds an animation file with tracks for bones 0 to bones - 1 only. With 3 of the rig's 5 bones,
// "run" has no track for "hand" and "leg"; "wave" with 2 covers just "root" and "spine".
std::vector<uint8_t> Animation(float duration, int bones, float speed)
{
    std::vector<TrackSpec> tracks;
    for (int b = 0; b < bones; ++b) {
        TrackSpec track{b, {}};
        // Five keys at the quarters of the duration, both ends included: 0.8 gives 0, 0.2, 0.4,
        // 0.6 and 0.8. The rotation's y alternates between 0 and 0.2, so neighbouring keys differ.
        for (int k = 0; k <= 4; ++k) {
            const float t = duration * float(k) / 4.0f;
            track.keys.push_back({t, {0.1f * float(k), 1.0f, 0.0f}, {0.0f, 0.2f * float(k % 2), 0.0f, 1.0f}});
        }
        tracks.push_back(track);
    }
    return Kaf(1010, 0x2, {{0, 0, 0, 0}, {duration, speed * duration, 0, 0}}, duration, tracks);
}

// The first four are defined in rig.cfg; the others try a change of case, an empty name and an
// unknown one. The readers pick with % 7, which must follow the length of this list.
const char* const kNames[] = {"walk", "run", "attack", "wave", "Walk", "", "nothing"};
// "upper" and "rooted" are defined in rig.cfg, "none" is not. Picked with % 4.
const char* const kMasks[] = {"upper", "rooted", "", "none"};
// "xmissing" starts with 'x', so FUZZMATERIALS::Find returns null for it. Picked with % 5.
const char* const kMaterials[] = {"skin", "cloth", "gold", "silver", "xmissing"};

// The surroundings the model needs, built once and shared by all inputs. Globals are given the
// addresses of its members, so it must neither move nor be destroyed while inputs run.
struct FUZZWORLD {
    FUZZWORLD()
    {
        LoadRunnersInformation();
        ERRORLOG::SetTestHook([](const char*) {});
        SKINMATERIALS::Set(&materials);
        g_Kernel = &kernel;
        commands.RegisterInterpreter(kScriptTypeLua, new QUIETINTERPRETER());
        g_CmdMgr = &commands;
        SetDefaultScriptType(kScriptTypeLua);
        // Each bone names its parent by index and lists its children, and the two must agree:
        // "root" lists 1 and 4, and "spine" (1) and "leg" (4) both name parent 0.
        const std::vector<BoneSpec> bones = {
            {"root", {0, 0, 0}, {0, 0, 0, 1}, -1, {1, 4}},     {"spine", {0, 1, 0}, {0, 0.3f, 0, 0.95f}, 0, {2}},
            {"arm", {0.5f, 0, 0}, {0.2f, 0, 0, 0.98f}, 1, {3}}, {"hand", {0.4f, 0, 0}, {0, 0, 0, 1}, 2, {}},
            {"leg", {0, -1, 0}, {0, 0, 0.1f, 0.99f}, 0, {}},
        };
        // The files are stored under data/art/, while the master below is given only "f/rig.cfg"
        // and the definition names its files relative to its own folder.
        files.Put("data/art/f/rig.ksf", Text(Ksf(1010, bones)));
        files.Put("data/art/f/walk.kaf", Text(Animation(1.0f, 5, 1.0f)));
        files.Put("data/art/f/run.kaf", Text(Animation(0.6f, 3, 3.0f)));
        files.Put("data/art/f/attack.kaf", Text(Animation(0.8f, 5, 2.0f)));
        files.Put("data/art/f/wave.kaf", Text(Animation(0.3f, 2, 0.0f)));
        files.Put("data/art/f/rig.kmf", Text(KmfOneSubmesh({{{0, 0, 0}, {0, 1, 0}, {0, 0}}, {{1, 0, 0}, {0, 1, 0}, {1, 0}},
                                                             {{0, 1, 0}, {0, 1, 0}, {0, 1}}},
                                                            {{0, 1, 2}})));
        files.Put("data/art/f/upper.txt", "spine:1\n");
        files.Put("data/art/f/rooted.txt", "root:1\n");
        files.Put("data/art/f/rig.mat.txt", "skin\ncloth\n");
        std::string definition = "skeleton = rig.ksf\nanimation = walk:walk.kaf\nanimation = run:run.kaf\n"
                                 "animation = attack:attack.kaf:1\nanimation = wave:wave.kaf\nmesh = rig.kmf\n"
                                 "mask = upper:upper.txt\nmask = rooted:rooted.txt\n";
        // Four animations by seven events give 28 key lines, so whichever animation a script
        // starts, each of these events has a key to run.
        for (const char* a : {"walk", "run", "attack", "wave"})
            for (const char* key : {"OnStart", "OnEnd", "OnExit", "OnAbort", "OnStop", "OnLoop", "OnFirstLoop"})
                definition += std::string(key) + " = " + a + " k()\n";
        definition += "OnTime = walk 0.25 t()\nOnTime = attack 0.5 t()\n";
        files.Put("data/art/f/rig.cfg", definition);
        manager = std::make_unique<BONEDMODELSKELMANAGER>();
        model = static_cast<BONEDMODELSKELMASTER*>(manager->CreateAndAddMaster("rig"));
        // The name has to be set before the load, which finds the definition through it.
        model->SetFileName("f/rig.cfg");
        model->LoadInBackground();
        // Checked straight after the load call, so the build must be complete when that call
        // returns. A broken fixture stops the run here instead of leaving every input to work on
        // an unbuilt model.
        if (!model->IsBuilt())
            std::abort();
    }

    // The real step is half the game step, so a copy on the wrong clock would advance by a
    // different amount. The two times move on by 1 whatever dt is, so they keep rising even for a
    // negative or NaN step.
    void Frame(float dt)
    {
        kernel.gameStep = dt;
        kernel.realStep = dt * 0.5f;
        kernel.gameTime += 1.0f;
        kernel.realTime += 1.0f;
        copy->Step();
    }

    // Calls the read-only side with arguments that may be out of range and drops the results. One
    // id goes to all the bone getters, so a negative or too large id reaches each of them.
    void Query(Bytes& in)
    {
        const int bone = in.Small();
        MATRIX4 m;
        copy->GetBonePos(bone);
        copy->GetBoneAng(bone);
        copy->GetBoneModelPos(bone);
        copy->GetBoneModelRot(bone);
        copy->GetBoneParent(bone);
        copy->GetBoneName(bone);
        copy->GetBoneBindPose(bone, m);
        copy->GetBoneTransform(bone, m);
        copy->GetBoneInverseBindPose(bone, m);
        copy->GetBoneSkinTransform(bone, m);
        copy->GetBoneSpaceMatrix(bone, m);
        VECTOR3 at;
        copy->FindTagPosition(kNames[in.Byte() % 7], at);
        // "hand" is a bone of the rig and "tail" is not, so the tag may be null. The caller owns
        // it, and the unique_ptr frees it.
        std::unique_ptr<ATTACHABLETAG> tag(copy->GetTag(in.Byte() & 1 ? "hand" : "tail"));
        if (tag) {
            tag->GetWorldPosition();
            tag->GetWorldRotation();
        }
        copy->GetShaderName(in.Small());
        copy->GetShaderCount();
        copy->GetCurrentAnimationId();
        copy->GetAnimationTime();
        copy->GetAnimationDuration(kNames[in.Byte() % 7]);
        copy->TakeRootMotion();
        VECTOR3 positions[8];
        VECTOR2 uvs[8];
        // The count is 0 to 8, and 8 exactly fills both arrays. Raising the modulus means
        // enlarging them too.
        copy->GetVertices(positions, uvs, in.Byte() % 9);
    }

    // Decodes and runs one operation. The name and the layer are read before the operation is
    // chosen, even when it uses neither, so each operation starts with the same fields.
    void Run(Bytes& in)
    {
        const char* name = kNames[in.Byte() % 7];
        // With the top bit of the first byte clear, the second byte less 4 is the value, -4 to
        // 251: bytes 10 06 give layer 2. With it set, four more bytes give any 32-bit value.
        const int layer = in.Small();
        // The cases cover all 24 remainders, so a new operation needs both a new case and a larger
        // modulus.
        switch (in.Byte() % 24) {
        case 0: copy->PlayAnimation(name, in.Byte() & 1, in.Float(), in.Float(), layer, kMasks[in.Byte() % 4]); break;
        case 1:
            copy->BlendAnimation(name, in.Float(), in.Byte() & 1, in.Float(), in.Float(), layer, kMasks[in.Byte() % 4]);
            break;
        case 2:
            copy->AddAnimation(name, in.Float(), in.Byte() & 1, in.Float(), in.Float(), layer, in.Float(), in.Float(),
                               kMasks[in.Byte() % 4]);
            break;
        case 3: copy->PlayAnimationById(in.Small(), in.Byte() & 1, in.Float(), in.Float(), layer, ""); break;
        case 4: copy->BlendAnimationById(in.Small(), in.Float(), in.Byte() & 1, in.Float(), in.Float(), layer, ""); break;
        case 5:
            copy->AddAnimationById(in.Small(), in.Float(), in.Byte() & 1, in.Float(), in.Float(), layer, in.Float(),
                                   in.Float(), "");
            break;
        case 6: copy->StopAnimation(layer); break;
        case 7: copy->SetPaused(in.Byte() & 1); break;
        case 8: copy->SetLayerTime(in.Float(), layer); break;
        case 9: copy->SetAnimationTime(name, in.Float()); break;
        case 10: copy->SetPlayWeight(in.Small(), in.Float(), in.Float()); break;
        case 11: copy->StopPlay(in.Small(), in.Float()); break;
        case 12: copy->AddAnimationController(kMasks[in.Byte() % 4], in.Byte() & 1, in.Byte() & 1); break;
        case 13: copy->RemoveAnimationController(in.Small()); break;
        case 14: {
            // The four components are taken as they come, so the rotation need not have unit
            // length and may hold NaN.
            const QUATERNION rotation(in.Float(), in.Float(), in.Float(), in.Float());
            const VECTOR3 position(in.Float(), in.Float(), in.Float());
            copy->UpdateAnimationController(in.Small(), layer, rotation, position);
            break;
        }
        // The layer value serves as the part number here, and as the variation index in case 20,
        // so both may be out of range.
        case 15: copy->ChangePartMaterial(layer, kMaterials[in.Byte() % 5]); break;
        case 16: copy->ChangeMaterial(kMaterials[in.Byte() % 5], kMaterials[in.Byte() % 5]); break;
        case 17: copy->ChangeAllMaterials(kMaterials[in.Byte() % 5]); break;
        case 18: copy->ResetAllMaterials(); break;
        // This acts on the shared master, not on the copy, so the variations set here are still
        // there for the copies of later inputs.
        case 19: model->SetShaderVariations(in.Byte() % 3, in.Text().c_str()); break;
        case 20: copy->UseShaderVariation(layer); break;
        case 21: Frame(in.Float()); break;
        // The choice is free each time, so a restore may come with no store before it.
        case 22:
            if (in.Byte() & 1)
                copy->StoreBonesInfo();
            else
                copy->RestoreBonesInfo();
            break;
        case 23:
            if (in.Byte() & 1)
                copy->timeSpace = in.Byte() & 1;
            else
                copy->SetAnimationSpeed(in.Float());
            // Runs after either branch, so the queries also see a copy whose clock or speed has
            // just changed.
            Query(in);
            break;
        }
    }

    vossik_test::MEMORYFILES files;
    FUZZMATERIALS materials;
    KERNEL kernel;
    CMDMGR commands;
    std::unique_ptr<BONEDMODELSKELMANAGER> manager;
    BONEDMODELSKELMASTER* model = nullptr;
    // The copy of the current input, taken anew for each one and handed back with Release, not
    // deleted here.
    BONEDMODELSKELRESOURCE* copy = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and kept for the whole process, because the globals set in the
    // constructor point into it.
    static FUZZWORLD* world = new FUZZWORLD();
    world->copy = dynamic_cast<BONEDMODELSKELRESOURCE*>(world->model->AcquireCopy());
    if (!world->copy || !world->copy->IsReady())
        std::abort();
    world->copy->SetActive(true);
    Bytes in(data, size);
    // The cap bounds the time one long input can take; bytes after the 400th operation are
    // ignored.
    for (int op = 0; op < 400 && !in.Done(); ++op)
        world->Run(in);
    world->copy->Release();
    // The counts are read through the same pointer after Release, so this check relies on the
    // released object staying in memory. Anything but zero means that a play or a material
    // override outlived its copy.
    if (world->copy->TrackRecordCount() != 0 || world->copy->OverrideCount() != 0)
        std::abort();
    return 0;
}

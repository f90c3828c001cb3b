// One actor command per input, with fuzzed arguments of any count and kind, against an actor
// whose slots hold an animated model, a skinned model and a prop, that plays keyframed effects
// and follows a path. Commands may only report and answer neutrally; effect copies and actors an
// input made go before the next one.
// Input: byte 0 picks the row (modulo the table's rows). Byte 1 with its top bit clear: the rest
// is one line of argument text, cut into tokens as the one-line language does and evaluated by
// it. With the top bit set: typed arguments, each a kind byte (modulo 9) and its value's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ActorFuzzKinds.h"

#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "animation/AnimatedModel.h"
#include "animation/BonedModel.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/SResult.h"
#include "core/script/ScriptInterpreterVossik.h"
#include "fx/keys/KeyFx.h"

using namespace vossik;

namespace {

using actorfuzz::Add;
using actorfuzz::MODELMANAGER;
using actorfuzz::PROPMANAGER;

constexpr int kMaxArgs = 14;

// The registry, scene and interpreter; they live until the process ends (no loader threads).
struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        InstallSceneDefaults();
        InstallPathKinds();
        LoadRunnersInformation();
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = new RESOURCES();
        g_Resources = registry;
        Add(*registry, new PROPMANAGER("PLCD"), "PLACED")->CreateAndAddMaster("box");
        effects = Add(*registry, new PROPMANAGER("FX"), "FX");
        effects->CreateAndAddMaster("spark");
        models = Add(*registry, new MODELMANAGER(), "ANIMATEDMODEL");
        static_cast<ANIMATEDMODELMASTER*>(models->CreateAndAddMaster("hero"))->SetTag("Hand", MODELTAGPLACE{});
        bodies = Add(*registry, new vossik_test::RECORDINGBONEDMANAGER(), "BONEDMODEL");
        bodies->CreateAndAddMaster("body");
        auto* crate = static_cast<ACTORRESOURCESMASTER*>(
            Add(*registry, new ACTORRESOURCESMANAGER(), "ACTORRESOURCES")->CreateAndAddMaster("crate"));
        crate->SetResources(0, LITESTRING("AMDL:hero"));
        crate->SetResources(1, LITESTRING("BNMD:body"));
        crate->SetResources(2, LITESTRING("PLCD:box"));
        crate->SetResourcesTrack(2, LITESTRING("spin"));
        Add(*registry, new KEYFXMANAGER(), "KEYFX")->CreateAndAddMaster("spin");
        PATHMASTER* line = actorfuzz::AddLinePath(*registry);
        line->CalculateLengths();
        commands = new CMDMGR();
        commands->RegisterInterpreter(kScriptTypeVossik, new SCRIPTINTERPRETERVOSSIK());
        g_CmdMgr = commands;
        // The scene steps only beside a renderer.
        g_Renderer = new IRENDERER();
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        rows = 0;
        while (ACTOR::s_commands[rows].name)
            ++rows;
    }
    // The input's actors and placed effects go; the next input starts from the same world.
    void Clear()
    {
        scene->DeleteAllActors();
        std::vector<RESOURCE*> placed;
        for (RESOURCEMASTER* m = effects->firstMaster; m; m = m->nextMaster)
            for (RESOURCE* copy = m->firstInUse; copy; copy = copy->nextCopy)
                placed.push_back(copy);
        for (RESOURCE* copy : placed)
            copy->Release();
        // The model copies the next input takes again keep a text of every play and material
        // call for tests; emptied (their memory too), an input frees what it allocated, so
        // libFuzzer does not run it again and scan the heap for a leak.
        for (RESOURCEMASTER* m = models->firstMaster; m; m = m->nextMaster)
            for (RESOURCE* list : {m->firstInUse, m->firstFree})
                for (RESOURCE* copy = list; copy; copy = copy->nextCopy)
                    std::vector<std::string>().swap(static_cast<vossik_test::RECORDINGANIMATEDMODEL*>(copy)->animCalls);
        for (RESOURCEMASTER* m = bodies->firstMaster; m; m = m->nextMaster)
            for (RESOURCE* list : {m->firstInUse, m->firstFree})
                for (RESOURCE* copy = list; copy; copy = copy->nextCopy) {
                    auto* body = static_cast<vossik_test::RECORDINGBONEDMODEL*>(copy);
                    std::vector<std::string>().swap(body->animCalls);
                    std::vector<std::string>().swap(body->materialCalls);
                }
    }
    ACTOR* MakeTarget()
    {
        auto* a = static_cast<ACTOR*>(scene->CreateActor(0));
        a->SetName("Target");
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        a->SetActorResourcesTemplateName(LITESTRING("crate"));
        a->SetTrack(LITESTRING("spin"));
        a->SetBehavior(BEHAVIOR_PATH);
        a->SetPathName(LITESTRING("line"));
        a->SetActive(true);
        scene->Update(1.0f / 60.0f, ++stamp);
        return a;
    }

    RESOURCES* registry = nullptr;
    PROPMANAGER* effects = nullptr;
    MODELMANAGER* models = nullptr;
    BONEDMODELMANAGER* bodies = nullptr;
    CMDMGR* commands = nullptr;
    SCENE* scene = nullptr;
    int rows = 0;
    float stamp = 0.0f;
};

template <class T> bool Take(const uint8_t*& at, const uint8_t* end, T& out)
{
    if (size_t(end - at) < sizeof out)
        return false;
    std::memcpy(&out, at, sizeof out);
    at += sizeof out;
    return true;
}

// One typed argument from the bytes; false when they ran out.
bool TypedArg(const uint8_t*& at, const uint8_t* end, SRESULT& out)
{
    if (at >= end)
        return false;
    const uint8_t kind = *at++ % 9;
    float f[3] = {};
    int32_t i = 0;
    switch (kind) {
    case 0:
        out.Clear();
        return true;
    case 1:
        if (!Take(at, end, i))
            return false;
        out.SetInt(i);
        return true;
    case 2:
        if (!Take(at, end, f[0]))
            return false;
        out.SetFloat(f[0]);
        return true;
    case 3:
        if (at >= end)
            return false;
        out.SetBool((*at++ & 1) != 0);
        return true;
    case 4: {
        if (at >= end)
            return false;
        size_t n = *at++;
        n = n < size_t(end - at) ? n : size_t(end - at);
        out.SetString(std::string(reinterpret_cast<const char*>(at), n).c_str());
        at += n;
        return true;
    }
    case 5:
        if (!Take(at, end, f))
            return false;
        out.SetV3(VECTOR3(f[0], f[1], f[2]));
        return true;
    case 6:
        if (!Take(at, end, f[0]) || !Take(at, end, f[1]))
            return false;
        out.SetV2(VECTOR2(f[0], f[1]));
        return true;
    case 7:
        if (!Take(at, end, f))
            return false;
        out.SetANG(QUATERNION::FromAngles(f[0], f[1], f[2]));
        return true;
    default: {
        SAFEID id;
        if (!Take(at, end, id.serial) || !Take(at, end, id.index) || !Take(at, end, id.type))
            return false;
        out.SetId(id);
        return true;
    }
    }
}

// With VOSSIK_FUZZ_DIGEST set, each input prints a digest of what it did (its reports, the
// command's answer, the model calls it made, where the target ended): the same inputs run in one
// process and each in a fresh one must print the same digests, the check that the kept world
// starts every input as a new one would.
bool g_digest = std::getenv("VOSSIK_FUZZ_DIGEST") != nullptr;
uint64_t g_hash = 0;

void Mix(const void* bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        g_hash = (g_hash ^ static_cast<const uint8_t*>(bytes)[i]) * 0x100000001b3ull;
}

void Mix(const std::string& text) { Mix(text.data(), text.size() + 1); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    if (size < 2)
        return 0;
    if (g_digest) {
        g_hash = 0xcbf29ce484222325ull;
        ERRORLOG::SetTestHook([](const char* text) { Mix(std::string(text)); });
    }
    ACTOR* target = world->MakeTarget();
    const SAFEID id = target->id;
    const CMDINFO& row = ACTOR::s_commands[data[0] % world->rows];
    const bool typed = (data[1] & 0x80) != 0;
    std::vector<SRESULT> args(1);
    args[0].SetString(row.name);
    GENSTRING tokens;
    if (typed) {
        const uint8_t* at = data + 2;
        SRESULT value;
        while (int(args.size()) <= kMaxArgs && TypedArg(at, data + size, value))
            args.push_back(value);
    } else {
        const std::string line(reinterpret_cast<const char*>(data + 2), size - 2);
        if (tokens.Tokenize(line.c_str()))
            for (int32_t i = 0; i < tokens.TokenCount() && int(args.size()) <= kMaxArgs; ++i) {
                args.emplace_back();
                args.back().SetString(tokens.GetToken(i));
            }
    }
    const CMDARGS list(args.data(), uint32_t(args.size()), typed ? kScriptTypeLua : kScriptTypeVossik, id);
    SRESULT result;
    // As in a frame: a removal waits for the Unlock.
    world->scene->Lock();
    target->RunCommand(result, row, list);
    world->scene->Unlock();
    if (world->scene->GetActor(id))
        world->scene->Update(1.0f / 60.0f, ++world->stamp);
    if (g_digest) {
        char text[1024] = {};
        result.ToText(text, sizeof text);
        Mix(std::string(text));
        if (ACTOR* a = world->scene->GetActor(id)) {
            const VECTOR3 p = a->GetBehaviorPosition();
            Mix(&p, sizeof p);
        }
        for (RESOURCEMASTER* m : {world->models->firstMaster, world->bodies->firstMaster})
            for (RESOURCE* copy = m ? m->firstInUse : nullptr; copy; copy = copy->nextCopy)
                for (const std::string& call : m == world->models->firstMaster
                                                   ? static_cast<vossik_test::RECORDINGANIMATEDMODEL*>(copy)->animCalls
                                                   : static_cast<vossik_test::RECORDINGBONEDMODEL*>(copy)->animCalls)
                    Mix(call);
        std::fprintf(stderr, "digest %016llx\n", static_cast<unsigned long long>(g_hash));
        ERRORLOG::SetTestHook([](const char*) {});
    }
    world->Clear();
    return 0;
}

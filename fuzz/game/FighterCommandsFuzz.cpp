// A player character driven by bytes: its script commands with arguments of any kind (state
// names of any length and case, NaN and infinite delays, bit numbers of any size), direct state
// switches by any id, attribute writes and frames of any length. Only reports and neutral
// answers may come out; after the input, entering IDLE must leave every lock counter at 0.
// Input: records of one selector byte and its values; floats are a selector byte (0, -1, NaN,
// +inf, -inf) or four little-endian bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../FuzzBytes.h"
#include "GameFuzzWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/GameConfig.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/play/Verure.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterActionState.h"
#include "game/characters/FighterMaster.h"

using namespace vossik;

namespace {

// A state name: a real one in a random case, cut or lengthened, or raw bytes.
std::string Name(FUZZBYTES& in)
{
    const uint8_t how = in.U8();
    if (how & 1)
        return in.Text(in.U8());
    std::string name = ActionStateNames[in.U8() % kFighterStates];
    for (char& c : name)
        if (in.U8() & 1)
            c = char(c ^ 0x20);
    if (how & 2)
        name.append(size_t(in.U8()), 'X');
    if ((how & 4) && !name.empty())
        name.resize(size_t(in.U8()) % name.size());
    return name;
}

SRESULT Arg(FUZZBYTES& in)
{
    SRESULT r;
    switch (in.U8() % 4) {
    case 0: r.SetString(Name(in).c_str()); break;
    case 1: r.SetFloat(in.Float()); break;
    case 2: r.SetInt(in.I32()); break;
    default: r.SetBool(in.U8() & 1); break;
    }
    return r;
}

int32_t CountRows(const CMDINFO* rows)
{
    int32_t n = 0;
    while (rows[n].name && rows[n].name[0])
        ++n;
    return n;
}

struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        registry = new RESOURCES();
        g_Resources = registry;
        registry->CreateKind(RESOURCEKIND{"GAMECONFIG", "GMCG", 0x10, true}, GameTemplateKindFactory("GAMECONFIG"));
        registry->CreateKind(RESOURCEKIND{"FIGHTER", "FIGH", 0x10, true}, GameTemplateKindFactory("FIGHTER"));
        registry->FindManager("GAMECONFIG")->CreateAndAddMaster("default");
        auto* templ = dynamic_cast<FIGHTERMASTER*>(registry->FindManager("FIGHTER")->CreateAndAddMaster("hero"));
        templ->SetLife(100.0f);
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        game = new VERURE();
    }
    SCENE* scene = nullptr;
    RESOURCES* registry = nullptr;
    VERURE* game = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    FUZZBYTES in(data, size);
    auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
    if (!f)
        return 0;
    f->SetName("fuzzed");
    f->OnCreate();
    f->SetFighterTemplate(LITESTRING("hero"));
    world->game->playing = true;
    world->game->playerSlots[0] = f->id;
    f->playerSlot = 0;
    const int32_t rows = CountRows(FIGHTER::s_commands);
    float stamp = 0.0f;
    for (int record = 0; record < 64 && in.More(); ++record) {
        switch (in.U8() % 5) {
        case 0: { // a command with typed arguments
            const CMDINFO& row = FIGHTER::s_commands[in.U8() % rows];
            std::vector<SRESULT> args(1);
            args[0].SetString(row.name);
            for (int n = in.U8() % 4; n > 0; --n)
                args.push_back(Arg(in));
            SRESULT result;
            f->RunCommand(result, row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
            break;
        }
        case 1: f->SetFighterActionState(in.I32() % 40, in.U8() & 1); break;
        case 2: f->QueueActionState(in.Float(), in.I32() % 40); break;
        case 3: { // a frame
            const float dt = in.Float();
            f->Tick(std::isfinite(dt) ? std::fmod(std::fabs(dt), 1.0f) : 0.0f, stamp += 1.0f);
            break;
        }
        default: // life and stance
            if (in.U8() & 1)
                f->Kill();
            else
                f->Revive();
            f->SetStance(in.U8() % 3);
            break;
        }
    }
    f->SetFighterActionState(FS_IDLE, false);
    if (f->inputLocks != 0 || f->attackLocks != 0 || f->repelLocks != 0 || f->collisionLocks != 0)
        std::abort();
    scene.RemoveActor(f);
    scene.Update(0.0f, 1.0f);
    return 0;
}

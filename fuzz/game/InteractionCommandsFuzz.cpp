// Doors, crates and two players driven by bytes: the doors' commands and state writes of any
// value, the destructibles' interaction commands (block times of any float, work and interaction
// names of any length), the fighter's grab, carry and placement commands, use, focus checks,
// pushes with any frame time, deaths, moves and frames. Only reports and neutral answers may
// come out; a focused destructible's user must afterwards be one of the players or none.
// Input: records of one selector byte and its values; floats are a selector byte (0, -1, NaN,
// +inf, -inf) or four little-endian bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "../FuzzBytes.h"
#include "GameFuzzWorld.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/AITemplates.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/common/GameTemplates.h"
#include "game/play/ResourcesXA.h"
#include "game/play/Verure.h"
#include "game/destructibles/Door.h"
#include "game/destructibles/DoorMaster.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"

using namespace vossik;

namespace {

// A known name, or raw bytes of any length.
std::string Name(FUZZBYTES& in)
{
    // An odd first byte takes a length byte and that many raw bytes; an even one picks from the
    // table by its upper bits, so 6 gives 6 >> 1 = 3, "crate1". The table mixes masters made in
    // WORLD, actors placed per input and the empty name.
    static const char* const kNames[] = {"fix", "open", "crate0", "crate1", "door", "hero0", "hero1", ""};
    const uint8_t how = in.U8();
    if (how & 1)
        return in.Text(in.U8());
    return kNames[(how >> 1) % (sizeof kNames / sizeof kNames[0])];
}

// One argument of a type the input picks, with no regard for what the command expects, so handlers
// also meet strings where they want numbers and the reverse.
SRESULT Arg(FUZZBYTES& in)
{
    SRESULT r;
    switch (in.U8() % 5) {
    case 0: r.SetString(Name(in).c_str()); break;
    case 1: r.SetFloat(in.Float()); break;
    case 2: r.SetInt(in.I32()); break;
    case 3: r.SetV3(VECTOR3(in.Float(), in.Float(), in.Float())); break;
    default: r.SetBool(in.U8() & 1); break;
    }
    return r;
}

// The table has no length: a row with a null or empty name ends it. An unknown name gives nullptr.
const CMDINFO* FindRow(const CMDINFO* rows, const char* name)
{
    for (; rows->name && rows->name[0]; ++rows)
        if (std::strcmp(rows->name, name) == 0)
            return rows;
    return nullptr;
}

// An absent row or actor returns before any argument is read, so the bytes that follow are then
// taken as the next record.
void RunCommand(ACTOR* actor, const CMDINFO* table, const char* name, FUZZBYTES& in)
{
    const CMDINFO* row = FindRow(table, name);
    if (!row || !actor)
        return;
    // Argument 0 is the command's own name, and 0 to 3 fuzzed ones follow. CMDARGS gets a bare
    // pointer into the vector, so it is built only after the last push_back, which could move the
    // elements.
    std::vector<SRESULT> args(1);
    args[0].SetString(row->name);
    for (int n = in.U8() % 4; n > 0; --n)
        args.push_back(Arg(in));
    SRESULT result;
    actor->RunCommand(result, *row, CMDARGS(args.data(), uint32_t(args.size()), kScriptTypeLua, SAFEID()));
}

// The fixture shared by all inputs of the process. The order in the constructor matters: the
// registry and its kinds come first, because the masters are made through their managers. The
// masters made here stay, while the actors are placed anew for each input.
struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        registry = new RESOURCES();
        g_Resources = registry;
        for (const char* kind : {"GAMECONFIG", "FIGHTER", "DESTRUCTIBLE", "DOOR", "INTERACTION", "WORKTASK"}) {
            // The pointer is dereferenced after the search without a check, so each name in the
            // list must have its row in kGameKinds.
            const RESOURCEKIND* k = nullptr;
            for (const RESOURCEKIND& g : kGameKinds)
                if (std::strcmp(g.typeName, kind) == 0)
                    k = &g;
            registry->CreateKind(*k, GameTemplateKindFactory(kind));
        }
        registry->FindManager("GAMECONFIG")->CreateAndAddMaster("default");
        dynamic_cast<FIGHTERMASTER*>(registry->FindManager("FIGHTER")->CreateAndAddMaster("hero"))->SetLife(100.0f);
        auto* open = dynamic_cast<INTERACTIONMASTER*>(registry->FindManager("INTERACTION")->CreateAndAddMaster("open"));
        open->SetUseText(LITESTRING("open"));
        auto* fix = dynamic_cast<WORKTASKMASTER*>(registry->FindManager("WORKTASK")->CreateAndAddMaster("fix"));
        fix->SetTime(0.5f);
        // The temporary string lives until the end of the full statement, so its characters are
        // still valid while SetGuiWorkGroup runs.
        fix->SetGuiWorkGroup(LITESTRING(std::string(80, 'g').c_str()));
        auto* crate = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster("crate"));
        crate->SetLife(10.0f);
        crate->SetActionType(ACTIONTYPE_CYLINDER);
        crate->SetActionScale(VECTOR3(2.0f, 2.0f, 2.0f));
        crate->SetInteraction(0, LITESTRING("open"));
        crate->SetPhysicMaster(LITESTRING("crate_physics"));
        auto* gate = dynamic_cast<DOORMASTER*>(registry->FindManager("DOOR")->CreateAndAddMaster("gate"));
        gate->SetLife(10.0f);
        gate->SetActionType(ACTIONTYPE_BOX);
        // Opening and closing name the same interaction master, so one INTERACTION serves both
        // states of the door.
        gate->SetInteractiveOpen(LITESTRING("open"));
        gate->SetInteractiveClose(LITESTRING("open"));
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        game = new VERURE();
    }
    SCENE* scene = nullptr;
    RESOURCES* registry = nullptr;
    VERURE* game = nullptr;
};

// Creates, names and activates one actor. The template is set before SetActive, so activation
// finds it in place. A type index that does not produce a T aborts, since nothing later could run
// without the actor.
template <class T> T* Place(SCENE& scene, int32_t type, const char* name, const char* templ)
{
    auto* actor = dynamic_cast<T*>(scene.CreateActor(type));
    if (!actor)
        std::abort();
    actor->SetName(name);
    actor->OnCreate();
    // The tests compare exact types, so a DOOR takes its own setter although it is also a
    // DESTRUCTIBLE; only the last branch is left for crates.
    if constexpr (std::is_same_v<T, DOOR>)
        actor->SetDoorTemplate(LITESTRING(templ));
    else if constexpr (std::is_same_v<T, FIGHTER>)
        actor->SetFighterTemplate(LITESTRING(templ));
    else
        actor->SetDestructibleTemplate(LITESTRING(templ));
    actor->SetActivation(ACTIVATION_MANUALLY);
    actor->SetActive(true);
    return actor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    FUZZBYTES in(data, size);
    // Set again for each input because the game object is kept between them.
    world->game->playing = true;
    FIGHTER* heroes[2] = {Place<FIGHTER>(scene, FIGHTER::RegisteredTypeIndex(), "hero0", "hero"),
                          Place<FIGHTER>(scene, FIGHTER::RegisteredTypeIndex(), "hero1", "hero")};
    // The link is made in both directions: the game finds the fighter by id, and the fighter knows
    // its slot.
    for (int32_t slot = 0; slot < 2; ++slot) {
        world->game->playerSlots[slot] = heroes[slot]->id;
        heroes[slot]->playerSlot = slot;
    }
    DESTRUCTIBLE* crates[2] = {Place<DESTRUCTIBLE>(scene, DESTRUCTIBLE::s_actorTypeIndex, "crate0", "crate"),
                               Place<DESTRUCTIBLE>(scene, DESTRUCTIBLE::s_actorTypeIndex, "crate1", "crate")};
    DOOR* door = Place<DOOR>(scene, DOOR::s_actorTypeIndex, "door", "gate");
    std::vector<ACTOR*> all{heroes[0], heroes[1], crates[0], crates[1], door};
    static const char* const kFighterCommands[] = {"Grab", "PickupDestructible", "ReleasePickup",
                                                   "AttachToDestructible", "SetRelativeToActor"};
    static const char* const kDestructibleCommands[] = {"BlockInteractions", "StartWork", "SetDefaultInteractive"};
    static const char* const kDoorCommands[] = {"OpenDoor", "CloseDoor", "ToggleDoor"};
    float stamp = 0.0f;
    for (int record = 0; record < 64 && in.More(); ++record) {
        // Hero, door flag, crate and operation take one byte each, and the crate byte is read even
        // when the door is chosen, so the operation is always the fourth. Bytes 1, 0, 1, 4 move
        // hero1 relative to crate1.
        FIGHTER* f = heroes[in.U8() & 1];
        const uint8_t isDoor = in.U8();
        const uint8_t crate = in.U8();
        DESTRUCTIBLE* d = (isDoor & 1) ? static_cast<DESTRUCTIBLE*>(door) : crates[crate & 1];
        switch (in.U8() % 9) {
        case 0: RunCommand(f, FIGHTER::s_commands, kFighterCommands[in.U8() % 5], in); break;
        case 1: RunCommand(d, DESTRUCTIBLE::s_commands, kDestructibleCommands[in.U8() % 3], in); break;
        case 2: RunCommand(door, DOOR::s_commands, kDoorCommands[in.U8() % 3], in); break;
        case 3: door->SetDoorState(in.I32()); break;
        // The offset is added to the target's position, so small values put the fighter beside it,
        // where absolute coordinates would seldom land.
        case 4: f->SetPos(d->GetPos() + VECTOR3(in.Float(), in.Float(), in.Float())); break;
        case 5: {
            const float dt = in.Float();
            // Folds the time into 0 up to but not including 1: -2.25 becomes 0.25, while NaN and
            // infinities become 0. The stamp still advances by a whole unit, so a frame with no
            // step has a new stamp too.
            const float step = std::isfinite(dt) ? std::fmod(std::fabs(dt), 1.0f) : 0.0f;
            stamp += 1.0f;
            for (ACTOR* a : all)
                a->Tick(step, stamp);
            break;
        }
        case 6:
            switch (in.U8() % 5) {
            case 0: f->UseFocus(in.U8() & 1); break;
            case 1: f->CheckFocus(); break;
            // Unlike the frame step above, both values go in as read, NaN and infinities included.
            case 2: f->PushGrabbed(in.Float(), in.Float()); break;
            case 3: f->DropCarried(in.U8() & 1); break;
            default: f->SetAIControlled(in.U8() & 1); break;
            }
            break;
        case 7:
            if (in.U8() & 1)
                f->Kill();
            else
                f->Revive();
            break;
        // Indexes run from -2 to 9: a byte of 0 gives -2, and 11 gives 9. The target may be the
        // door as well as a crate.
        default: d->SetInteraction(int32_t(in.U8() % 12) - 2, LITESTRING(Name(in).c_str())); break;
        }
    }
    // Users are players.
    for (FIGHTER* f : heroes) {
        // The focus is looked up by id, and a focus that resolves to nothing or to another kind of
        // actor gives null and is skipped. An unset user passes too.
        auto* focus = dynamic_cast<DESTRUCTIBLE*>(scene.GetActorBySafeId(f->focus));
        if (focus && focus->interactionUser.IsSet() && focus->interactionUser != heroes[0]->id &&
            focus->interactionUser != heroes[1]->id)
            std::abort();
    }
    // Comes after the check above, which still reads the fighters. The scene outlives the input,
    // so the five actors must leave it before the next input places others under the same names.
    for (ACTOR* a : all)
        scene.RemoveActor(a);
    scene.Update(0.0f, 1.0f);
    return 0;
}

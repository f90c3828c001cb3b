// Records of (actor, row, element index, text) set the attributes of the level actors from text
// (level settings, rail, hide, fog of war, patrol graph, start position, range spawner, spawner
// controller, synchronised trigger, area light, shadow volume, a rail through the actor's own
// rows, a spirit horde and a room), array rows also at indexes past their tables through the
// setters; the scene steps once after every record, with two player characters moving about. The
// horde is activated anew and the room driven through its lock, horde, unlock and restart steps
// now and then, so fuzzed entries, lists and areas are scheduled and walked (the horde's sizes
// and repetitions kept small: see BoundHorde). Whatever the values (any index, NaN, infinities,
// a rail of scale 0 or below), nothing may crash, read or write out of bounds, or loop without
// end.
// Input: per record one actor byte, one row byte, a little-endian int32 index, a length byte and
// that many bytes of text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AttributeRecords.h"
#include "GameFuzzWorld.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "Scene/SceneTypes.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "game/play/Game.h"
#include "game/play/Room.h"
#include "game/play/GameLeastClasses.h"
#include "game/level/AreaLight.h"
#include "game/level/FogOfWar.h"
#include "game/level/GraphPatrol.h"
#include "game/level/HideObject.h"
#include "game/level/Level.h"
#include "game/level/Rail.h"
#include "game/level/ShadowVolume.h"
#include "game/spirits/SpiritHorde.h"
#include "game/level/SpawnerRange.h"
#include "game/level/StartPos.h"
#include "game/level/TriggerSync.h"

using namespace vossik;

namespace {

struct KIND {
    const ATTINFO* rows;
    int32_t* typeIndex;
    const char* name;
};

const KIND kKinds[] = {
    {LEVEL::s_attributes, &LEVEL::s_actorTypeIndex, "level"},
    {RAIL::s_attributes, &RAIL::s_actorTypeIndex, "rail"},
    {HIDE::s_attributes, &HIDE::s_actorTypeIndex, "hide"},
    {FOGOFWAR::s_attributes, &FOGOFWAR::s_actorTypeIndex, "fog"},
    {GRAPHPATROL::s_attributes, &GRAPHPATROL::s_actorTypeIndex, "patrol"},
    {STARTPOS::s_attributes, &STARTPOS::s_actorTypeIndex, "start"},
    {SPAWNERRANGE::s_attributes, &SPAWNERRANGE::s_actorTypeIndex, "range"},
    {SPAWNERBULLYING::s_attributes, &SPAWNERBULLYING::s_actorTypeIndex, "controller"},
    {TRIGGERSYNC::s_attributes, &TRIGGERSYNC::s_actorTypeIndex, "sync"},
    {AALIGHT::s_attributes, &AALIGHT::s_actorTypeIndex, "area"},
    {SHADOWVOLUME::s_attributes, &SHADOWVOLUME::s_actorTypeIndex, "shadow"},
    // A second rail through the actor's rows: scale 0, negative or no number among them.
    {ACTOR::s_attributes, &RAIL::s_actorTypeIndex, "rail2"},
    {SPIRITHORDE::s_attributes, &SPIRITHORDE::s_actorTypeIndex, "horde"},
    {ROOM::s_attributes, &ROOM::s_actorTypeIndex, "room"},
};
constexpr int kHordeKind = 12;
constexpr int kRoomKind = 13;
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

struct WORLD {
    WORLD()
    {
        InstallGameFuzzWorld();
        scene = new SCENE();
        g_Scene = scene;
        scene->Init();
        game = new VERURE();
        for (int32_t slot = 0; slot < 2; ++slot) {
            auto* p = static_cast<ACTOR*>(scene->CreateActor(0));
            p->SetName(slot ? "p1" : "p0");
            game->playerSlots[slot] = p->id;
            players[slot] = p->id;
        }
    }
    SCENE* scene = nullptr;
    VERURE* game = nullptr;
    SAFEID players[2];
};

// A horde's spirits are actors cloned in the step they fall due, all in one step when their
// times are 0: sizes and repetition counts in the thousands made that many clones per input and
// were most of this target's time. Each entry keeps at most 2 spirits, repeated at most twice
// (32 spirits a schedule); the schedule, spawning and their error paths are the same for more.
void BoundHorde(SPIRITHORDE* horde)
{
    constexpr int32_t kMostSpirits = 2;
    constexpr int32_t kMostRepetitions = 2;
    if (!horde)
        return;
    if (horde->GetRepetitions() > kMostRepetitions)
        horde->SetRepetitions(kMostRepetitions);
    for (int32_t i = 0; i < horde->EntryCount(); ++i)
        if (horde->GetHordeSize(i) > kMostSpirits)
            horde->SetHordeSize(i, kMostSpirits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    SCENE& scene = *world->scene;
    SAFEID made[kKindCount];
    for (int k = 0; k < kKindCount; ++k) {
        auto* a = dynamic_cast<ACTOR*>(scene.CreateActor(*kKinds[k].typeIndex));
        if (!a)
            continue;
        a->SetName(kKinds[k].name);
        if (auto* rail = dynamic_cast<RAIL*>(a)) {
            rail->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
            rail->SetPointPosition(0, 4.0f);
        }
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        a->SetActive(true);
        made[k] = a->id;
    }
    if (ACTOR* controller = scene.GetActor(made[7]))
        static_cast<SPAWNERBULLYING*>(controller)->SetSpawner(0, LITESTRING("range"));
    static float stamp = 0.0f;
    size_t at = 0;
    ROWRECORD record;
    for (int records = 0; records < 32 && NextRowRecord(data, size, at, record); ++records) {
        const int kind = record.kind % kKindCount;
        const int rows = RowCount(kKinds[kind].rows);
        const ATTINFO& row = kKinds[kind].rows[record.row % rows];
        const int32_t index = record.index;
        if (CMDBASE* target = scene.GetActor(made[kind]))
            SetRowFromText(target, row, index, record.text);
        BoundHorde(dynamic_cast<SPIRITHORDE*>(scene.GetActor(made[kHordeKind])));
        // Every few records the horde schedules its entries anew and the room takes a step of its
        // own; the index picks which.
        if (auto* horde = dynamic_cast<SPIRITHORDE*>(scene.GetActor(made[kHordeKind])); horde && records % 4 == 3) {
            horde->Restart();
            horde->SetActive(false);
            horde->SetActive(true);
        }
        if (auto* room = dynamic_cast<ROOM*>(scene.GetActor(made[kRoomKind])); room && records % 3 == 2) {
            switch (uint32_t(index) % 6) {
            case 0: room->LockRoom(false); break;
            case 1: room->ActivateNextHorde(); break;
            case 2: room->UnlockRoom(false); break;
            case 3: room->RestartCheckPoint(); break;
            case 4: room->CloseDoors(); room->OpenDoors(); break;
            default: room->DeleteHordes(); break;
            }
        }
        // The players wander and one dies now and then, so every distance branch is taken.
        if (ACTOR* p = scene.GetActor(world->players[records & 1]))
            p->SetPos(VECTOR3(float(index % 13), 0.0f, float((index >> 8) % 7)));
        stamp += 1.0f;
        scene.Update(1.0f / 60.0f, stamp);
    }
    for (const SAFEID& id : made)
        if (ACTOR* a = scene.GetActor(id))
            scene.RemoveActor(a);
    scene.Update(1.0f / 60.0f, stamp += 1.0f);
    return 0;
}

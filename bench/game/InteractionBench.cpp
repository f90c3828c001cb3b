// The interaction step of 1,000 destructibles with cylinder areas on a 32 x 32 grid 4 apart, and
// four human players standing among them (each inside one area, so each focuses one). Every
// destructible steps its interactions once per frame: the block timer, its user or the offers to
// the four players, the hint's place. "ms_per_frame" is one frame of all 1,000; the budget is
// 0.5 ms of the 16.7 ms frame.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "game/play/Game.h"
#include "game/templates/GameTemplateKeys.h"
#include "game/common/GameTemplates.h"
#include "game/play/ResourcesXA.h"
#include "game/play/Verure.h"
#include "game/characters/Fighter.h"
#include "game/characters/FighterMaster.h"
#include "game/destructibles/Destructible.h"

#include "GameBenchWorld.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using namespace vossik;

namespace {

// Builds a playable world in code and times the interaction step of its destructibles. The
// constructor of FIELD works in dependent stages: resource kinds first, then the masters their
// managers create, then the actors that name those masters as templates. One untimed frame settles
// the focus before the timed frames start. The number of destructibles that have a user is
// reported beside the time, to show that the players really took part.
constexpr int kSide = 32;
// Not a full square: 1000 on 32 columns makes 31 whole rows, which hold 992, and a last row of 8.
constexpr int kDestructibles = 1000;
constexpr float kSpacing = 4.0f;

// Holds the world and plain pointers into it. The members are constructed before the constructor's
// body runs, so the scene, kernel and game exist when the world is started.
struct FIELD {
    FIELD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        vossik_bench::StartGameWorld(scene, registry, kernel);
        // Looks each name up in kGameKinds and creates the kind with the factory for that name. A
        // name that matches no entry is passed over without a message, and the FindManager calls
        // below rely on all four being there.
        for (const char* kind : {"GAMECONFIG", "FIGHTER", "DESTRUCTIBLE", "INTERACTION"})
            for (const RESOURCEKIND& k : kGameKinds)
                if (std::strcmp(k.typeName, kind) == 0)
                    registry->CreateKind(k, GameTemplateKindFactory(kind));
        registry->FindManager("GAMECONFIG")->CreateAndAddMaster("default");
        dynamic_cast<FIGHTERMASTER*>(registry->FindManager("FIGHTER")->CreateAndAddMaster("hero"))->SetLife(100.0f);
        auto* use = dynamic_cast<INTERACTIONMASTER*>(registry->FindManager("INTERACTION")->CreateAndAddMaster("use"));
        use->SetUseText(LITESTRING("use"));
        use->SetInteractionOptions(0x04);
        auto* crate = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster("crate"));
        crate->SetLife(10.0f);
        crate->SetActionType(ACTIONTYPE_CYLINDER);
        crate->SetActionScale(VECTOR3(1.5f, 1.5f, 1.5f));
        // Refers by name to the interaction master created above, in slot 0.
        crate->SetInteraction(0, LITESTRING("use"));
        game.playing = true;
        for (int i = 0; i < kDestructibles; ++i) {
            auto* d = dynamic_cast<DESTRUCTIBLE*>(scene.CreateActor(DESTRUCTIBLE::s_actorTypeIndex));
            d->SetName(("crate" + std::to_string(i)).c_str());
            d->OnCreate();
            d->SetDestructibleTemplate(LITESTRING("crate"));
            // The remainder is the column and the quotient the row: crate 33 is in column 1, row
            // 1, and stands at (4, 0, 4).
            d->SetPos(VECTOR3(float(i % kSide) * kSpacing, 0.0f, float(i / kSide) * kSpacing));
            destructibles.push_back(d);
        }
        for (int32_t slot = 0; slot < kPlayers; ++slot) {
            auto* f = dynamic_cast<FIGHTER*>(scene.CreateActor(FIGHTER::RegisteredTypeIndex()));
            f->SetName(("hero" + std::to_string(slot)).c_str());
            f->OnCreate();
            f->SetFighterTemplate(LITESTRING("hero"));
            f->SetAIControlled(false);
            // Half a unit beside a crate's centre. Slot 0 stands at (12.5, 0, 20) by the crate in
            // column 3, row 5, which is number 163; slot 3 stands at (96.5, 0, 92) by number 760.
            // The last index must stay below kDestructibles, or a player would have no crate
            // beside it.
            f->SetPos(VECTOR3(kSpacing * float(3 + 7 * slot) + 0.5f, 0.0f, kSpacing * float(5 + 6 * slot)));
            // The link goes both ways: the fighter knows its slot, and the game's slot holds the
            // fighter's id, not a pointer.
            f->playerSlot = slot;
            game.playerSlots[slot] = f->id;
        }
    }
    // Passes the same dt to all destructibles, in the order they were created.
    void Frame(float dt)
    {
        for (DESTRUCTIBLE* d : destructibles)
            d->StepInteraction(dt);
    }

    SCENE scene;
    std::unique_ptr<RESOURCES> registry;
    KERNEL kernel;
    VERURE game;
    std::vector<DESTRUCTIBLE*> destructibles; // owned by the scene
};

void BM_InteractionStep(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count. The
    // static pointer lets those calls share one field, which lives until the program ends.
    static FIELD* field = new FIELD();
    field->Frame(0.016f); // the players take their focus
    double seconds = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        // A separate clock around the frame feeds ms_per_frame; its two readings are also part of
        // the loop time the library reports.
        const auto start = std::chrono::steady_clock::now();
        field->Frame(0.016f);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    // The mean over the timed frames: 0.4 s over 1000 frames gives 0.4. With no frames it reports
    // 0 instead of dividing by zero.
    state.counters["ms_per_frame"] = frames ? seconds * 1000.0 / double(frames) : 0.0;
    // Counted after the loop, outside the timing. Four players with one focus each give 4.
    int32_t focused = 0;
    for (DESTRUCTIBLE* d : field->destructibles)
        focused += d->interactionUser.IsSet() ? 1 : 0;
    state.counters["focused"] = focused;
}
BENCHMARK(BM_InteractionStep)->Unit(benchmark::kMicrosecond);

} // namespace

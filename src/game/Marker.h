#pragma once
// A destination designers place for characters, as far as the behaviour-tree leaves use it: it
// joins the game's list of active markers when activated (at the tail) and leaves it when
// deactivated; its template's MarkerGroup says which leaves may pick it.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "ai/AIGame.h"
#include "game/actors/Destructible.h"
#include "game/GameClassType.h"

#include <cstdint>

namespace vossik {

struct MARKERMASTER {
    int32_t markerGroup = 1; // bit mask
};

class MARKER : public ACTOR, public NETACTOR, public IAIMARKER {
public:
    MARKER();
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    // Leaves the game's list.
    ~MARKER() override;
    void SetActive(bool on) override;
    const char* GetNetName() override { return "MARKER"; }

    VECTOR3 GetPosition() const override { return position; }
    bool IsAlive() const override { return alive; }
    SAFEID GetNetId() const override { return netId; }
    int32_t GetMarkerGroup() const override { return master ? master->markerGroup : 0; }

    const MARKERMASTER* master = nullptr; // borrowed; must outlive the marker
    bool alive = true;
};

} // namespace vossik

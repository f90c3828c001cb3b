#pragma once
#include "animation/RagdollFighter.h"
#include "game/Shooter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vossik {

// The camera keys of a fighter's template, with their defaults.
struct FIGHTERLOOKKEYS {
    VECTOR3 lookPosition{2.0f, 1.5f, 0.0f};
    VECTOR2 lookHeadingRange{30.0f, 80.0f};
    VECTOR2 lookDistanceRange{2.0f, 10.0f};
    VECTOR2 cameraDistanceLimits{2.0f, 10.0f};
    float lookOverHeight = 2.0f;
};

// The game's fighter as far as ragdolls reach it: its registered type index, the ragdoll it
// became or holds, the grab tag of its template and its model. Until the fighter's own physics
// and action states arrive, it records the calls it receives.
class FIGHTER : public SHOOTER, public RAGDOLLFIGHTER {
public:
    // The index fighters answer GetActorTypeIndex with; ragdolls take it as the fighters' index.
    static void SetRegisteredTypeIndex(int32_t index);
    static int32_t RegisteredTypeIndex() { return s_typeIndex; }

    FIGHTER();
    VSK_GAME_RUNNER_TYPE(s_runner, SHOOTER)
    static RUNNERCLASS s_runner;

    int32_t GetActorTypeIndex() const override { return s_typeIndex; }
    void ReleasePhysics() override
    {
        ++physicsReleases;
        SHOOTER::ReleasePhysics();
    }
    void SetRagdoll(MCRAGDOLL* controller) override { ragdoll = controller; }
    const char* GetRagdollGrabBone() const override { return ragdollGrabBone.c_str(); }
    BONEDMODELBONES* GetFighterModel() const override { return model; }
    void SetFighterActionState(int state, int flag) override { actionStates.emplace_back(state, flag); }

    MCRAGDOLL* ragdoll = nullptr;
    // The template's camera keys; read only while it has a template.
    bool hasLookKeys = false;
    FIGHTERLOOKKEYS lookKeys;
    BONEDMODELBONES* model = nullptr;
    std::string ragdollGrabBone;
    int32_t physicsReleases = 0;
    int32_t colorIndex = 0; // 0 white, 1 red, 2 blue, 3 yellow: the player's HUD base
    // (state, flag) of every SetFighterActionState, oldest first.
    std::vector<std::pair<int, int>> actionStates;

private:
    static int32_t s_typeIndex;
};

} // namespace vossik

#pragma once
// An actor whose resource slots hold lights: it keeps its bounding box equal to the lights'
// combined reach (and its activation box with it) and can force their light mask. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "math/BoundsBox.h"

#include <cstdint>

namespace vossik {

class AALIGHT : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    AALIGHT();
    bool CopyFrom(CMDBASE* source) override;
    // The activation box starts as the bounding box.
    void OnCreate() override;
    // Lights' masks forced and their boxes joined after the actor's step.
    void OnStep() override;

    virtual void SetLightMaskOverride(int32_t v) { lightMaskOverride = v; }
    int32_t GetLightMaskOverride() const { return lightMaskOverride; }
    // The actor's box becomes the union of its lights' volumes, each light taking the mask override
    // when one is set; true only when the box changed (false without a light in the slots). The
    // activation box follows it.
    bool UpdateFromLights();

    int32_t lightMaskOverride = 0;
    BOUNDSBOX activationBox; // the box the occlusion activation uses
};

} // namespace vossik

#pragma once
// Where the depth-of-field pass keeps the picture sharp: the game object's current blur target
// puts the focus planes FocusRadius either side of its distance from the camera and the fully
// blurred ones UnFocusRadius either side. Radii are stored as given, even when FocusRadius
// exceeds UnFocusRadius. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "game/common/GameClassType.h"
#include "math/Vector.h"

namespace vossik {

class BLURTARGET : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];

    BLURTARGET();
    bool CopyFrom(CMDBASE* source) override;
    // A unit box of its own: the target has no resource to measure.
    void OnCreate() override;

    virtual void SetFocusRadius(float v) { focusRadius = v; }
    virtual void SetUnFocusRadius(float v) { unFocusRadius = v; }
    float GetFocusRadius() const { return focusRadius; }
    float GetUnFocusRadius() const { return unFocusRadius; }

    // The four depths of the blur for a camera at the target's distance: near unfocus (unfocused
    // before), plane start and plane end (sharp between), far unfocus (unfocused after).
    VECTOR4 FocusValues(float distance) const;

    float focusRadius = 10.0f;
    float unFocusRadius = 30.0f;
};

} // namespace vossik

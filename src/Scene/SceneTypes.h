#pragma once
#include "Scene/Actor.h"
#include "Scene/Trigger.h"
#include "Scene/Camera.h"
#include "Scene/Spawner.h"
#include "Scene/SpawnerArea.h"
#include "Scene/SpawnerGroup.h"
#include "Scene/SpawnerPattern.h"
#include "Scene/GraphActor.h"
#include "math/Matrix4.h"
#include "math/ViewVolume.h"

#include <vector>

namespace vossik {

// A named set of actors: members join and leave through their ActorGroupName. The hooks run
// around each change of Members. Moving the group moves its members by the same offset (once the
// group is created: not while its entity loads); opacity scales theirs by the ratio and z-sort
// shifts theirs by the difference. Turning or scaling the group leaves them alone.
class ACTORGROUP : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::ACTORGROUP)
    VSK_ACTOR_TYPE(ACTOR)
    virtual void OnAddingMember(ACTOR* member) {}
    virtual void OnMemberAdded(ACTOR* member) {}
    virtual void OnRemovingMember(ACTOR* member) {}
    virtual void OnMemberRemoved(ACTOR* member) {}

    bool CopyFrom(CMDBASE* source) override;
    void SetPos(const VECTOR3& p) override;
    // From an opacity of 0 the ratio has no value: each member then takes the new opacity.
    void SetOpacity(float v) override;
    void SetZSort(int32_t v) override;

    std::vector<SAFEID> Members; // in joining order; a member leaves before it is deleted

    // Whether the member list agrees with the members: each listed once, alive in the scene and
    // naming this group. Asserted after each join and leave. A fault is reported; *why names it.
    bool Validate(const char** why = nullptr) const;

private:
    template <class F> void ForEachMember(F&& apply);
};

} // namespace vossik

// A named set of actors: members join and leave through their ActorGroupName. The hooks run around
// each change of Members.
#include "Scene/SceneTypes.h"

#include "Scene/Scene.h"

namespace vossik {

template <class F> void ACTORGROUP::ForEachMember(F&& apply)
{
    if (!scene)
        return;
    // A member's setter may change the list (a script leaving the group): walk a copy.
    const std::vector<SAFEID> members = Members;
    for (const SAFEID& memberId : members)
        if (ACTOR* member = scene->GetActor(memberId); member && member != this)
            apply(member);
}

bool ACTORGROUP::CopyFrom(CMDBASE* source)
{
    return dynamic_cast<ACTORGROUP*>(source) && ACTOR::CopyFrom(source);
}

void ACTORGROUP::SetPos(const VECTOR3& p)
{
    const VECTOR3 old = position;
    ACTOR::SetPos(p);
    if (!(flags & kCmdBaseCreated))
        return;
    const VECTOR3 offset = position - old;
    ForEachMember([&](ACTOR* member) { member->SetPos(member->position + offset); });
}

void ACTORGROUP::SetOpacity(float v)
{
    const float old = opacity;
    ACTOR::SetOpacity(v);
    ForEachMember([&](ACTOR* member) { member->SetOpacity(old != 0.0f ? member->opacity * v / old : v); });
}

void ACTORGROUP::SetZSort(int32_t v)
{
    const int32_t old = zSort;
    ACTOR::SetZSort(v);
    // In 64 bits: no overflow from extreme settings.
    ForEachMember([&](ACTOR* member) { member->SetZSort(int32_t(int64_t(member->zSort) + int64_t(v) - old)); });
}

} // namespace vossik

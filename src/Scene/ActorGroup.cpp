// A named set of actors: members join and leave through their ActorGroupName. The hooks run around
// each change of Members.
#include "Scene/SceneTypes.h"

#include "Scene/Scene.h"
#include "core/base/ErrorLog.h"

#include <algorithm>

namespace vossik {

// Moves, fades and re-sorts a set of actors as one. Each setter saves the group's old value, lets
// ACTOR apply the new one, then passes the change on through ForEachMember. Members are held as
// ids and looked up on every walk, so one that no longer resolves is skipped. Validate checks the
// list without changing it.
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
    // The cast comes first, so a source that is not a group is refused before ACTOR::CopyFrom
    // runs.
    return dynamic_cast<ACTORGROUP*>(source) && ACTOR::CopyFrom(source);
}

void ACTORGROUP::SetPos(const VECTOR3& p)
{
    const VECTOR3 old = position;
    ACTOR::SetPos(p);
    // Until the group is created, only its own position is set and members stay where they are.
    if (!(flags & kCmdBaseCreated))
        return;
    const VECTOR3 offset = position - old;
    ForEachMember([&](ACTOR* member) { member->SetPos(member->position + offset); });
}

void ACTORGROUP::SetOpacity(float v)
{
    const float old = opacity;
    ACTOR::SetOpacity(v);
    // Keeps members' relative opacity: a group going from 0.5 to 0.25 takes a member at 0.8 to
    // 0.4. From zero there is no ratio, so members take v itself.
    ForEachMember([&](ACTOR* member) { member->SetOpacity(old != 0.0f ? member->opacity * v / old : v); });
}

void ACTORGROUP::SetZSort(int32_t v)
{
    const int32_t old = zSort;
    ACTOR::SetZSort(v);
    // In 64 bits: no overflow from extreme settings.
    ForEachMember([&](ACTOR* member) { member->SetZSort(int32_t(int64_t(member->zSort) + int64_t(v) - old)); });
}

bool ACTORGROUP::Validate(const char** why) const
{
    const char* fault = nullptr;
    // Sorting a copy puts equal indexes side by side and leaves the order of Members alone.
    std::vector<SAFEID> sorted = Members;
    std::sort(sorted.begin(), sorted.end(), [](const SAFEID& a, const SAFEID& b) { return a.index < b.index; });
    for (size_t i = 1; i < sorted.size() && !fault; ++i)
        if (sorted[i].index == sorted[i - 1].index)
            fault = "an actor is listed twice";
    for (const SAFEID& memberId : Members) {
        if (fault)
            break;
        const ACTOR* member = scene ? scene->GetActor(memberId) : nullptr;
        if (!member)
            fault = "a member is gone without leaving";
        else if (member == this)
            fault = "the group is its own member";
        else if (member->actorGroup != id)
            fault = "a member names another group";
    }
    if (fault)
        ERRORLOG::LogError("ACTORGROUP::Validate> %s: %s", GetName() ? GetName() : "", fault);
    // A valid group sets the caller's pointer to null.
    if (why)
        *why = fault;
    return !fault;
}

} // namespace vossik

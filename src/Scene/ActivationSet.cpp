#include "Scene/ActivationSet.h"

#include "Scene/Scene.h"

namespace vossik {

void ACTIVATIONSET::AddMember(const SAFEID& id)
{
    if (id.index < 0 || id.index > kSafeIdMaxIndex)
        return; // no table hands out such a position
    const size_t position = size_t(id.index);
    if (position >= m_place.size())
        m_place.resize(position + 1, -1);
    int32_t& place = m_place[position];
    if (place >= 0) {
        m_members[size_t(place)] = id; // a member left behind by an actor gone from the position
        return;
    }
    place = int32_t(m_members.size());
    m_members.push_back(id);
}

void ACTIVATIONSET::RemoveMember(const SAFEID& id)
{
    if (!IsMember(id))
        return;
    // The last member takes the removed one's place; the order of members means nothing.
    const int32_t place = m_place[size_t(id.index)];
    const SAFEID last = m_members.back();
    m_members[size_t(place)] = last;
    m_place[size_t(last.index)] = place;
    m_members.pop_back();
    m_place[size_t(id.index)] = -1;
}

void ACTIVATIONSET::MarkDirty(const SAFEID& id)
{
    if (IsMember(id))
        ++m_dirtyCount;
}

bool ACTIVATIONSET::IsMember(const SAFEID& id) const
{
    if (id.index < 0 || size_t(id.index) >= m_place.size())
        return false;
    const int32_t place = m_place[size_t(id.index)];
    return place >= 0 && m_members[size_t(place)] == id;
}

void ACTIVATIONSET::MarkVolumes(uint8_t* actorFlags, int32_t capacity)
{
    for (const SAFEID& id : m_members)
        if (id.index >= 0 && id.index < capacity)
            actorFlags[id.index] |= SCENEFLAG_INVOLUME;
    m_dirtyCount = 0;
}

} // namespace vossik

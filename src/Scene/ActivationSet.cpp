#include "Scene/ActivationSet.h"

#include "Scene/Scene.h"

#include <algorithm>

namespace vossik {

void ACTIVATIONSET::AddMember(const SAFEID& id)
{
    if (!IsMember(id))
        m_members.push_back(id);
}

void ACTIVATIONSET::RemoveMember(const SAFEID& id)
{
    auto it = std::find(m_members.begin(), m_members.end(), id);
    if (it != m_members.end())
        m_members.erase(it);
}

void ACTIVATIONSET::MarkDirty(const SAFEID& id)
{
    if (IsMember(id))
        ++m_dirtyCount;
}

bool ACTIVATIONSET::IsMember(const SAFEID& id) const
{
    return std::find(m_members.begin(), m_members.end(), id) != m_members.end();
}

void ACTIVATIONSET::MarkVolumes(uint8_t* actorFlags, int32_t capacity)
{
    for (const SAFEID& id : m_members)
        if (id.index >= 0 && id.index < capacity)
            actorFlags[id.index] |= SCENEFLAG_INVOLUME;
    m_dirtyCount = 0;
}

} // namespace vossik

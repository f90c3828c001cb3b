/*
 * Keeps on/off bytes by name; a missing name reads as on, yet Set refuses it.
 */
#include "animation/AnimationCallbackSwitches.h"

namespace vossik {

bool ANIMATIONCALLBACKSWITCHES::Set(const std::string& name, bool active)
{
    auto it = m_switches.find(name);
    // Indexing with [] instead would insert the unknown name.
    if (it == m_switches.end())
        return false;
    it->second = active ? 1 : 0;
    return true;
}

bool ANIMATIONCALLBACKSWITCHES::IsActive(const std::string& name) const
{
    auto it = m_switches.find(name);
    return it == m_switches.end() || it->second != 0;
}

ANIMATIONCALLBACKSWITCHES& ANIMATIONCALLBACKSWITCHES::Instance()
{
    // Constructed on the first call, then shared by later ones.
    static ANIMATIONCALLBACKSWITCHES switches;
    return switches;
}

} // namespace vossik

#pragma once
// The actors an input leaves in a scene kept for the process, removed when it ends: the actors
// present before the input are noted, and every other one goes afterwards. Actors an input makes
// in passing (a shooter's slot weapons, say) would otherwise pile up, so each input would meet a
// different scene, and its allocations outlive it, which makes libFuzzer run it again and scan
// the whole heap for a leak.
#include "Scene/Actor.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <vector>

namespace scenefuzz {

class SCENESWEEP {
public:
    explicit SCENESWEEP(vossik::SCENE& scene) : m_scene(scene)
    {
        for (vossik::ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
            m_before.push_back(a->id);
    }
    // Removes every actor made since the constructor.
    void RemoveNewActors()
    {
        std::vector<vossik::SAFEID> made;
        for (vossik::ACTOR* a = m_scene.Actors().First(); a; a = m_scene.Actors().Next(a))
            if (std::find(m_before.begin(), m_before.end(), a->id) == m_before.end())
                made.push_back(a->id);
        // One removal may take others with it: each id is resolved again.
        for (const vossik::SAFEID& id : made)
            if (vossik::ACTOR* a = m_scene.GetActor(id))
                m_scene.RemoveActor(a);
    }

private:
    vossik::SCENE& m_scene;
    std::vector<vossik::SAFEID> m_before;
};

} // namespace scenefuzz

/*
 * Plays keyframed effects by name and keeps a record of each play. A play activates a copy of the
 * named template and remembers its owner, which is how StopKeyFx later finds the copy to release.
 * Pause, stop and restart resolve a handle to a copy and change its flags, which Step reads to
 * decide whether time advances.
 */
#include "fx/KeyFx.h"

#include "Resources/Resources.h"
#include "core/CmdMgr.h"

namespace vossik {

namespace {

template <class F>
void ForEachActiveKeyFx(F&& f)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("KEYFX") : nullptr;
    for (RESOURCE* copy = manager ? manager->firstActive : nullptr; copy; copy = copy->nextActive)
        if (auto* effect = dynamic_cast<KEYFXRESOURCE*>(copy))
            f(*effect);
}

} // namespace

void KEYFXRESOURCE::Step()
{
    // A held effect gets an advance of zero, so position stays where it was: 1.5 with a game step
    // of 0.02 becomes 1.52 running, 1.5 paused.
    advanced = paused || stopped ? 0.0f : CMDMGR::KernelClocks().gameStep;
    position += advanced;
}

void RestartAllKeyFx()
{
    ForEachActiveKeyFx([](KEYFXRESOURCE& effect) { effect.Restart(); });
}

// Flips only the pause flag, so a stopped effect stays stopped either way.
void TogglePauseAllKeyFx()
{
    ForEachActiveKeyFx([](KEYFXRESOURCE& effect) { effect.TogglePause(); });
}

} // namespace vossik

namespace vossik {

SAFEID KEYFXMANAGER::PlayKeyFx(const char* name, const SAFEID& owner, int32_t track)
{
    PLAY play;
    play.name = name ? name : "";
    play.owner = owner;
    play.track = track;
    RESOURCEMASTER* master = name && *name ? FindMaster(name) : nullptr;
    if (RESOURCE* copy = master ? master->AcquireCopy() : nullptr) {
        auto* effect = dynamic_cast<KEYFXRESOURCE*>(copy);
        if (effect)
            effect->playsOn = owner;
        if (effect && owner.type == SAFEID_ACTOR)
            effect->AttachToActor(owner);
        copy->SetActive(true);
        play.instance = copy->id;
    }
    // Recorded even when no copy was made; the instance id is then left at its default.
    m_plays.push_back(play);
    return play.instance;
}

KEYFXRESOURCE* KEYFXMANAGER::ResolveEffect(const SAFEID& effect)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return nullptr;
    if (effect.type == SAFEID_RESOURCE)
        return dynamic_cast<KEYFXRESOURCE*>(registry->GetResourceById(effect));
    if (effect.type == SAFEID_RESOURCEMASTER)
        if (RESOURCEMASTER* master = registry->GetMasterById(effect))
            return dynamic_cast<KEYFXRESOURCE*>(master->firstInUse);
    return nullptr;
}

bool KEYFXMANAGER::PauseEffect(const SAFEID& effect)
{
    // Pausing also clears the stopped flag. False means the handle named no effect.
    KEYFXRESOURCE* fx = ResolveEffect(effect);
    if (fx)
        fx->Pause();
    return fx != nullptr;
}

bool KEYFXMANAGER::StopEffect(const SAFEID& effect)
{
    KEYFXRESOURCE* fx = ResolveEffect(effect);
    if (fx)
        fx->Stop();
    return fx != nullptr;
}

bool KEYFXMANAGER::RestartEffect(const SAFEID& effect)
{
    KEYFXRESOURCE* fx = ResolveEffect(effect);
    if (fx)
        fx->Restart();
    return fx != nullptr;
}

void KEYFXMANAGER::StopKeyFx(const SAFEID& owner)
{
    // An unset owner would match copies whose playsOn is unset.
    if (!owner.IsSet())
        return;
    for (RESOURCEMASTER* master = firstMaster; master; master = master->nextMaster) {
        for (RESOURCE *copy = master->firstInUse, *next = nullptr; copy; copy = next) {
            // Read before the release, which may take the copy off this list.
            next = copy->nextCopy;
            auto* effect = dynamic_cast<KEYFXRESOURCE*>(copy);
            if (effect && effect->playsOn == owner) {
                effect->playsOn = SAFEID();
                effect->Release();
            }
        }
    }
    std::erase_if(m_plays, [&owner](const PLAY& play) { return play.owner == owner; });
}

} // namespace vossik

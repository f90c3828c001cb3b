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
    if (!paused)
        position += CMDMGR::KernelClocks().gameStep;
}

void RestartAllKeyFx()
{
    ForEachActiveKeyFx([](KEYFXRESOURCE& effect) { effect.Restart(); });
}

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
    m_plays.push_back(play);
    return play.instance;
}

void KEYFXMANAGER::StopKeyFx(const SAFEID& owner)
{
    if (!owner.IsSet())
        return;
    for (RESOURCEMASTER* master = firstMaster; master; master = master->nextMaster) {
        for (RESOURCE *copy = master->firstInUse, *next = nullptr; copy; copy = next) {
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

namespace vossik {

namespace {

KEYFXRESOURCE* PlayingEffect(const SAFEID& instance)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && instance.IsSet() ? dynamic_cast<KEYFXRESOURCE*>(registry->GetResourceById(instance)) : nullptr;
}

} // namespace

void KEYFXMANAGER::PauseKeyFx(const SAFEID& instance)
{
    if (KEYFXRESOURCE* effect = PlayingEffect(instance))
        effect->paused = true;
}

void KEYFXMANAGER::RestartKeyFx(const SAFEID& instance)
{
    if (KEYFXRESOURCE* effect = PlayingEffect(instance)) {
        effect->Restart();
        effect->paused = false;
    }
}

} // namespace vossik

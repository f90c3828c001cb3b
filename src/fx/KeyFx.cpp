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
        if (auto* effect = dynamic_cast<KEYFXRESOURCE*>(copy); effect && owner.type == SAFEID_ACTOR)
            effect->AttachToActor(owner);
        copy->SetActive(true);
        play.instance = copy->id;
    }
    m_plays.push_back(play);
    return play.instance;
}

} // namespace vossik

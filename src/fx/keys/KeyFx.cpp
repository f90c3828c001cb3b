// The keyframed-effect kind ("KYFX"): binds an owner's track and plays it, restarts and pauses
// every playing effect.
#include "fx/keys/KeyFx.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "gui/base/GuiControl.h"

namespace vossik {

namespace {

// The running keyframed-effect manager, or null.
KEYFXMANAGER* Manager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<KEYFXMANAGER*>(registry->FindManager("KEYFX")) : nullptr;
}

// Every active instance in use of every template of the manager.
template <class F>
void ForEachPlaying(KEYFXMANAGER& manager, F&& f)
{
    for (RESOURCEMASTER* m = manager.firstMaster; m; m = m->nextMaster)
        for (RESOURCE *copy = m->firstInUse, *next = nullptr; copy; copy = next) {
            // The next link is read before f runs, so the walk does not depend on what f does to
            // this copy's own link.
            next = copy->nextCopy;
            auto* fx = dynamic_cast<KEYFXRESOURCE*>(copy);
            if (fx && fx->Active())
                f(*fx);
        }
}

} // namespace

void RestartAllKeyFx()
{
    if (KEYFXMANAGER* manager = Manager())
        manager->RestartAll();
}

void TogglePauseAllKeyFx()
{
    if (KEYFXMANAGER* manager = Manager())
        manager->TogglePauseAll();
}

void KEYFXMANAGER::RestartAll()
{
    // Restart also clears paused and finished, so instances that were held or had run out play
    // again along with the running ones.
    ForEachPlaying(*this, [](KEYFXRESOURCE& fx) { fx.Restart(); });
}

void KEYFXMANAGER::TogglePauseAll()
{
    ForEachPlaying(*this, [](KEYFXRESOURCE& fx) {
        // Each instance flips its own flag, so a mix of paused and playing instances stays mixed.
        // Clearing finished first means a stopped instance that was not paused ends up paused
        // rather than playing, and a second toggle sets it going from where its clock stood.
        fx.finished = false;
        fx.paused = !fx.paused;
    });
}

// The keyframed template of a name, or null.
KEYFXMASTER* KEYFXMANAGER::GetMaster(const char* name)
{
    return dynamic_cast<KEYFXMASTER*>(RESOURCEMANAGER::GetMaster(name));
}

// The object a keyframed effect belongs to: a GUI group's template (or the group), a control's
// context (its holder's template when nested), an actor itself, or the actor owning an attachment.
CMDBASE* KEYFXMANAGER::FindContainer(CMDBASE* object, bool member)
{
    if (!object)
        return nullptr;
    if (auto* control = dynamic_cast<GUICONTROL*>(object)) {
        // Only a group asked for as itself ends here; the same group passed as a member goes on to
        // its context like any other control.
        if (!member && object->GetTypeId() == runner::GUIGROUP.id)
            return control->Template() ? static_cast<CMDBASE*>(control->Template()) : object;
        CMDBASE* context = object->GetMyContext();
        if (!context)
            return nullptr;
        auto* holder = dynamic_cast<GUICONTROL*>(context);
        if (holder && holder->Template() && control->Parent())
            return holder->Template();
        return context;
    }
    if (object->GetTypeId() == runner::ACTOR.id)
        return object;
    // The attachment's actor is looked up through the scene, so without a running scene it has no
    // container.
    if (auto* copy = dynamic_cast<ATTACHABLERESOURCE*>(object))
        return g_Scene && copy->ownerActor.IsSet() ? g_Scene->GetActorBySafeId(copy->ownerActor) : nullptr;
    return nullptr;
}

KEYFXMASTER* KEYFXMANAGER::GetKeyFxMaster(const SAFEID& owner, bool member)
{
    CMDBASE* object = GetObjectFromSafeId(owner);
    if (!object) {
        ERRORLOG::LogError("%s> could not find object", "KEYFXMANAGER::GetKeyFxMaster");
        return nullptr;
    }
    CMDBASE* container = FindContainer(object, member);
    if (!container) {
        ERRORLOG::LogError("%s> could not find container object from '%s'", "KEYFXMANAGER::GetKeyFxMaster",
                           object->GetName() ? object->GetName() : "");
        return nullptr;
    }
    const char* name = container->GetName() ? container->GetName() : "";
    if (auto* found = dynamic_cast<KEYFXMASTER*>(FindMaster(name))) {
        // A template found by name may have had its container cleared by StopKeyFx, or may have
        // been made for another object of that name. Storing the id again lets a later StopKeyFx
        // on this container release the copies.
        found->container = container->id;
        return found;
    }
    auto* made = static_cast<KEYFXMASTER*>(CreateMaster(name));
    AddMaster(made);
    made->container = container->id;
    return made;
}

SAFEID KEYFXMANAGER::PlayKeyFx(const char* trackName, bool member, const SAFEID& owner, int32_t n)
{
    if (n < 0 || n >= KEYFXMASTER::kMaxTracks) {
        ERRORLOG::LogError("Invalid track number %d", n);
        return SAFEID();
    }
    KEYFXMASTER* t = GetKeyFxMaster(owner, member);
    // An owner already bound to this track changes nothing, even when trackName differs. To give
    // it another track, StopKeyFx has to unbind it first.
    if (!t || t->trackObjects[n] == owner)
        return SAFEID();
    // The object is bound before the name is set because SetTracks recompiles an already parsed
    // list, and that compile reads trackObjects to give the track's add command its target.
    t->trackObjects[n] = owner;
    t->SetTracks(n, LITESTRING(trackName ? trackName : ""));
    // Only track 0 starts an instance. Tracks 1 to 7 are best bound before it: they are then in
    // the list when the commands at time 0 run. A track added to a running instance is compiled
    // in, but its start key at time 0 has already been passed.
    if (n != 0 || t->firstInUse)
        return SAFEID();
    RESOURCE* copy = t->AcquireCopy();
    if (!copy)
        return SAFEID();
    copy->SetActive(true);
    return copy->id;
}

bool KEYFXMANAGER::HasKeyFx(const char* trackName)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* tracks = registry ? registry->FindManager("KEYFXTRACK") : nullptr;
    return trackName && *trackName && tracks && tracks->FindMaster(trackName);
}

void KEYFXMANAGER::StopKeyFx(const SAFEID& owner)
{
    // Unbound tracks and released templates hold the null id, so a null owner would match them and
    // give back copies that belong to nobody in particular.
    if (!owner.IsSet())
        return;
    for (RESOURCEMASTER* m = firstMaster; m; m = m->nextMaster) {
        auto* t = dynamic_cast<KEYFXMASTER*>(m);
        if (!t)
            continue;
        // Only the binding goes. The track name stays and nothing is recompiled, so the same owner
        // can pass PlayKeyFx's test again and be bound anew.
        for (SAFEID& object : t->trackObjects)
            if (object == owner)
                object = SAFEID();
        if (t->container == owner) {
            t->container = SAFEID();
            t->ReleaseAllCopies();
        }
    }
}

KEYFXRESOURCE* KEYFXMANAGER::ResolveEffect(const SAFEID& effect)
{
    RESOURCES* registry = RESOURCES::Instance();
    if (!registry)
        return nullptr;
    if (effect.type == SAFEID_RESOURCE)
        return dynamic_cast<KEYFXRESOURCE*>(registry->GetCopyById(effect));
    // A template stands for its first copy in use; with none in use the cast of null gives null,
    // and the callers answer false.
    if (effect.type == SAFEID_RESOURCEMASTER)
        if (RESOURCEMASTER* master = registry->GetMasterById(effect))
            return dynamic_cast<KEYFXRESOURCE*>(master->firstInUse);
    return nullptr;
}

// Pause, stop and restart act on the resolved effect; false when none is found.
bool KEYFXMANAGER::PauseEffect(const SAFEID& effect)
{
    KEYFXRESOURCE* fx = ResolveEffect(effect);
    if (fx)
        fx->Pause();
    return fx != nullptr;
}

bool KEYFXMANAGER::StopEffect(const SAFEID& effect)
{
    KEYFXRESOURCE* fx = ResolveEffect(effect);
    // Stop only sets finished: the copy stays in use, with its clock and track states kept. While
    // it is in use, PlayKeyFx on its template starts no new instance.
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

} // namespace vossik

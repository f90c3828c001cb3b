// What a destructible offers the players: its interactions by template, the area a fighter must
// stand in, the offer that makes it a fighter's focus with a hint on the HUD, and the timed work
// a script starts, with its progress bar and its end scripts.
#include "core/interfaces/IResources.h"
#include "game/destructibles/Destructible.h"

#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Scene/Camera.h"
#include "collision/CollisionResult.h"
#include "collision/CollisionTests.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "game/common/AITemplates.h"
#include "ai/AIGame.h"
#include "game/common/GameTemplates.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/characters/Fighter.h"
#include "game/destructibles/DestructibleGui.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiProgressBar.h"
#include "math/OOBox3.h"
#include "math/Sphere.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

constexpr float kTestPointRaise = 1.0f; // the shooter's position raised to about its waist
constexpr float kBoxProbeRadius = 0.3f;
constexpr float kWorkBarHeight = 1.5f;
constexpr size_t kGroupNameLimit = 62;

// A name for the error log; never null.
const char* NameOf(const CMDBASE* object)
{
    const char* name = object ? object->GetName() : nullptr;
    return name ? name : "";
}

// The group over a world point: centred on its projection, full size, above the HUD.
void PlaceOver(GUICONTROL* group, const VECTOR3& world)
{
    if (CAMERA* camera = ViewCamera()) {
        const VECTOR2 at = camera->WorldToScreen(world);
        group->SetRelScreenPos(VECTOR2(at.x - 0.5f, at.y - 0.5f));
    }
    group->SetRelSize(VECTOR2(1.0f, 1.0f));
    group->SetRelZSort(DESTRUCTIBLE::kHintZSort);
    group->SetRelOrientation(0.0f);
}

// A resource manager by kind name; null before the registry has made it.
RESOURCEMANAGER* Manager(const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(name) : nullptr;
}

// A work task template by handle; null once it has gone.
WORKTASKMASTER* WorkTaskById(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? dynamic_cast<WORKTASKMASTER*>(registry->GetMasterById(id)) : nullptr;
}

} // namespace

// Entries -----------------------------------------------------------------------------------------

void DESTRUCTIBLE::SetInteraction(int32_t i, const LITESTRING& name)
{
    NAMEENTRY* e = m_interactions.Grow(i, "DESTRUCTIBLE::SetInteraction");
    if (!e)
        return;
    e->name.Assign(name.CStr());
    RESOURCEMANAGER* manager = name.Empty() ? nullptr : Manager("INTERACTION");
    // The template is looked up once, here; the first interaction also makes the area it is offered in.
    m_interactionTemplates[i] = manager ? dynamic_cast<INTERACTIONMASTER*>(manager->GetMaster(name.CStr())) : nullptr;
    if (!interactionArea && master)
        CreateInteractionArea();
}

INTERACTIONMASTER* DESTRUCTIBLE::GetInteractionTemplate(int32_t i) const
{
    if (i < 0 || uint32_t(i) >= m_interactions.Count())
        return nullptr;
    return m_interactionTemplates[i];
}

void DESTRUCTIBLE::CreateInteractionArea()
{
    if (!master)
        return;
    interactionArea = std::make_unique<INTERACTIONAREA>();
    interactionArea->shape = master->GetActionType();
    interactionArea->centre = master->GetActionPos();
    interactionArea->size = master->GetActionScale();
}

// The fighter using the actor now; null when none is.
FIGHTER* DESTRUCTIBLE::GetInteractionUser() const
{
    return g_Scene && interactionUser.IsSet() ? dynamic_cast<FIGHTER*>(g_Scene->GetActorBySafeId(interactionUser))
                                              : nullptr;
}

CMDBASE* DESTRUCTIBLE::InteractionUserObject() const { return GetInteractionUser(); }

// Offers ------------------------------------------------------------------------------------------

INTERACTIONMASTER* DESTRUCTIBLE::GetInteractionFor(SHOOTER* shooter)
{
    if (!enableInteraction || interactionBlockTimer > 0.0f || IsWorking())
        return nullptr;
    // The first interaction, in list order, that the shooter may use.
    for (int32_t i = 0; i < kInteractions; ++i)
        if (INTERACTIONMASTER* templ = GetInteractionTemplate(i); templ && CanUseInteraction(templ, this, shooter))
            return templ;
    return nullptr;
}

bool DESTRUCTIBLE::CanUseInteraction(INTERACTIONMASTER* templ, DESTRUCTIBLE* target, SHOOTER* shooter)
{
    if (!templ || !shooter || !target)
        return false;
    const auto* fighter = dynamic_cast<const FIGHTER*>(shooter);
    const int32_t shooterAbilities = fighter ? fighter->abilities : 0;
    if (templ->GetAvatarAbility() != 0 && (templ->GetAvatarAbility() & shooterAbilities) == 0)
        return false;
    // Each option bit adds a condition: which side of the target, its life, its kind, a vehicle's
    // seats.
    const int32_t options = templ->GetInteractionOptions();
    if (options == 0)
        return true;
    const VECTOR3 dir = (target->GetPos() - shooter->GetPos()).GetNormalized();
    const float facing = VECTOR3::Dot(target->GetForwardVector(), dir);
    if ((options & IO_FRONT) && facing > 0.0f)
        return false;
    if ((options & IO_BEHIND) && facing < 0.0f)
        return false;
    if ((options & IO_TARGETALIVE) && !target->IsAlive())
        return false;
    if ((options & IO_TARGETDEAD) && target->IsAlive())
        return false;
    if (options & IO_TARGETFIGHTER8) {
        const auto* targetFighter = dynamic_cast<const FIGHTER*>(target);
        if (!targetFighter || !(targetFighter->abilities & 8))
            return false;
    }
    return target->MeetsSeatOptions(options, shooter);
}

bool DESTRUCTIBLE::IsInInteractionArea(SHOOTER* shooter, float& measure) const
{
    measure = 0.0f;
    if (!interactionArea || !shooter)
        return false;
    return TestInteractionArea(LocalToWorld(interactionArea->centre), shooter->GetPos(), measure);
}

bool DESTRUCTIBLE::TestInteractionArea(const VECTOR3& c, const VECTOR3& position, float& measure) const
{
    measure = 0.0f;
    VECTOR3 p = position;
    p.y += kTestPointRaise;
    // The measure ranks competing offers: the squared horizontal distance in a cylinder, the probe's
    // depth in a box.
    switch (interactionArea->shape) {
    case ACTIONTYPE_CYLINDER: {
        const float dx = p.x - c.x;
        const float dz = p.z - c.z;
        measure = dx * dx + dz * dz;
        return measure < interactionArea->size.x * interactionArea->size.x;
    }
    case ACTIONTYPE_BOX: {
        SPHERE3 probe(p, kBoxProbeRadius);
        OOBOX3 box(c, interactionArea->size * 2.0f, rotation);
        COLLISIONRESULT result;
        if (!COLLISIONTESTS::CheckSphere3OOBox3(&probe, &box, &result))
            return false;
        measure = result.depth;
        return true;
    }
    default:
        return false;
    }
}

// Offers the interactions to the fighter, when it stands in the area and nothing nearer holds its focus.
bool DESTRUCTIBLE::OfferInteraction(FIGHTER* fighter)
{
    if (!fighter || fighter == this)
        return false;
    float d = 0.0f;
    if (!IsInInteractionArea(fighter, d))
        return false;
    // The fighter already focuses something nearer.
    if (d > fighter->focusDistanceSq)
        return false;
    INTERACTIONMASTER* primary = GetInteractionFor(fighter);
    INTERACTIONMASTER* secondary = GetExtraInteractionFor(fighter);
    if (!primary && !secondary)
        return false;
    // The offer wins: this becomes the fighter's focus and shows its hint.
    fighter->SetFocus(this, d);
    interactionUser = fighter->id;
    CloseInteractionHint();
    ShowInteractionHint(primary, secondary);
    return true;
}

void DESTRUCTIBLE::ReleaseInteractionUser()
{
    // Work under way stops with its user: the fighter stands up and the bar goes.
    if (IsWorking()) {
        if (FIGHTER* user = GetInteractionUser(); user && user->IsAlive())
            user->SetFighterActionState(FS_IDLE, false);
        workRemaining = 0.0f;
        workTotal = 0.0f;
        CloseWorkingGroup();
    }
    interactionUser = SAFEID();
    primaryInteraction = nullptr;
    secondaryInteraction = nullptr;
    CloseInteractionHint();
}

void DESTRUCTIBLE::ReleaseUserFocus()
{
    FIGHTER* user = GetInteractionUser();
    auto* focused = user && g_Scene ? dynamic_cast<DESTRUCTIBLE*>(g_Scene->GetActorBySafeId(user->focus)) : nullptr;
    if (focused)
        focused->ReleaseInteractionUser();
    // The user may have focused elsewhere; this one lets go all the same.
    if (focused != this)
        ReleaseInteractionUser();
    if (user) {
        user->focus = SAFEID();
        user->focusDistanceSq = kNoFocus;
    }
}

void DESTRUCTIBLE::StepInteraction(float dt)
{
    if (interactionBlockTimer > 0.0f)
        interactionBlockTimer -= dt;
    // 1. A user taken over by the AI lets go, unless it works.
    FIGHTER* user = GetInteractionUser();
    if (user && user->IsAIControlled() && !IsWorking()) {
        ReleaseUserFocus();
        user = nullptr;
    } else if (!user && interactionUser.IsSet()) {
        // The user left the scene.
        ReleaseInteractionUser();
    }
    // 2. Each human player in turn. Most stand outside most areas: the area is tested first,
    // with its centre placed once, before anything else is asked of the player.
    IGAMEPLAY* game = GamePlay();
    if (interactionArea && !user && game) {
        const VECTOR3 centre = LocalToWorld(interactionArea->centre);
        for (int32_t slot = 0; slot < kPlayers; ++slot) {
            ACTOR* player = game->GetPlayerShooter(slot);
            float measure = 0.0f;
            if (!player || !TestInteractionArea(centre, player->GetPos(), measure))
                continue;
            auto* fighter = dynamic_cast<FIGHTER*>(player);
            if (fighter && !fighter->IsAIControlled())
                OfferInteraction(fighter);
        }
        user = GetInteractionUser();
    }
    // 3. The hint follows the actor.
    if (user && !IsWorking())
        PlaceInteractionHint();
}

// Hint ------------------------------------------------------------------------------------------

std::u16string DESTRUCTIBLE::InteractionHintText(INTERACTIONMASTER* primary, INTERACTIONMASTER* secondary)
{
    const bool hasPrimary = primary && !primary->GetUseText().Empty();
    const bool hasSecondary = secondary && !secondary->GetUseText().Empty();
    auto text = [](INTERACTIONMASTER* templ, const char16_t* fallback) {
        const char16_t* s = UNISTRINGSMANAGER::GetUnistring(templ->GetUseText().CStr(), fallback);
        return std::u16string(s ? s : u"");
    };
    // Both offers on two lines; a text missing from the strings shows a placeholder, so the gap is seen.
    if (hasPrimary && hasSecondary)
        return text(primary, u"<UNKNOWN PRIMARY>") + u"\n" + text(secondary, u"<UNKNOWN SECONDARY>");
    if (hasPrimary)
        return text(primary, u"<UKNOWN X>");
    if (hasSecondary)
        return text(secondary, u"<UKNOWN S>");
    return u"<UNDEFINED TEXT>";
}

// Shows the hint over the actor for the offers at hand.
void DESTRUCTIBLE::ShowInteractionHint(INTERACTIONMASTER* primary, INTERACTIONMASTER* secondary)
{
    CloseInteractionHint();
    primaryInteraction = primary;
    secondaryInteraction = secondary;
    GUICONTROL* label = nullptr;
    if (!GetInteractiveItems(&label))
        return;
    if (auto* text = dynamic_cast<GUILABEL*>(label))
        text->SetLiteralText(InteractionHintText(primary, secondary).c_str());
    PlaceInteractionHint();
}

GUICONTROL* DESTRUCTIBLE::GetInteractiveItems(GUICONTROL** label)
{
    *label = nullptr;
    // The hint made before is reused while both its controls live; half of it gone, the rest is
    // closed and reported.
    if (hintGroup.IsSet() || hintLabel.IsSet()) {
        GUICONTROL* group = HudControl(hintGroup);
        GUICONTROL* text = HudControl(hintLabel);
        if (group && text) {
            *label = text;
            return group;
        }
        ERRORLOG::LogError("%s > One of the interactive hud elements is not valid", NameOf(this));
        if (group)
            group->CloseControl();
        hintGroup = SAFEID();
        hintLabel = SAFEID();
        return nullptr;
    }
    IGAMEFRONT* gui = GameFront();
    auto* group = dynamic_cast<GUIGROUP*>(gui ? gui->AddToHud("GGRP:hud/itemhelper", "", 0) : nullptr);
    if (!group) {
        ERRORLOG::LogError("%s> Could not create the iteractive helper group", "DESTRUCTIBLE::GetInteractiveItems");
        return nullptr;
    }
    GUICONTROL* text = group->FindControl("text");
    if (!text) {
        ERRORLOG::LogError("%s> Could not find the text label on the helper group",
                           "DESTRUCTIBLE::GetInteractiveItems");
        group->CloseControl();
        return nullptr;
    }
    group->SetEnabled(true);
    group->SetVisible(true);
    hintGroup = group->id;
    hintLabel = text->id;
    *label = text;
    return group;
}

// Keeps the hint over the actor's interaction point as it moves.
void DESTRUCTIBLE::PlaceInteractionHint()
{
    GUICONTROL* label = nullptr;
    GUICONTROL* group = GetInteractiveItems(&label);
    if (!group)
        return;
    PlaceOver(group, LocalToWorld(master ? master->GetInteractionRelPos() : VECTOR3()));
}

// Closes the hint and forgets its controls.
void DESTRUCTIBLE::CloseInteractionHint()
{
    if (GUICONTROL* group = HudControl(hintGroup))
        group->CloseControl();
    hintGroup = SAFEID();
    hintLabel = SAFEID();
}

// Work ------------------------------------------------------------------------------------------

bool DESTRUCTIBLE::StartWork(const char* name)
{
    RESOURCEMANAGER* manager = name && *name ? Manager("WORKTASK") : nullptr;
    auto* task = manager ? dynamic_cast<WORKTASKMASTER*>(manager->GetMaster(name)) : nullptr;
    if (!task) {
        ERRORLOG::LogError("%s> Work not found", "DESTRUCTIBLE::StartWork");
        return false;
    }
    FIGHTER* user = GetInteractionUser();
    if (!user) {
        ERRORLOG::LogError("%s> Can't start to work with out a player with focus!", "DESTRUCTIBLE::StartWork");
        return true;
    }
    // The user works (its own state), the offer's hint gives way to the work's progress bar.
    workTask = task->id;
    workRemaining = workTotal = task->GetTime();
    user->SetFighterActionState(FS_WORKING, false);
    CloseInteractionHint();
    CloseWorkingGroup();
    CreateWorkingGroup();
    return true;
}

void DESTRUCTIBLE::CreateWorkingGroup()
{
    WORKTASKMASTER* task = WorkTaskById(workTask);
    if (!task || task->GetGuiWorkGroup().Empty())
        return;
    // Longer names are cut to the reference's room.
    const std::string groupName(task->GetGuiWorkGroup().CStr(),
                                std::min(std::strlen(task->GetGuiWorkGroup().CStr()), kGroupNameLimit));
    const std::string reference = "GGRP:" + groupName;
    IGAMEFRONT* gui = GameFront();
    auto* group = dynamic_cast<GUIGROUP*>(gui ? gui->AddToHud(reference.c_str(), "", 0) : nullptr);
    if (!group) {
        ERRORLOG::LogError("%s> Could not create the iteractive helper group", "DESTRUCTIBLE::CreateWorkingGroup");
        return;
    }
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(group->FindControl("work"));
    if (!bar) {
        ERRORLOG::LogError("%s> Could not find the text label on the helper group",
                           "DESTRUCTIBLE::CreateWorkingGroup");
        group->CloseControl();
        return;
    }
    group->SetEnabled(true);
    group->SetVisible(true);
    workGroup = group->id;
    workBar = bar->id;
}

// Closes the work bar and forgets its controls.
void DESTRUCTIBLE::CloseWorkingGroup()
{
    if (GUICONTROL* group = HudControl(workGroup))
        group->CloseControl();
    workGroup = SAFEID();
    workBar = SAFEID();
}

void DESTRUCTIBLE::StepWork(float dt)
{
    // 1. The time runs.
    workRemaining -= dt;
    // 2. The bar over the actor.
    GUICONTROL* group = HudControl(workGroup);
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(HudControl(workBar));
    if (group && bar) {
        PlaceOver(group, LocalToWorld(VECTOR3(0.0f, kWorkBarHeight, 0.0f)));
        const float left = workTotal > 0.0f ? std::clamp(workRemaining / workTotal, 0.0f, 1.0f) : 0.0f;
        bar->SetValue(1.0f - left);
    }
    FIGHTER* user = GetInteractionUser();
    // 3. A dead (or vanished) user ends the work without its end scripts.
    if (!user || !user->IsAlive()) {
        CloseWorkingGroup();
        workRemaining = 0.0f; // so the release does not touch the user's state
        ReleaseUserFocus();
        workTask = SAFEID();
        workRemaining = -1.0f;
        return;
    }
    if (workRemaining > 0.0f)
        return;
    // 4. Done: the user idles, the end scripts run, the focus goes.
    CloseWorkingGroup();
    user->SetFighterActionState(FS_IDLE, false);
    if (WORKTASKMASTER* task = WorkTaskById(workTask)) {
        const LITESTRING& script = task->GetOnEndWork();
        IRESOURCEMANAGER* scripts = g_Resources ? g_Resources->FindManager("SCRIPTS") : nullptr;
        if (!script.Empty() && scripts && scripts->FindMaster(script.CStr()) && g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName(script.CStr(), id);
        RunActorScript(task->GetOnEndWorkScript());
    }
    ReleaseUserFocus();
    workTask = SAFEID();
}

// Commands --------------------------------------------------------------------------------------

void DESTRUCTIBLE::CmdBlockInteractions(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0.0f;
    args.GetFloatArg(1, seconds);
    interactionBlockTimer = seconds;
    result.SetBool(true);
}

void DESTRUCTIBLE::CmdStartWork(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetStringArg(1, name);
    result.SetBool(StartWork(name));
}

void DESTRUCTIBLE::OnCarriedContact(ACTOR* other, const VECTOR3& point)
{
    if (!other)
        return;
    char typeName[kActorTypeNameSize + 1];
    const char* type = g_ActorTypes.Name(other->GetActorTypeIndex(), typeName);
    if (!type)
        return;
    // Inside a hide volume the object fades with it.
    if (std::strcmp(type, "HIDE") == 0) {
        SetOpacity(other->GetOpacity());
        return;
    }
    // What a carried object touches becomes a contact of the fighter carrying it, who then stops
    // against it: a platform as a level wall on its nearest side, a destructible or door as something
    // to push, a fighter as a character.
    auto* fighter = scene ? dynamic_cast<FIGHTER*>(scene->GetActorBySafeId(carrier)) : nullptr;
    if (!fighter)
        return;
    COLLISIONCONTACT contact;
    contact.other = other->id;
    contact.point = point;
    contact.dynamic = other->HasDynamicPhysics();
    if (std::strcmp(type, "PLATFORM") == 0) {
        const VECTOR3 f = other->GetRotation().GetForward();
        const VECTOR3 r = other->GetRotation().GetRight();
        const VECTOR3 dir = (position - other->GetPos()).GetNormalized();
        const float alongF = VECTOR3::Dot(dir, f);
        const float alongR = VECTOR3::Dot(dir, r);
        if (std::fabs(alongR) > std::fabs(alongF))
            contact.normal = alongF > 0.0f ? f : f * -1.0f;
        else
            contact.normal = alongR > 0.0f ? r : r * -1.0f;
        contact.depth = 0.5f;
        fighter->levelContacts.push_back(contact);
        return;
    }
    const bool destructible = std::strcmp(type, "DESTRUCTIBLE") == 0 || std::strcmp(type, "DOOR") == 0;
    const bool shooter = std::strcmp(type, "FIGHTER") == 0;
    if (!destructible && !shooter)
        return;
    contact.normal = (position - other->GetPos()).GetNormalized();
    contact.depth = 1.0f;
    (destructible ? fighter->destructibleContacts : fighter->characterContacts).push_back(contact);
}

} // namespace vossik

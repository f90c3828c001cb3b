// The fighter's weapons: the weapon list (beam modes first, then the carried weapons of the shooter
// slots), the bullet table per carried template, firing and reloading, the beam's aim and the
// grenade with its previewed arc.
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "game/characters/Fighter.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "animation/AnimationMaster.h"
#include "animation/BonedModel.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/common/GamePlay.h"
#include "game/characters/FighterMaster.h"
#include "game/weapons/Ammo.h"
#include "game/weapons/AmmoMaster.h"
#include "game/weapons/FusionBeam.h"
#include "game/weapons/Weapon.h"
#include "game/weapons/WeaponMaster.h"
#include "math/Matrix4.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vossik {

namespace {

const char* NameOf(const CMDBASE* a) { return a && a->GetName() ? a->GetName() : ""; }

// A template of the manager kind by name; null for no name or none found.
RESOURCEMASTER* FindTemplate(const char* kind, const char* name)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager(kind) : nullptr;
    if (!manager || !name || !*name)
        return nullptr;
    return manager->FindMaster(name);
}

// A resource kept by handle; null once it has gone.
ATTACHABLERESOURCE* Attachable(const SAFEID& id)
{
    return id.IsSet() && g_Resources ? dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(id)) : nullptr;
}

void RunScriptIn(const SCRIPTVALUE& script, const SAFEID& context)
{
    // The template owns its scripts; running may store their compiled form.
    if (!script.IsEmpty() && g_CmdMgr)
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(script), context);
}

// An effect template name into an actor's resource slot; empty clears the slot.
void SetEffectSlot(ACTOR& actor, int32_t slot, const LITESTRING& name)
{
    if (name.Empty()) {
        actor.SetResources(slot, LITESTRING());
        return;
    }
    char text[300];
    std::snprintf(text, sizeof text, "FXFX:%s", name.CStr());
    actor.SetResources(slot, LITESTRING(text));
}

} // namespace

// Bullet entries -----------------------------------------------------------------------------------

BULLETENTRY BULLETENTRY::From(WEAPONMASTER* weaponTemplate)
{
    BULLETENTRY e;
    e.templ = weaponTemplate;
    if (!weaponTemplate)
        return e;
    const int32_t c = weaponTemplate->GetClipBulletCount();
    const int32_t m = weaponTemplate->GetMaximumBulletCount();
    // A negative count means no limit: without a clip size the whole reserve is one clip, and a weapon
    // that counts nothing holds one shot that never runs out.
    e.clipShown = weaponTemplate->GetClipDisplayHud();
    e.reserve = m;
    e.clip = c >= 0 ? c : (m >= 0 ? m : 1);
    e.reloadTime = weaponTemplate->GetClipReloadTime();
    return e;
}

// True when the template counts bullets at all (a clip or a reserve that is not endless).
bool BULLETENTRY::CountsBullets() const
{
    return templ && (templ->GetMaximumBulletCount() >= 0 || templ->GetClipBulletCount() >= 0);
}

float BULLETENTRY::Reload()
{
    if (!templ)
        return reloadTime;
    const int32_t c = templ->GetClipBulletCount();
    const int32_t m = templ->GetMaximumBulletCount();
    // Reloading tops the clip up from the reserve; an endless reserve (negative) refills it whole.
    if (m < 0 && c < 0) {
        clip = 1;
    } else if (c < 0) {
        clip = reserve;
        reserve = 0;
    } else if (m >= 0) {
        const int32_t n = std::min(reserve, c - clip);
        clip += n;
        if (reserve > 0)
            reserve -= n;
    } else {
        clip = c;
    }
    return reloadTime;
}

// Orders templates by handle, so the bullet table does not depend on where templates sit in memory.
bool BYTEMPLATEHANDLE::operator()(const WEAPONMASTER* a, const WEAPONMASTER* b) const
{
    const SAFEID x = a ? a->id : SAFEID();
    const SAFEID y = b ? b->id : SAFEID();
    if (x.type != y.type)
        return x.type < y.type;
    if (x.index != y.index)
        return x.index < y.index;
    return x.serial < y.serial;
}

BULLETENTRY* FIGHTER::MainBulletEntry()
{
    WEAPON* weapon = GetWeapon(0);
    WEAPONMASTER* templ = weapon ? weapon->GetWeaponMaster() : nullptr;
    auto it = templ ? bullets.find(templ) : bullets.end();
    return it == bullets.end() ? nullptr : &it->second;
}

// Picking up and changing weapons -------------------------------------------------------------------

bool FIGHTER::AddWeapon(WEAPONMASTER* weaponTemplate)
{
    if (!weaponTemplate)
        return false;
    const int32_t hand = weaponTemplate->GetPlayerHand();
    auto it = bullets.find(weaponTemplate);
    // A template the fighter already carries is taken again only when it may be carried several times;
    // only the main hand's weapons count bullets.
    if (it != bullets.end()) {
        if (!weaponTemplate->GetPlayerMultipleCount())
            return false;
        ++it->second.copies;
    } else if (hand == 0) {
        bullets[weaponTemplate] = BULLETENTRY::From(weaponTemplate);
    }
    WEAPON* held = GetWeapon(0);
    WEAPONMASTER* heldTemplate = held ? held->GetWeaponMaster() : nullptr;
    // The new weapon goes in hand unless the one held has a higher priority.
    if (!held || !heldTemplate || weaponTemplate->GetPriority() >= heldTemplate->GetPriority())
        ChangeWeapon(hand, weaponTemplate);
    RunFighterScript(weaponTemplate->GetOnPickup());
    return true;
}

void FIGHTER::ChangeWeapon(int32_t slot, WEAPONMASTER* weaponTemplate)
{
    if (!weaponTemplate)
        return;
    auto it = bullets.find(weaponTemplate);
    if (it == bullets.end() && slot == 0) {
        ERRORLOG::LogError("%s > Could not set find the weapon:%s", "FIGHTER::ChangeWeapon", NameOf(weaponTemplate));
        return;
    }
    // A weapon taken in hand comes loaded.
    if (weaponTemplate->GetClipDisplayHud() && slot == 0) {
        it->second.Reload();
        reloading = false;
        reloadTimer = reloadDuration = weaponTemplate->GetClipReloadTime();
    }
    CreateWeaponInSlot(slot, weaponTemplate, weaponTemplate->GetPlayerPos(), weaponTemplate->GetPlayerAng(),
                       weaponTemplate->GetPlayerScale(), 1.0f, 10, weaponTemplate->GetPlayerResIdx(),
                       weaponTemplate->GetPlayerBone().CStr());
    if (slot >= 0 && slot < kShooterWeapons)
        weaponTemplates[slot] = weaponTemplate;
    if (!weaponTemplate->GetUseAnimations())
        return;
    const LITESTRING& animations = weaponTemplate->GetAnimationsTemplate();
    if (animations.Empty())
        return;
    // While carrying something the fighter keeps the carrying animations; the weapon's set waits.
    if (carrying) {
        RESOURCES* registry = RESOURCES::Instance();
        if (auto* set = dynamic_cast<ANIMATIONMASTER*>(registry ? registry->FindMasterByName(animations.CStr()) : nullptr))
            altAnimationMaster = set;
    } else {
        SetAnimationsTemplate(animations);
    }
}

void FIGHTER::DetachWeapon(int32_t slot)
{
    if (slot < 0 || slot >= kShooterWeapons)
        return;
    if (WEAPON* weapon = GetWeapon(slot))
        if (WEAPONMASTER* templ = weapon->GetWeaponMaster())
            bullets.erase(templ);
    // Losing the main weapon puts the first one left in hand.
    if (bullets.empty() || slot != 0) {
        SHOOTER::DetachWeapon(slot);
        return;
    }
    ChangeWeapon(0, bullets.begin()->first);
}

// Weapon selection ----------------------------------------------------------------------------------

void FIGHTER::ClearWeaponFiringEffects()
{
    if (currentWeapon < beamModeCount || currentWeapon < 0)
        return;
    if (WEAPON* weapon = GetWeapon(currentWeapon - beamModeCount))
        weapon->ClearFiringFx();
}

// The effects of the weapon in hand: a beam mode (the first beamModeCount indices) puts its select
// and idle effects on the fighter; a carried weapon shows its selection effects, and its firing
// ones while the fighter aims.
void FIGHTER::ApplyCurrentWeaponEffects()
{
    if (currentWeapon < 0)
        return;
    if (currentWeapon < beamModeCount) {
        auto* beam = dynamic_cast<FUSIONBEAMMASTER*>(beamModes[currentWeapon]);
        if (!beam)
            return;
        SetEffectSlot(*this, kBeamFxSlotA, beam->GetSelectFX());
        SetEffectSlot(*this, kBeamFxSlotB, beam->GetIdleFX());
        return;
    }
    WEAPON* weapon = GetWeapon(currentWeapon - beamModeCount);
    if (!weapon)
        return;
    weapon->ApplySelectionFx();
    if (aimTimer > 0.0f)
        weapon->ApplyTemplateFx();
}

void FIGHTER::SelectWeapon(int32_t index)
{
    // A negative index (a bad message or script) selects nothing.
    if (vehicleMode || index == currentWeapon || index < 0)
        return;
    // The current weapon's effects go, its fire is cancelled.
    if (currentWeapon >= 0 && currentWeapon < beamModeCount) {
        SetResources(kBeamFxSlotA, LITESTRING());
        SetResources(kBeamFxSlotB, LITESTRING());
    } else if (WEAPON* weapon = GetWeapon(currentWeapon - beamModeCount)) {
        for (int32_t s = WEAPON::kSelectedFxSlot; s <= WEAPON::kFiringFxSlot; ++s)
            weapon->SetResources(s, LITESTRING());
        weapon->CancelFire();
    }
    currentWeapon = index;
    ApplyCurrentWeaponEffects();
    OnWeaponChange();
}

// The list wraps both ways: beam modes first, then the carried weapons.
void FIGHTER::NextWeapon()
{
    const int32_t count = beamModeCount + GetWeaponCount();
    if (count <= 0)
        return;
    SelectWeapon(currentWeapon + 1 >= count ? 0 : currentWeapon + 1);
}

// Selects the previous weapon, beams first, wrapping to the last.
void FIGHTER::PrevWeapon()
{
    const int32_t count = beamModeCount + GetWeaponCount();
    if (count <= 0)
        return;
    SelectWeapon(currentWeapon - 1 < 0 ? count - 1 : currentWeapon - 1);
}

void FIGHTER::OnWeaponChange()
{
    if (IGAMEPLAY* game = GamePlay())
        game->SetHudWeaponIndex(playerSlot, currentWeapon);
    SendWeaponChange(currentWeapon); // the owner's, in a session
}

// Firing and reloading --------------------------------------------------------------------------------

void FIGHTER::ConsumeBullet()
{
    BULLETENTRY* entry = MainBulletEntry();
    // An empty clip is refused before firing; this never runs below zero on its own.
    if (entry && entry->CountsBullets())
        --entry->clip;
}

bool FIGHTER::FireWeapon(int32_t slot, const VECTOR3& direction)
{
    if (currentState == FS_GRAB || currentState == FS_STARTINGGRAB)
        return false;
    WEAPON* weapon = GetWeapon(slot);
    if (!weapon) {
        ERRORLOG::LogError("Can't fire weapon %d for %s, no weapon in that slot", int(slot), NameOf(this));
        return false;
    }
    if (currentState == FS_RELOAD || reloading)
        return false;
    WEAPONMASTER* templ = weapon->GetWeaponMaster();
    auto it = templ ? bullets.find(templ) : bullets.end();
    // An empty clip reloads when bullets are left, which takes the shot's place; with none left the
    // weapon is silent.
    if (it != bullets.end() && it->second.CountsBullets() && it->second.clip < 1) {
        const int32_t c = templ->GetClipBulletCount();
        const int32_t m = templ->GetMaximumBulletCount();
        if ((m < 0 && c >= 0 && c < 1) || (m >= 0 && it->second.reserve < 1))
            return false; // out of bullets
        SetFighterActionState(FS_RELOAD, false);
        reloading = true;
        reloadTimer = reloadDuration = templ->GetClipReloadTime();
        return false;
    }
    // Firing while carrying throws the carried object instead.
    if (carrying) {
        DropCarried(true);
        return false;
    }
    if (!CanFireWeapon(slot))
        return false;
    // A locked target takes the shot; otherwise it goes along the direction.
    if (ACTOR* target = GetLockedTarget())
        weapon->FireToTarget(target->id);
    else
        weapon->Fire(direction, true);
    return true;
}

void FIGHTER::FinishReload()
{
    // The clip fills when the reload's time is up; the new timer is the template's reload time.
    if (reloadTimer > 0.0f)
        return;
    if (BULLETENTRY* entry = MainBulletEntry())
        reloadTimer = entry->Reload();
    reloading = false;
}

void FIGHTER::RunWeaponReloadScript()
{
    WEAPON* weapon = currentWeapon >= beamModeCount ? GetWeapon(currentWeapon - beamModeCount) : nullptr;
    if (WEAPONMASTER* templ = weapon ? weapon->GetWeaponMaster() : nullptr)
        RunScriptIn(templ->GetClipOnReload(), weapon->id);
}

void FIGHTER::FireMainWeaponAlong(const VECTOR3& direction)
{
    WEAPON* weapon = GetWeapon(0);
    if (weaponBlockTimes[0] > 0.0f || allWeaponsBlockTime > 0.0f || !weapon || !weapon->GetAimRecord() || reloading)
        return;
    weapon->AimAtPoint(this, position + direction * WEAPON::kAimDistance);
    weapon->Fire(VECTOR3(), true);
}

// The beam ------------------------------------------------------------------------------------------

void FIGHTER::ReleaseBeam() { ReleaseBeamResource(); }

// Gives the beam's resource back and forgets it.
void FIGHTER::ReleaseBeamResource()
{
    if (beamResource.IsSet() && g_Resources)
        if (auto* r = dynamic_cast<RESOURCE*>(g_Resources->GetResourceById(beamResource)))
            r->Release();
    beamResource = SAFEID();
}

void FIGHTER::AimBeam(float dt)
{
    if (currentWeapon < 0 || currentWeapon >= beamModeCount || !beamModes[currentWeapon])
        return;
    // 1. The beam instance, made again when the handle went stale.
    RESOURCE* instance = beamResource.IsSet() && g_Resources
                             ? dynamic_cast<RESOURCE*>(g_Resources->GetResourceById(beamResource))
                             : nullptr;
    if (!instance) {
        instance = beamModes[currentWeapon]->AcquireCopy();
        beamResource = instance ? instance->id : SAFEID();
        if (auto* placed = dynamic_cast<ATTACHABLERESOURCE*>(instance)) {
            auto* beam = dynamic_cast<FUSIONBEAMMASTER*>(beamModes[currentWeapon]);
            placed->SetOffsetPosition(beam ? beam->GetAttachOffset() : VECTOR3());
            placed->SetOffsetRotation(beam ? beam->GetAttachAng() : QUATERNION());
            placed->AttachToActor(id);
            BONEDMODELRESOURCE* model = FighterBonedModel();
            const char* bone = beam ? beam->GetAttachBone().CStr() : "";
            if (model && bone && *bone && std::unique_ptr<ATTACHABLETAG>(model->GetTag(bone)))
                placed->AttachToTag(bone, model);
        }
        if (instance && !instance->Active())
            instance->SetActive(true);
    }
    // 2. The goal: the last aim turned from the camera's frame into the world.
    float cameraHeading = 0.0f;
    if (auto* view = dynamic_cast<ACTOR*>(g_Scene ? g_Scene->GetActorBySafeId(camera) : nullptr)) {
        const VECTOR3 f = view->GetForwardVector();
        cameraHeading = std::atan2(f.x, f.z) * kDegreesPerRadian;
    }
    const float h = cameraHeading / kDegreesPerRadian;
    const VECTOR3& a = lastAimDirection;
    VECTOR3 goal(a.x * std::cos(h) + a.z * std::sin(h), 0.0f, a.z * std::cos(h) - a.x * std::sin(h));
    const float goalLength = goal.Length();
    VECTOR3 f = forward;
    if (goalLength > 0.0f && std::isfinite(goalLength)) {
        goal = goal * (1.0f / goalLength);
        // 3. The forward turns toward it by at most 720 degrees per second.
        const VECTOR3 up(0.0f, 1.0f, 0.0f);
        float c = std::clamp(VECTOR3::Dot(f, goal), -1.0f, 1.0f);
        if (c <= -1.0f + 1e-6f) {
            // Exactly opposite: turn toward the side first.
            goal = VECTOR3::Cross(goal, up).GetNormalized();
            c = std::clamp(VECTOR3::Dot(f, goal), -1.0f, 1.0f);
        }
        const float angle = std::acos(c) * kDegreesPerRadian;
        const float step = std::min(angle, kBeamTurnRate * std::max(dt, 0.0f));
        if (angle > 0.0f && step > 0.0f) {
            VECTOR3 axis = VECTOR3::Cross(f, goal);
            if (axis.LengthSquared() > 0.0f) {
                axis.Normalize();
                const float r = step / kDegreesPerRadian;
                f = f * std::cos(r) + VECTOR3::Cross(axis, f) * std::sin(r);
                f.Normalize();
            }
        }
    }
    forward = f;
    heading = std::atan2(f.x, f.z) * kDegreesPerRadian;
    // 4. The beam aims along it.
    if (auto* beam = dynamic_cast<FUSIONBEAMRESOURCE*>(instance))
        beam->SetAimDirection(forward);
}

// Grenades ----------------------------------------------------------------------------------------

void FIGHTER::GrenadeLaunch(VECTOR3& start, VECTOR3& direction) const
{
    // Thrown from the template's point, along the forward pitched up about the right axis.
    const float pitch = fighterMaster ? fighterMaster->GetGrenadeFiringPitch() : 0.0f;
    MATRIX4 turn;
    turn.RotationAxis(GetRightVector(), pitch);
    MATRIX4::TransformPoint(direction, GetForwardVector(), turn);
    start = LocalToWorld(fighterMaster ? fighterMaster->GetGrenadeFiringPos() : VECTOR3());
}

void FIGHTER::FireGrenade()
{
    if (!grenadeTemplate) {
        ERRORLOG::LogError("%s> Null greande template", "FIGHTER::FireGrenade");
        return;
    }
    AMMO* ammo = AMMO::SetAmmoMaster(grenadeTemplate, this);
    if (!ammo)
        return;
    VECTOR3 start, direction;
    GrenadeLaunch(start, direction);
    AMMO::Fire(start, ammo, nullptr, this, start + direction * 10.0f, 0.0f, 0.0f, nullptr);
}

void FIGHTER::UpdateGrenadePreview()
{
    if (!grenadeTemplate)
        return;
    VECTOR3 start, direction;
    GrenadeLaunch(start, direction);
    const float lifetime = grenadeTemplate->GetTimeLife();
    const VECTOR3 v = direction * grenadeTemplate->GetStartSpeed();
    const VECTOR3 g = grenadeTemplate->GetGravity();
    grenadeLanding = start;
    if (grenadeMarkers.size() < size_t(kGrenadeMarkers))
        grenadeMarkers.resize(kGrenadeMarkers);
    // A lifetime that is not a positive finite number draws nothing (and a huge one would never
    // end): the usual lifetimes give 15 points.
    if (!(lifetime > 0.0f) || !std::isfinite(lifetime))
        return;
    const float stepT = lifetime / 15.0f;
    RESOURCES* registry = static_cast<RESOURCES*>(g_Resources);
    const char* helper = fighterMaster ? fighterMaster->GetGrenadeHelper().CStr() : "";
    VECTOR3 previous = start;
    bool hit = false;
    size_t n = 0;
    // The arc sampled at fifteenths of the grenade's life; from the third point on each piece is
    // tested against the level, and the first hit is where it lands. The markers stand on the points.
    for (float t = 0.0f; t < lifetime && n < size_t(kGrenadeMarkers); t += stepT, ++n) {
        VECTOR3 p = start + v * t + g * (0.5f * t * t);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            break;
        if (n >= 2 && !hit) {
            IGAMEPLAY* game = GamePlay();
            VECTOR3 point, normal;
            if (game && game->SegmentHitsQuadTree(previous, p, point, normal)) {
                p = point;
                hit = true;
            }
            grenadeLanding = p;
        } else if (!hit) {
            grenadeLanding = p;
        }
        previous = p;
        ATTACHABLERESOURCE* marker = Attachable(grenadeMarkers[n]);
        if (!marker && registry && *helper) {
            marker = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName(helper));
            grenadeMarkers[n] = marker ? marker->id : SAFEID();
        }
        if (!marker)
            continue;
        marker->SetPosition(p);
        marker->SetRotation(QUATERNION());
        marker->SetScale(fighterMaster->GetGrenadeHelperScale());
        marker->SetZSort(100);
        if (!marker->Active())
            marker->SetActive(true);
    }
}

// Removes the grenade path's preview markers.
void FIGHTER::ClearGrenadePreview()
{
    for (SAFEID& marker : grenadeMarkers) {
        if (ATTACHABLERESOURCE* r = Attachable(marker))
            r->Release();
        marker = SAFEID();
    }
    grenadeAiming = false;
}

// Commands --------------------------------------------------------------------------------------------

void FIGHTER::CmdGiveWeapon(SRESULT& result, const CMDARGS& args)
{
    // An unknown name changes nothing and still answers true.
    if (auto* templ = dynamic_cast<WEAPONMASTER*>(FindTemplate("WEAPON", args.ArgText(1))))
        AddWeapon(templ);
    result.SetBool(true);
}

void FIGHTER::CmdDiscountBullet(SRESULT& result, const CMDARGS&)
{
    ConsumeBullet();
    result.SetBool(true);
}

void FIGHTER::CmdGetBulletPercentage(SRESULT& result, const CMDARGS&)
{
    float percentage = 0.0f;
    if (BULLETENTRY* entry = MainBulletEntry()) {
        const int32_t m = entry->templ ? entry->templ->GetMaximumBulletCount() : 0;
        if (m > 0)
            percentage = float(entry->clip) / float(m);
    }
    result.SetFloat(percentage);
}

} // namespace vossik

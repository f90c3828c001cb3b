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
#include "animation/AttackMaster.h"
#include "game/characters/FighterMaster.h"
#include "game/common/GameConfig.h"
#include "game/common/GameTemplates.h"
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

// Reported hits --------------------------------------------------------------------------------------

namespace {

// Between two shots of one ammo slot, at the least: a frame at 30 frames a second.
constexpr float kShortestShot = 1.0f / 30.0f;
// A melee hit lands this far from the fighter at most.
constexpr float kMeleeReach = 3.0f;
// What lies between the hit and the host's look at it: the batch's half second, in which both
// fighter and target move (a fighter runs about 5 m a second), and the copies' lag.
constexpr float kReachSlack = 5.0f;
// A projectile may strike two targets, or the same one twice on a bounce; batches of two report
// times may arrive together.
constexpr float kRateSlack = 2.0f;
// The budget saves up at most this long a stretch of its weapons' fire.
constexpr float kBurstSeconds = 2.0f;
// Each start of fire seen earns this much at once: the owner fired before its start reached the
// host, and a kill goes in a batch of its own at once.
constexpr float kFireLead = 1.0f;
// After a stop, its shots still hit while they fly, and what they hit reaches the host this much
// later at most: the batch's half second, the trip and the frames between, and a few resends
// of a lost report.
constexpr float kReportDelay = 3.5f;
// The line stops this short of the target, whose own shape may stand in the level's tree.
constexpr float kLineShort = 0.75f;

// The raw damage of one hit by a damage template: its five values added up.
float DamageOf(const LITESTRING& name)
{
    auto* damage = dynamic_cast<DAMAGEMASTER*>(FindTemplate("DAMAGE", name.CStr()));
    return damage ? damage->Factors().Sum() : 0.0f;
}

// An ammo template fired `count` at a time, every `interval` seconds, into the envelope: its flight
// for the reach, its hits (or its flow, per second of contact, from every shot alive at once) for
// the rate.
void AddAmmo(FIGHTER::HITENVELOPE& e, const LITESTRING& name, float interval, int32_t count)
{
    auto* ammo = dynamic_cast<AMMOMASTER*>(FindTemplate("AMMO", name.CStr()));
    if (!ammo)
        return;
    const float every = std::max(interval, kShortestShot);
    const float shots = float(std::max(count, 1));
    e.reach = std::max(e.reach, std::max(ammo->GetStartSpeed(), ammo->GetMaxSpeed()) * ammo->GetTimeLife());
    e.flight = std::max(e.flight, ammo->GetTimeLife());
    const float hit = DamageOf(ammo->GetDamageTemplate()) * shots;
    const float alive = std::max(1.0f, std::ceil(ammo->GetTimeLife() / every));
    e.rate = std::max(e.rate, ammo->GetDamageByHit() ? hit / every : hit * alive);
    e.friendlyFire = e.friendlyFire || ammo->GetFriendlyFire();
}

// A melee weapon's combo: each attack phase's damage over the phase's time.
void AddCombo(FIGHTER::HITENVELOPE& e, const LITESTRING& name)
{
    auto* combo = dynamic_cast<COMBOMASTER*>(FindTemplate("COMBO", name.CStr()));
    if (!combo)
        return;
    e.reach = std::max(e.reach, kMeleeReach);
    for (int32_t step = 0; step < int32_t(combo->StepCount()); ++step)
        for (int32_t input = COMBOMASTER::kQuick; input <= COMBOMASTER::kBlock; ++input) {
            const LITESTRING& attackName = combo->GetInput(step, COMBOMASTER::INPUT(input)).attack;
            auto* attack = dynamic_cast<ATTACKMASTER*>(FindTemplate("ATTACK", attackName.CStr()));
            if (!attack)
                continue;
            for (int32_t phase = 0; phase < int32_t(attack->PhaseCount()); ++phase)
                e.rate = std::max(e.rate, DamageOf(attack->GetDamageTemplate(phase)) /
                                              std::max(attack->GetTimeLimit(phase), kShortestShot));
        }
}

} // namespace

FIGHTER::HITENVELOPE FIGHTER::HitEnvelope() const
{
    HITENVELOPE e;
    // 1. The carried weapons: their range, their ammo slots and their melee combos.
    for (int32_t slot = 0; slot < GetWeaponCount(); ++slot) {
        const WEAPON* weapon = GetWeapon(slot);
        const WEAPONMASTER* w = weapon ? weapon->GetWeaponMaster() : nullptr;
        if (!w)
            continue;
        e.reach = std::max(e.reach, w->GetMaxRange());
        for (int32_t i = 0; i < int32_t(w->AmmoSlotCount()); ++i)
            AddAmmo(e, w->GetAmmoTemplate(i), w->GetAmmoFireReload(i), w->GetAmmoCount(i));
        AddCombo(e, w->GetStartCombo());
    }
    // 2. The beam modes: the beam's range, its snare flowing while it holds, its impacts.
    for (const RESOURCEMASTER* mode : beamModes)
        if (const auto* beam = dynamic_cast<const FUSIONBEAMMASTER*>(mode)) {
            e.reach = std::max(e.reach, beam->GetMaxRange());
            AddAmmo(e, beam->GetSnareAmmo(), 1.0f, 1);
            AddAmmo(e, beam->GetImpactAmmo(), kShortestShot, 1);
        }
    // 3. The grenade, one per firing time.
    if (fighterMaster)
        AddAmmo(e, fighterMaster->GetGrenade(), std::max(fighterMaster->GetGrenadeFiringTimer(), 0.5f), 1);
    // 4. What raises its projectiles' power: power-ups, the AI's factor, the special modes.
    float power = std::max(1.0f, damageMultiplier);
    if (GAMECONFIGMASTER* config = GetGameConfig())
        power *= std::max(1.0f, config->GetAiDamageFactor());
    if (IGAMEPLAY* game = GamePlay(); game && game->IsLoneHeroOrSurvivor())
        power *= 2.0f;
    e.rate *= power * kRateSlack;
    e.reach += kReachSlack;
    return e;
}

DESTRUCTIBLE::REFUSAL FIGHTER::ChargeReportedHit(const DESTRUCTIBLE& target, float amount)
{
    const HITENVELOPE e = HitEnvelope();
    // 1. Its projectiles pass through team mates (AMMO::HitActor) unless one hurts friends.
    if (const auto* mate = dynamic_cast<const IWEAPONOWNER*>(&target);
        mate && mate->OwnerTeam() == OwnerTeam() && !e.friendlyFire)
        return REFUSE_OWN_TEAM;
    // 2. Within reach of where the host shows it.
    const VECTOR3 aim = target.GetPos() + VECTOR3(0.0f, target.weakPointHeight, 0.0f);
    const VECTOR3 eye = LocalToWorld(eyeOffset);
    const VECTOR3 towards = aim - eye;
    const float distance = towards.Length();
    if (!(VECTOR3::Distance(target.GetPos(), position) <= e.reach))
        return REFUSE_OUT_OF_REACH;
    // 3. In line: nothing of the level between its eyes and the target's weak point, or its
    // middle, as its target lock sees it (SHOOTER::HasLineOfSight).
    if (distance > kLineShort) {
        const VECTOR3 middle = target.GetPos() + VECTOR3(0.0f, 0.5f * target.weakPointHeight, 0.0f);
        const VECTOR3 toMiddle = middle - eye;
        const float middleDistance = toMiddle.Length();
        const bool clear = HasLineOfSight(eye + towards * ((distance - kLineShort) / distance), 0) ||
                           (middleDistance > kLineShort &&
                            HasLineOfSight(eye + toMiddle * ((middleDistance - kLineShort) / middleDistance), 0));
        if (!clear)
            return REFUSE_OUT_OF_LINE;
    }
    // 4. The budget: its weapons' rate over the fire the host saw since the last report, saved
    // up to a burst while that fire and its shots' flight last; a report after them finds none.
    // The report in raw damage, before the most the target's factors make of it.
    const double now = FrameClock();
    fireTrail = double(e.flight) + double(kReportDelay);
    CountFireSeen(now);
    const double seen = (fireSeenSeconds - fireChargedSeconds) + double(kFireLead) * (fireStarts - fireChargedStarts);
    fireChargedSeconds = fireSeenSeconds;
    fireChargedStarts = fireStarts;
    const bool over = !(now < fireEndsAt);
    const float cap = e.rate * std::max(kBurstSeconds, kFireLead);
    reportBudget = over ? 0.0f : std::min(cap, reportBudget + e.rate * float(seen));
    const float most = target.MostDamageTaken();
    const float raw = most > 0.0f ? amount / most : 0.0f;
    if (!(raw <= reportBudget))
        return over ? REFUSE_NO_FIRE : REFUSE_OVER_BUDGET;
    reportBudget -= raw;
    return REFUSE_NONE;
}

} // namespace vossik

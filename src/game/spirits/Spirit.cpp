// Spirits: their template, float and paralysis, damage effects and blinking, snares, and the
// capture by a trap.
#include "game/spirits/Spirit.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "ai/bt/SpiritLeaves.h"
#include "animation/BonedModel.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "game/common/GamePlay.h"
#include "game/common/GameTemplates.h"
#include "render/shaders/ShaderMaster.h"
#include "game/level/Level.h"
#include "game/spirits/AuraMaterial.h"
#include "game/spirits/SpiritPosition.h"
#include "math/Matrix4.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdio>

namespace vossik {

int32_t SPIRIT::s_liveSpiritCount = 0;

namespace {

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// The manager of the spirit templates ("SPRT").
SPIRITMASTER* FindSpiritTemplate(const char* name)
{
    IRESOURCEMANAGER* manager = g_Resources ? g_Resources->FindManager("SPIRIT") : nullptr;
    if (!manager || !name || !*name)
        return nullptr;
    return dynamic_cast<SPIRITMASTER*>(manager->FindMaster(name));
}

} // namespace

ATTINFO SPIRIT::s_attributes[] = {
    VSK_ATT(SPIRIT, "SpiritTemplate", ATT_STRING, GetSpiritTemplate, SetSpiritTemplateAttribute),
    VSK_ATT(SPIRIT, "CanBeSnared", ATT_BOOL, GetCanBeSnared, SetCanBeSnared),
    VSK_ATT(SPIRIT, "CanBeCaptured", ATT_BOOL, GetCanBeCaptured, SetCanBeCaptured),
    ATTINFO{},
};

CMDINFO SPIRIT::s_commands[] = {
    CMDINFO{"GetSnareCount", 0, 0, 0, &CmdThunk<SPIRIT, &SPIRIT::CmdGetSnareCount>},
    CMDINFO{"AddToCurrentHorde", 0, 0, 0, &CmdThunk<SPIRIT, &SPIRIT::CmdAddToCurrentHorde>},
    CMDINFO{},
};

RUNNERCLASS SPIRIT::s_runner{"SPIRIT", "Spirit", &SHOOTER::s_runner, SPIRIT::s_commands, SPIRIT::s_attributes};

// A spirit is the AI's from the start, and carries its own position replica.
SPIRIT::SPIRIT()
{
    actorTypeName = "SPIRIT";
    SetAIControlled(true);
    positionVar = new SPIRITPOSITIONVAR(this, this);
}

SPIRIT::~SPIRIT()
{
    ClearDamageFxVariations();
    Uncount();
    LeaveSpawnLeaf();
    if (IGAMEPLAY* game = GamePlay(); game && game->Boss() == id)
        game->SetBoss(SAFEID());
}

// Counted once: a spirit that died and is then deleted does not lower the count twice.
void SPIRIT::Uncount()
{
    if (!countedLive)
        return;
    countedLive = false;
    --s_liveSpiritCount;
}

// Copies the spirit's own attributes after the shooter's, through the setters.
bool SPIRIT::CopyFrom(CMDBASE* source)
{
    const bool copied = SHOOTER::CopyFrom(source);
    auto* other = dynamic_cast<SPIRIT*>(source);
    if (!copied || !other)
        return copied;
    if (other != this) {
        SetSpiritTemplate(other->templateName);
        SetCanBeSnared(other->GetCanBeSnared());
        SetCanBeCaptured(other->GetCanBeCaptured());
    }
    return true;
}

void SPIRIT::SetSpiritTemplate(const LITESTRING& name)
{
    templateName = name;
    if (templateName.Empty())
        return;
    ClearDamageFxVariations();
    SPIRITMASTER* templ = FindSpiritTemplate(templateName.CStr());
    // Applied before the check: a missing template also clears the shooter's template.
    ApplyShooterTemplate(templ);
    master = templ;
    if (!templ) {
        ERRORLOG::LogError("%s> '%s' COULD NOT SET SPIRIT TEMPLATE:%s ", "SPIRIT::SetSpiritTemplate", NameOf(this),
                           templateName.CStr());
        return;
    }
    SetDestructibleAttributesFromTemplate();
    for (int32_t slot = 0; slot < kShooterWeapons; ++slot)
        CreateWeaponFromTemplateSlot(slot, templ);
    SetFeetCollider(templ->GetFeetCollider().CStr(), templ->GetFeetColliderPos(), templ->GetFeetColliderScale());
    SetAIStrategy(templ->GetAIStrategy());
    eyeOffset = templ->GetEyePosition();
    startBlinkingAt = templ->GetStartBlinkingAt();
    blinkFrequency = templ->GetBlinkFrequency();
    spiritBlinkTimer = blinkFrequency;
    // A boss is the spirit the players' trap goes for.
    if (templ->GetIsBoss())
        if (IGAMEPLAY* game = GamePlay())
            game->SetBoss(id);
    if (!templ->GetFeetEffect().Empty()) {
        char text[512];
        std::snprintf(text, sizeof text, "FXFX:%s", templ->GetFeetEffect().CStr());
        SetResources(kFeetEffectSlot, LITESTRING(text));
        SetResourcesZSort(kFeetEffectSlot, kFeetEffectZSort);
        SetResourcesPos(kFeetEffectSlot, VECTOR3(0.0f, 0.1f, 0.0f));
        SetResourcesAng(kFeetEffectSlot, QUATERNION());
        SetResourcesScale(kFeetEffectSlot, VECTOR3(1.0f, 1.0f, 1.0f));
        SetResourcesSpecific(kFeetEffectSlot, 0);
        SetResourcesBoneAttach(kFeetEffectSlot, LITESTRING());
    }
}

void SPIRIT::OnCreate()
{
    SHOOTER::OnCreate();
    // Its death takes it out of the network manager's table.
    unregisterAtDeath = true;
    SPIRITMASTER* templ = SpiritMaster();
    if (!yawVar && !(templ && templ->GetDontSyncOrientation()))
        yawVar = new ANGNETVAR(this, this);
    SetFacing(rotation);
    SetPhysic(false);
    // A spirit is stepped wherever it is, and leaves only when it dies or is captured.
    SetActivation(ACTIVATION_ALWAYSACTIVE);
    SetDeactivation(DEACTIVATION_MANUALLY);
}

void SPIRIT::OnActivate()
{
    SetFacing(rotation);
    SHOOTER::OnActivate();
    // A spirit the level placed (no spawner) joins the current room's horde, so that the room waits
    // for it as well.
    if (!spawner.IsSet())
        if (IGAMEPLAY* game = GamePlay())
            game->AddToCurrentHorde(this);
    if (!countedLive) {
        countedLive = true;
        ++s_liveSpiritCount;
    }
}

// A spirit switched off, or dead, leaves the list of the behaviour-tree action that spawned it.
void SPIRIT::OnDeactivate()
{
    SHOOTER::OnDeactivate();
    LeaveSpawnLeaf();
}

// A dead spirit leaves the spawner's list and the live count once it has died.
void SPIRIT::StepWhileDead()
{
    SHOOTER::StepWhileDead();
    LeaveSpawnLeaf();
    Uncount();
}

// A dead boss is no longer the trap's target.
void SPIRIT::Die()
{
    SHOOTER::Die();
    SPIRITMASTER* templ = SpiritMaster();
    if (templ && templ->GetIsBoss())
        if (IGAMEPLAY* game = GamePlay())
            game->SetBoss(SAFEID());
}

void SPIRIT::Hit(const HITINFO& hit)
{
    const float before = life;
    SHOOTER::Hit(hit);
    SPIRITMASTER* templ = SpiritMaster();
    // Of the hits of one frame the strongest decides the damage look shown at the next step.
    if (templ && templ->GetDisplayOnHitEffect() && life < before && lastHitDamage > strongestHit) {
        pendingDamageType = lastDamageType;
        strongestHit = lastHitDamage;
    }
}

void SPIRIT::OnStep()
{
    const float dt = lastStep;
    // Marked for the scene's movement pass; every branch below that keeps it still clears the mark.
    movementStep = 1;
    SHOOTER::OnStep();

    // The strongest hit since the last step restarts the damage look.
    if (pendingDamageType != kDamageTypeNone) {
        hitFxTime = kHitFxSeconds;
        damageFxType = pendingDamageType;
    }
    // The damage look fades out over kHitFxSeconds.
    if (hitFxTime >= 0.0f) {
        hitFxTime -= dt;
        ApplyDamageFx(hitFxTime < 0.0f ? 0.0f : 2.0f * hitFxTime);
    }
    pendingDamageType = kDamageTypeNone;
    strongestHit = 0.0f;

    // Paralysed (no speed left): the spirit shakes in place and does nothing else.
    if (speedFactor == 0.0f || frozen) {
        StepParalysis();
        if (frozen) {
            movementStep = 0;
            return;
        }
    }
    // A living spirit thinks, unless it is a dumb one, which stays where it is.
    if (alive) {
        if (aiStrategy != AI_DUMB) {
            StepAI(dt);
            UpdateBlinking(dt);
        } else {
            movementStep = 0;
        }
        return;
    }
    movementStep = 0;
    // A dead spirit that no session message will delete goes by itself after the fail-safe time.
    if (!IsRegistered()) {
        deadTime += dt;
        SPIRITMASTER* templ = SpiritMaster();
        if (deadTime >= (templ ? templ->GetDeleteFailSafeTime() : kDefaultDeleteFailSafeTime) && scene)
            scene->RemoveActor(this);
    }
}

// A spirit whose speed factor is 0 is paralysed: its animation stops and its model shakes in place.
void SPIRIT::StepParalysis()
{
    if (speedFactor == 0.0f) {
        if (!frozen) {
            SetAnimSpeed(0.0f);
            frozenSlot = FindBonedModelSlot();
            if (frozenSlot >= 0)
                frozenOffset = GetResourcesPosAt(frozenSlot);
            frozen = true;
        }
        if (frozenSlot >= 0) {
            // The model jitters about its resting offset in the ground plane.
            const float jx = (float(Random15()) / float(kRandomMax) * 2.0f - 1.0f) * kParalysisShake;
            const float jz = (float(Random15()) / float(kRandomMax) * 2.0f - 1.0f) * kParalysisShake;
            SetResourcesPos(frozenSlot, VECTOR3(frozenOffset.x + jx, frozenOffset.y, frozenOffset.z + jz));
        }
        return;
    }
    // The first frame that moves again.
    SetAnimSpeed(1.0f);
    if (frozenSlot >= 0)
        SetResourcesPos(frozenSlot, frozenOffset);
    frozenSlot = -1;
    frozen = false;
}

int32_t SPIRIT::FindBonedModelSlot() const
{
    if (!g_Resources)
        return -1;
    for (int32_t slot = 0; slot < GetResourceSlotCount(); ++slot) {
        const SAFEID held = GetResourceSlot(slot);
        if (held.IsSet() && dynamic_cast<BONEDMODELRESOURCE*>(g_Resources->GetResourceById(held)))
            return slot;
    }
    return -1;
}

// Each step: the wished velocity cleared, collisions resolved within the template's push limit,
// the movement integrated over the level unless overridden, the navmesh agent synced. The hit
// marks last one step.
void SPIRIT::StepMovement(float dt)
{
    desiredVelocity = VECTOR3();
    SPIRITMASTER* templ = SpiritMaster();
    ResolveCollisions(dt, templ ? templ->GetMaxPushForce() : 0.0f);
    if (!GetOverrideMovement() && LEVEL::Current())
        IntegrateMovement(dt, kStepHeight, false);
    SyncAgentToNavmesh();
    wasHit = false;
    ammoHit = false;
}

namespace {

// The materials' manager; null before the registry has made it.
RESOURCEMANAGER* MaterialManager()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager("SHADER") : nullptr;
}

// The shared damage look, looked up on first use and kept for the run; a material not yet in use
// is put into use and answers null this time.
SHADERMASTER* DamageMaterial(const char* name, SHADERMASTER*& kept)
{
    if (!kept)
        if (RESOURCEMANAGER* materials = MaterialManager())
            kept = dynamic_cast<SHADERMASTER*>(materials->GetMaster(name));
    if (!kept)
        return nullptr;
    if (kept->GetUseCount() < 1) {
        kept->Acquire();
        return nullptr;
    }
    return kept;
}

SHADERMASTER* g_fusionLook = nullptr;
SHADERMASTER* g_electricLook = nullptr;

} // namespace

void SPIRIT::CreateDamageFxVariations()
{
    if (copiesExist || GetResourceSlotCount() == 0 || !g_Resources)
        return;
    const int32_t slot = FindBonedModelSlot();
    auto* model = slot >= 0 ? dynamic_cast<BONEDMODELRESOURCE*>(g_Resources->GetResourceById(GetResourceSlot(slot)))
                            : nullptr;
    auto* modelMaster = model ? dynamic_cast<BONEDMODELMASTER*>(model->master) : nullptr;
    RESOURCEMANAGER* materials = MaterialManager();
    if (!modelMaster || !materials)
        return;
    // Each part gets a material of its own, named after the spirit, so that one spirit's damage look
    // and blinking leave the others' untouched.
    for (int32_t part = 0; part < modelMaster->GetPartCount(); ++part) {
        auto* source = dynamic_cast<SHADERMASTER*>(modelMaster->GetPartInfo(part).material);
        if (!source)
            continue;
        char name[512];
        std::snprintf(name, sizeof name, "%s_variation_by_%s", source->ShortName(), NameOf(this));
        auto* copy = dynamic_cast<SHADERMASTER*>(materials->CreateAndAddMaster(name));
        if (!copy)
            continue;
        copy->CopyFrom(source);
        copy->SetVertexTaperMaxDist(kVariationTaperMaxDist);
        model->ChangeMaterialByNumber(part, name);
        materialCopies.push_back(copy);
        materialSources.push_back(source);
        copiesExist = true;
    }
}

void SPIRIT::ClearDamageFxVariations()
{
    if (!copiesExist)
        return;
    copiesExist = false;
    if (RESOURCEMANAGER* materials = MaterialManager())
        for (SHADERMASTER* copy : materialCopies)
            materials->UnloadMaster(copy);
    materialCopies.clear();
    materialSources.clear();
}

void SPIRIT::ApplyDamageFx(float x)
{
    lastFxIntensity = x;
    CreateDamageFxVariations();
    SHADERMASTER* fusion = DamageMaterial(kFusionMaterial, g_fusionLook);
    SHADERMASTER* electric = DamageMaterial(kElectricMaterial, g_electricLook);
    if (!fusion || !electric)
        return;
    // The look's strength follows how much the spirit takes of the damage type; at 0 the part's own
    // material comes back.
    const float factor = damageFxType >= 0 && damageFxType < kDamageTypes ? damageFactors.factor[damageFxType] : 0.0f;
    const float i = std::clamp(factor, 0.0f, 1.0f) * x;
    const bool electricLook = damageFxType == 1; // RED
    SHADERMASTER* look = electricLook ? electric : fusion;
    for (size_t c = 0; c < materialCopies.size(); ++c) {
        SHADERMASTER* copy = materialCopies[c];
        const SHADERMASTER* from = x < 0.001f ? materialSources[c] : look;
        copy->SetEmissiveColor(RGB(0, 0, 0));
        if (x < 0.001f) {
            copy->SetBloomFactor(from->GetBloomFactor());
            copy->SetMultilayerEnvColor(VECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
        } else {
            copy->SetBloomFactor(i);
            copy->SetMultilayerEnvColor(electricLook ? VECTOR4(2.0f * i, 0.0f, 0.0f, 0.0f)
                                                     : VECTOR4(2.0f * i, 2.0f * i, 2.0f * i, 2.0f * i));
        }
        copy->SetMultilayerEnvUVEffect(from->GetMultilayerEnvUVEffect());
        copy->SetMultilayerEnvUVSpeed(from->GetMultilayerEnvUVSpeed());
        copy->SetMultilayerEnvUVScale(from->GetMultilayerEnvUVScale());
        copy->SetMultilayerEnvTexture(from->GetMultilayerEnvTexture());
    }
}

// The blinking of a spirit low on life, dt in seconds.
void SPIRIT::UpdateBlinking(float dt)
{
    const float f = maxLife > 0.0f ? std::clamp(life / maxLife, 0.0f, 1.0f) : 0.0f;
    auto readSaved = [this] {
        if (savedAuraLen < 0.0f && !materialCopies.empty())
            if (auto* first = dynamic_cast<IAURAMATERIAL*>(materialCopies[0]))
                savedAuraLen = first->GetAuraLen();
    };
    // Weak (life at or below the template's share): the aura toggles every blinkFrequency seconds.
    // Above it the aura is shown as saved.
    if (f <= startBlinkingAt) {
        CreateDamageFxVariations();
        spiritBlinkTimer -= dt;
        if (spiritBlinkTimer > 0.0f)
            return;
        readSaved();
        for (SHADERMASTER* copy : materialCopies)
            if (auto* aura = dynamic_cast<IAURAMATERIAL*>(copy))
                aura->SetAuraLen(shownNormally ? 0.0f : savedAuraLen);
        spiritBlinkTimer = blinkFrequency;
        shownNormally = !shownNormally;
        return;
    }
    if (shownNormally)
        return;
    readSaved();
    for (SHADERMASTER* copy : materialCopies)
        if (auto* aura = dynamic_cast<IAURAMATERIAL*>(copy))
            aura->SetAuraLen(savedAuraLen);
    shownNormally = true;
}

void SPIRIT::OnAmmoHit(DESTRUCTIBLE* target)
{
    auto* shooter = dynamic_cast<SHOOTER*>(target);
    ammoHit = shooter && shooter->GetTeam() != GetTeam();
}

void SPIRIT::RunTemplateScript(const SCRIPTVALUE& script)
{
    if (script.IsEmpty() || !g_CmdMgr)
        return;
    // Run from a copy: the template's script stays as it is.
    SCRIPTVALUE copy;
    copy.Assign(script);
    g_CmdMgr->RunScript(copy, id);
}

void SPIRIT::AddSnare()
{
    ++snareCount;
    if (SPIRITMASTER* templ = SpiritMaster())
        RunTemplateScript(templ->GetOnSnareAcquired());
}

// A beam lets go of the spirit.
void SPIRIT::RemoveSnare()
{
    --snareCount;
    if (SPIRITMASTER* templ = SpiritMaster())
        RunTemplateScript(templ->GetOnSnareReleased());
}

bool SPIRIT::CanBeSnared() const
{
    SPIRITMASTER* templ = SpiritMaster();
    return templ && templ->GetCanBeSnared();
}

// Whether the spirit chases the players' vehicle, as its template says.
bool SPIRIT::IsVehicleEnemy() const
{
    SPIRITMASTER* templ = SpiritMaster();
    return templ && templ->GetIsVehicleEnemy();
}

void SPIRIT::GetSnareMatrix(MATRIX4& out) const
{
    if (!GetResourceSlot(1).IsSet())
        return;
    const VECTOR3 snare = SpiritMaster() ? SpiritMaster()->GetSnareScale() : VECTOR3(1.0f, 1.0f, 1.0f);
    MATRIX4 scaleFirst;
    scaleFirst.SetRow(0, kSnareScaleFactor * snare.x, 0.0f, 0.0f, 0.0f);
    scaleFirst.SetRow(1, 0.0f, kSnareScaleFactor * snare.y, 0.0f, 0.0f);
    scaleFirst.SetRow(2, 0.0f, 0.0f, kSnareScaleFactor * snare.z, 0.0f);
    // The slot's local transform: its scale, its rotation, then its offset.
    const VECTOR3 s = GetResourcesScaleAt(1);
    const VECTOR3 p = GetResourcesPosAt(1);
    MATRIX4 slotScale;
    slotScale.SetRow(0, s.x, 0.0f, 0.0f, 0.0f);
    slotScale.SetRow(1, 0.0f, s.y, 0.0f, 0.0f);
    slotScale.SetRow(2, 0.0f, 0.0f, s.z, 0.0f);
    MATRIX4 turn;
    turn.FromQuaternion(GetResourcesAng(1));
    turn.SetRow(3, p.x, p.y, p.z, 1.0f);
    MATRIX4 local;
    MATRIX4::Multiply(slotScale, turn, local);
    MATRIX4::Multiply(scaleFirst, local, out);
}

void SPIRIT::PrepareForCapture()
{
    // While the trap comes the spirit can neither die nor act, and its movement is the trap's.
    SetImmortal(true);
    SetAIStrategy(AI_DUMB);
    SetOverrideMovement(true);
    if (SPIRITMASTER* templ = SpiritMaster())
        RunTemplateScript(templ->GetOnTrapComing());
}

void SPIRIT::ReleaseFromTrap()
{
    SetAIStrategy(AI_BEHAVIOR_TREE);
    SetOverrideMovement(false);
    if (SPIRITMASTER* templ = SpiritMaster())
        RunTemplateScript(templ->GetOnReleased());
    beingCaptured = false;
    captorPeer = -1;
    for (SHADERMASTER* copy : materialCopies)
        copy->SetVertexTaperFactor(0.0f);
}

void SPIRIT::CmdGetSnareCount(SRESULT& result, const CMDARGS&) { result.SetInt(GetSnareCount()); }

void SPIRIT::CmdAddToCurrentHorde(SRESULT& result, const CMDARGS&)
{
    if (IGAMEPLAY* game = GamePlay())
        game->AddToCurrentHorde(this);
    result.SetBool(true);
}

} // namespace vossik

// What a destructible leaves and shows: the power-ups scattered at its death (from its template's
// drop list and its own, relics only while a player lacks them), the health bar over it while it
// takes damage, and the killer's score and its popup.
//
// A drop pass draws from the program's generator in a fixed order, so every peer's host-side
// roll is reproducible: per ALL entry the probability draw (below 100 only), the start angle,
// then per drop its distance (radius above 0.1 only) and the new power-up's turn; a RANDOM pass
// draws the entry, the angle, the distance and the turn.
#include "game/destructibles/Destructible.h"

#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "ai/AIGame.h"
#include "game/common/GameConfig.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/common/GameFront.h"
#include "game/common/GamePlay.h"
#include "game/characters/PowerUp.h"
#include "game/characters/Shooter.h"
#include "game/destructibles/DestructibleGui.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/controls/GuiProgressBar.h"
#include "math/Matrix4.h"
#include "platform/Random.h"

#include <algorithm>
#include <cstdio>

namespace vossik {

int32_t DESTRUCTIBLE::s_powerUpCounter = 0;

namespace {

constexpr float kNearest = 0.1f; // no drop lands nearer its origin

POWERUPMASTER* FindPowerUpTemplate(const LITESTRING& name)
{
    if (name.Empty())
        return nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("POWERUP") : nullptr;
    return manager ? dynamic_cast<POWERUPMASTER*>(manager->GetMaster(name.CStr())) : nullptr;
}

bool AtLimit(const POWERUPMASTER* t) { return !t->CanCreateNewPowerupInstance(); }

float Unit() { return float(Random15()) / 32767.0f; }

// The relics a player slot's profile holds (its profile flags); -1 (all held) when the slot has
// no profile record.
int32_t RelicMask(const PLAYERSLOT& slot)
{
    GAMEPROFILES* profiles = GameProfiles();
    const PROFILERECORD* record =
        profiles && profiles->Exists(slot.profile) ? profiles->Record(slot.profile) : nullptr;
    return record ? int32_t(record->profileFlags) : -1;
}

// The settings of one pass over a drop list.
struct DROPPASS {
    VECTOR3 origin;
    VECTOR3 up;
    float radius = 1.0f;
};

VECTOR3 Place(const DROPPASS& pass, float degrees)
{
    MATRIX4 turn;
    turn.RotationAxis(pass.up, degrees);
    VECTOR3 d;
    MATRIX4::TransformCoord(d, VECTOR3(0.0f, 0.0f, 1.0f), turn);
    const float r = pass.radius > kNearest ? kNearest + Unit() * (pass.radius - kNearest) : kNearest;
    return pass.origin + d * r;
}

} // namespace

void DESTRUCTIBLE::DropPowerups() { CreatePowerUpDrops(); }

std::string DESTRUCTIBLE::NextPowerUpName()
{
    char name[32];
    std::snprintf(name, sizeof name, "_pwups/%d", int(s_powerUpCounter));
    if (++s_powerUpCounter > kPowerUpNameLimit)
        s_powerUpCounter = 0;
    return name;
}

bool DESTRUCTIBLE::IsRelicOwnedByAll(int32_t relicId)
{
    if (relicId == 0)
        return false;
    IGAMEPLAY* game = GamePlay();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles)
        return true;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const PLAYERSLOT& slot = *game->GetPlayerSlot(i);
        auto* shooter = dynamic_cast<SHOOTER*>(game->GetPlayerShooter(i));
        if (!profiles->Exists(slot.profile) || !shooter)
            continue;
        if (shooter->IsAIControlled())
            continue;
        if ((RelicMask(slot) & relicId) == 0)
            return false;
    }
    return true;
}

// Steps:
//   1. only the deciding peer drops: offline, or the host, whose DIE carries the records;
//   2. the template's list, when the actor drops its template's power-ups;
//   3. the actor's own list, whose relics stop dropping once every player owns them.
// A list is one pass: ALL walks every entry, keeps it by its probability and drops its count
// spread round a circle; RANDOM draws one entry by weight, falling back to earlier entries while
// the drawn template is at its instance limit.
void DESTRUCTIBLE::CreatePowerUpDrops()
{
    dropRecords.clear();
    if (IsOnline() && !IsHostPeer())
        return; // the host's DIE brings the drops
    VECTOR3 up = GetUpVector();
    up.Normalize();

    // One pass: ALL walks every entry, RANDOM draws one. own: the actor's list, with relics.
    auto pass = [&](bool own, const VECTOR3& dropPosition, float radius, int32_t selection, uint32_t count,
                    auto&& name, auto&& number, auto&& probability, auto&& relic) {
        // The own list's entries keep their list when plain indices name the template's.
        const int32_t mark = own && dropTemplatePowerups && master ? kOwnDrop : 0;
        const DROPPASS where{LocalToWorld(dropPosition), up, radius};
        if (selection == DROP_ALL) {
            for (uint32_t e = 0; e < count; ++e) {
                const int32_t i = int32_t(e);
                const int32_t n = number(i);
                if (n < 1 || name(i).Empty())
                    continue;
                // An entry below 100 % is kept when a draw of 0..100 is not above it.
                const int32_t p = probability(i);
                if (p < 100) {
                    const int32_t k = int32_t(float(Random15()) / 32768.0f * 101.0f);
                    if (k > std::max(p, 1))
                        continue;
                }
                if (!FindPowerUpTemplate(name(i)))
                    continue;
                const float a0 = Unit() * 360.0f;
                const float step = 360.0f / float(n);
                for (int32_t j = 0; j < n; ++j) {
                    const VECTOR3 at = Place(where, a0 + float(j) * step);
                    if (own && IsRelicOwnedByAll(relic(i)))
                        return;
                    CreateDropIfAllowed(i | mark, at, relic(i));
                }
            }
            return;
        }
        if (count == 0)
            return;
        // Running sums of the weights; the draw lands in the first entry whose sum exceeds it.
        std::vector<int32_t> sums(count);
        int32_t total = 0;
        for (uint32_t e = 0; e < count; ++e)
            sums[e] = total += probability(int32_t(e));
        const int32_t h = total >= 1 ? int32_t(float(Random15()) * (1.0f / 32768.0f) * float(total + 1)) : 0;
        int32_t i = 0;
        for (uint32_t e = 0; e < count; ++e)
            if (h < sums[e]) {
                i = int32_t(e);
                break;
            }
        if (name(i).Empty())
            return;
        POWERUPMASTER* t = FindPowerUpTemplate(name(i));
        if (!t) {
            ERRORLOG::LogError("%s> Powerup:'%s' not found", "_CreatePowerUps", name(i).CStr());
            return;
        }
        // Back through the earlier entries while the drawn template is at its limit; an entry
        // naming no template ends the fallback without a drop.
        int32_t j = i;
        for (int32_t steps = 0; AtLimit(t) && steps < i; ++steps) {
            --j;
            if (!name(j).Empty()) {
                t = FindPowerUpTemplate(name(j));
                if (!t)
                    return;
            }
        }
        const VECTOR3 at = Place(where, Unit() * 360.0f);
        if (own && IsRelicOwnedByAll(relic(j)))
            return;
        CreateDropIfAllowed(j | mark, at, relic(j));
    };

    if (dropTemplatePowerups && master) {
        DESTRUCTIBLEMASTER* t = master;
        pass(false, t->GetDropPos(), t->GetDropRadius(), t->GetDropSelection(), t->DropEntryCount(),
             [t](int32_t i) -> const LITESTRING& { return t->GetDropPowerup(i); },
             [t](int32_t i) { return t->GetDropCount(i); }, [t](int32_t i) { return t->GetDropSelectProbability(i); },
             [](int32_t) { return 0; });
    }
    pass(true, dropPos, dropRadius, dropSelection, m_drops.Count(),
         [this](int32_t i) -> const LITESTRING& { return GetDropPowerup(i); },
         [this](int32_t i) { return GetDropCount(i); }, [this](int32_t i) { return GetDropSelectProbability(i); },
         [this](int32_t i) { return GetDropRelicId(i); });
}

bool DESTRUCTIBLE::ResolveDrop(int32_t index, const LITESTRING*& name, VECTOR3& origin) const
{
    if (index < 0)
        return false;
    const bool fromTemplate = dropTemplatePowerups && master && !(index & kOwnDrop);
    const int32_t entry = index & ~kOwnDrop;
    if (uint32_t(entry) >= (fromTemplate ? master->DropEntryCount() : m_drops.Count()))
        return false;
    name = fromTemplate ? &master->GetDropPowerup(entry) : &GetDropPowerup(entry);
    origin = LocalToWorld(fromTemplate ? master->GetDropPos() : dropPos);
    return true;
}

void DESTRUCTIBLE::CreateDropIfAllowed(int32_t index, const VECTOR3& p, int32_t relicId)
{
    const LITESTRING* name = nullptr;
    VECTOR3 origin;
    if (!ResolveDrop(index, name, origin))
        return;
    // A relic every player's profile holds, AI players' too, would be wasted.
    IGAMEPLAY* game = GamePlay();
    if (relicId != 0 && (!game || game->AllProfilesHaveFlags(uint32_t(relicId))))
        return;
    POWERUPMASTER* t = FindPowerUpTemplate(*name);
    if (!t || AtLimit(t))
        return;
    CreatePowerUpActor(index, p, relicId);
}

ACTOR* DESTRUCTIBLE::CreatePowerUpActor(int32_t index, const VECTOR3& p, int32_t relicId)
{
    const LITESTRING* found = nullptr;
    VECTOR3 dropOrigin;
    if (!scene || !ResolveDrop(index, found, dropOrigin))
        return nullptr;
    const LITESTRING& name = *found;
    // Every peer makes its own drop: no creation message goes out for it.
    NETMAN* nm = GetNetMan();
    const uint8_t shared = nm ? nm->lockstepCreation : 0;
    if (nm)
        nm->lockstepCreation = 1;
    auto* drop = dynamic_cast<POWERUP*>(scene->CreateActor(POWERUP::s_actorTypeIndex));
    if (!drop) {
        if (nm)
            nm->lockstepCreation = shared;
        ERRORLOG::LogError("%s> null powerup", "DESTRUCTIBLE::CreatePowerUpActor");
        return nullptr;
    }
    drop->SetName(NextPowerUpName().c_str());
    drop->SetActivation(ACTIVATION_ALWAYSACTIVE);
    drop->SetDeactivation(DEACTIVATION_MANUALLY);
    drop->OnCreate();
    // Turned a random amount about the dropper's up axis, so drops do not all face one way.
    drop->SetPos(p);
    VECTOR3 up = GetUpVector();
    up.Normalize();
    MATRIX4 turn;
    turn.RotationAxis(up, Unit() * 360.0f);
    VECTOR3 forward;
    MATRIX4::TransformCoord(forward, GetForwardVector(), turn);
    drop->SetAng(QUATERNION::FromDirection(forward, up));
    drop->SetPowerUpTemplate(name);
    drop->SetActive(true);
    drop->origin = dropOrigin;
    drop->SetDropRelicId(relicId);
    // The host records each drop (index and place); the death message carries them, so the other
    // peers make the same drops.
    if (IsOnline() && IsHostPeer())
        dropRecords.push_back(DROPRECORD{uint8_t(index), p});
    if (nm)
        nm->lockstepCreation = shared;
    return drop;
}

SAFEID DESTRUCTIBLE::CreatePowerUp(const char* name, const VECTOR3& localPosition)
{
    const LITESTRING templateName(name ? name : "");
    if (!FindPowerUpTemplate(templateName) || !scene)
        return SAFEID();
    auto* made = dynamic_cast<POWERUP*>(scene->CreateActor(POWERUP::s_actorTypeIndex));
    if (!made) {
        ERRORLOG::LogError("%s> null powerup", "DESTRUCTIBLE::CreatePowerUp");
        return SAFEID();
    }
    made->SetName(NextPowerUpName().c_str());
    made->OnCreate();
    made->SetPowerUpTemplate(templateName);
    made->SetPos(LocalToWorld(localPosition));
    made->SetActive(true);
    return made->id;
}

void DESTRUCTIBLE::CmdCreatePowerUp(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    VECTOR3 at;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, at);
    result.SetId(CreatePowerUp(name, at));
}

// Health bar ---------------------------------------------------------------------------------------

// Shows the template's health bar over the actor for kHealthBarTime; each call (each hit) starts
// the time again. The bar is added to the HUD once and only when the template names a progress
// bar; anything else added is closed again.
void DESTRUCTIBLE::ShowHealthBar()
{
    if (!master)
        return;
    if (!HudControl(healthBar)) {
        healthBar = SAFEID();
        RESOURCES* registry = RESOURCES::Instance();
        const char* name = master->GetHealthBar().CStr();
        if (!registry || !name || !*name || !dynamic_cast<GUIPROGRESSBARMASTER*>(registry->FindMasterByName(name)))
            return;
        IGAMEFRONT* gui = GameFront();
        GUICONTROL* added = gui ? gui->AddToHud(name, "", 0) : nullptr;
        if (!added)
            return;
        if (!dynamic_cast<GUIPROGRESSBAR*>(added)) {
            added->CloseControl();
            return;
        }
        healthBar = added->id;
        added->SetEnabled(true);
        added->SetVisible(true);
    }
    healthBarTimer = kHealthBarTime;
    UpdateHealthBar(0.0f);
}

// Keeps the bar over the actor on screen and at its life's share. The offset is either in the
// actor's own frame (relative) or a plain shift down and left in world and screen. The bar fades
// over its last second and closes when its time is up.
void DESTRUCTIBLE::UpdateHealthBar(float dt)
{
    if (!master || !healthBar.IsSet())
        return;
    auto* bar = dynamic_cast<GUIPROGRESSBAR*>(HudControl(healthBar));
    if (!bar) {
        CloseHealthBar();
        return;
    }
    const VECTOR3& offset = master->GetHealthBarOffset();
    const bool relative = master->GetRelative();
    const VECTOR3 world =
        relative ? LocalToWorld(offset) : VECTOR3(position.x, position.y - offset.y, position.z);
    VECTOR2 screen(0.0f, 0.0f);
    if (CAMERA* camera = ViewCamera())
        screen = camera->WorldToScreen(world);
    if (!relative)
        screen.x -= offset.x;
    bar->SetRelOrientation(master->GetHealthBarOrientation());
    bar->SetRelScreenPos(VECTOR2(screen.x - 0.5f, screen.y - 0.5f));
    bar->SetRelSize(master->GetHealthBarScale());
    bar->SetRelZSort(kHudZSort);
    bar->SetValue(maxLife > 0.0f ? std::clamp(life / maxLife, 0.0f, 1.0f) : 0.0f);
    healthBarTimer -= dt;
    bar->SetRelOpacity(std::min(healthBarTimer, 1.0f));
    if (healthBarTimer <= 0.0f)
        CloseHealthBar();
}

void DESTRUCTIBLE::CloseHealthBar()
{
    if (healthBar.IsSet()) {
        if (GUI* gui = GUI::Instance())
            gui->CloseControlById(healthBar);
        healthBar = SAFEID();
    }
    healthBarTimer = 0.0f;
}

bool DESTRUCTIBLE::RemoveHealthBar()
{
    CloseHealthBar();
    return true;
}

// Score popup --------------------------------------------------------------------------------------

RGB DESTRUCTIBLE::KillerColour(int32_t slot)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    IGAMEFRONT* gui = GameFront();
    if (!config || !gui || slot < 0 || slot >= kPlayers)
        return RGB(255, 255, 255);
    return config->GetPlayerColor(gui->GetPlayerCharacter(slot) - 1);
}

void DESTRUCTIBLE::ShowScorePopup(ACTOR* shooter, float score, const RGB& colour)
{
    if (!master || !master->GetDisplayScore() || master->GetScoreGui().Empty())
        return;
    IGAMEFRONT* gui = GameFront();
    if (!gui)
        return;
    float m = 1.0f;
    auto* killer = dynamic_cast<SHOOTER*>(shooter);
    IGAMEPLAY* game = GamePlay();
    if (killer && game && killer->playerSlot >= 0 && killer->playerSlot < kPlayers)
        m = float(game->GetPlayerSlot(killer->playerSlot)->spreeMultiplier) * killer->scoreMultiplier;
    char text[64];
    if (m > 1.0f)
        std::snprintf(text, sizeof text, "%.0f x%.0f", double(score), double(m));
    else
        std::snprintf(text, sizeof text, "%.0f", double(score));
    VECTOR2 screen(0.0f, 0.0f);
    if (CAMERA* camera = ViewCamera())
        screen = camera->WorldToScreen(VECTOR3(position.x, position.y + master->GetScoreGuiOffset().y, position.z));
    gui->AddScorePopup(master->GetScoreGui().CStr(), text, colour, screen, master->GetScoreGuiScale(), kHudZSort);
}

void DESTRUCTIBLE::CreditKiller(IGAMEPLAY& game, int32_t attackerSlot, float score, STATSTYPE type)
{
    auto* killer = dynamic_cast<SHOOTER*>(game.GetPlayerShooter(attackerSlot));
    if (killer && !killer->IsAIControlled() && score != 0.0f && master->GetDisplayScore())
        ShowScorePopup(killer, score, KillerColour(attackerSlot));
    const float points = killer ? killer->GetScoreMultiplier(score) : score;
    const float value = type == STATS_SCORE ? float(game.GetPlayerSlot(attackerSlot)->spreeMultiplier) * points : score;
    game.AddPlayerStat(attackerSlot, value, type);
    hitByPlayer[attackerSlot] = false;
}

} // namespace vossik

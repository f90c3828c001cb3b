// The game object's players: the four slots, the fighters made for them at the end of a load,
// their names and HUD, and the names scripts resolve ("player%d", "cam%d").
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "game/play/Verure.h"

#include "Scene/Scene.h"
#include "Scene/net/NetMan.h"
#include "ai/NavMesh.h"
#include "ai/Squad.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/text/WideFormat.h"
#include "game/common/GameConfig.h"
#include "game/destructibles/Destructible.h"
#include "game/cameras/ShooterCamera.h"
#include "game/characters/Shooter.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/front/KernelCommandsXA.h"
#include "game/front/Zider.h"
#include "game/characters/Fighter.h"
#include "game/level/Level.h"
#include "game/level/StartPos.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/controls/GuiLabel.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/input/Input.h"
#include "Resources/kinds/UniStringsMaster.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace vossik {

namespace {

// Devices one player may hold at once, as the input system counts them.
constexpr int32_t kInputDeviceSlots = INPUT::kControllers;
// The squad strategy a player's fighter follows whenever the AI drives it.
constexpr int32_t kHumanAIStrategy = AI_FOLLOWSQUAD;
constexpr float kLoneHeroLifeFactor = 1.5f;
// The HUD bases by fighter colour: white, red, blue, yellow.
const char* const kHudBases[] = {"GGRP:hud/bases/white", "GGRP:hud/bases/red", "GGRP:hud/bases/blue",
                                 "GGRP:hud/bases/yellow"};

SCENE* Scene() { return dynamic_cast<SCENE*>(g_Scene); }

// The HUD's group on the main layer; null while no HUD stands visible.
GUIGROUP* VisibleHudGroup()
{
    ZIDER* gui = ZIDER::Instance();
    GUILAYER* main = gui ? gui->MainLayer() : nullptr;
    if (!main || !main->group || main->group->Closed() || !main->group->GetVisible())
        return nullptr;
    return main->group;
}

// An interface control by handle, or null once it has closed or for an empty handle.
GUICONTROL* ControlById(const SAFEID& id)
{
    GUI* gui = GUI::Instance();
    return gui && id.type > 0 ? dynamic_cast<GUICONTROL*>(gui->GetControlById(id)) : nullptr;
}

// The text of a localised string; null when the string does not exist.
const char16_t* LocalisedText(const char* key)
{
    IRESOURCEMANAGER* strings = g_Resources ? g_Resources->FindManager("UNISTRINGS") : nullptr;
    auto* master = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster(key)) : nullptr;
    if (!master)
        return nullptr;
    const char16_t* text = master->GetText().CStr();
    return text ? text : u"";
}

// Every human's own profile stored again.
void WriteAllProfiles()
{
    VERURE* game = VERURE::Instance();
    GAMEPROFILES* profiles = GameProfiles();
    if (!game || !profiles)
        return;
    for (const PLAYERSLOT& slot : game->slots)
        if (!slot.aiPlayer && profiles->Exists(slot.profile) && !profiles->IsRemote(slot.profile))
            profiles->Write(slot.profile);
}

// A name of the form prefix + one digit and nothing else; -1 otherwise.
int32_t NameIndex(const char* name, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0 || name[n] < '0' || name[n] > '9' || name[n + 1] != 0)
        return -1;
    return name[n] - '0';
}

// Scales both the life and the most life, so the share of life left stays as it was.
void ScaleLife(ACTOR* actor, float factor)
{
    if (auto* d = dynamic_cast<DESTRUCTIBLE*>(actor)) {
        d->life *= factor;
        d->maxLife *= factor;
    }
}

} // namespace

PLAYERSLOT* VERURE::GetPlayerSlot(int32_t index)
{
    return index >= 0 && index < kPlayers ? &slots[index] : nullptr;
}

ACTOR* VERURE::GetPlayerShooter(int32_t slot) const
{
    if (slot < 0 || slot >= kPlayers || !g_Scene)
        return nullptr;
    return dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(playerSlots[slot]));
}

int32_t VERURE::AddNewPlayer()
{
    if (playerCount >= kPlayers) {
        ERRORLOG::LogError("%s> Reached maximum player limit", "VERURE::AddNewPlayer");
        return -1;
    }
    // Slots fill in order; their fighters come later.
    const int32_t index = playerCount++;
    playerSlots[index] = SAFEID();
    slots[index].team = -1;
    slots[index].profile = -1;
    slots[index].aiPlayer = false;
    return index;
}

// Before a level: the human players move down to slots 0, 1, ... and every slot gets its chosen
// character's shooter template ("spy" for a slot without a choice).
void VERURE::ArrangePlayers()
{
    ZIDER* gui = ZIDER::Instance();
    if (!gui)
        return;
    GAMECONFIGMASTER* config = GetGameConfig();
    // Humans with a controller move down to the first free indices, taking their choice along.
    int32_t next = 0;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const int32_t controller = gui->GetPlayerController(i);
        if (controller < 0)
            continue;
        if (i != next) {
            const int32_t choice = gui->GetPlayerCharacter(i);
            gui->SetPlayerCharacter(i, gui->GetPlayerCharacter(next));
            gui->SetPlayerCharacter(next, choice);
            gui->SetPlayerController(i, -1);
            gui->SetPlayerController(next, controller);
        }
        ++next;
    }
    for (int32_t i = 0; i < kPlayers; ++i) {
        const int32_t choice = gui->GetPlayerCharacter(i);
        const char* name = choice > 0 && config ? config->GetCharacter(choice - 1).CStr() : nullptr;
        gui->SetPlayerShooterTemplate(i, LITESTRING(name && name[0] ? name : "spy"));
    }
}

// Makes the one game camera that follows every player, named after a counter.
ACTOR* VERURE::CreateGameCamera()
{
    SCENE* scene = Scene();
    auto* camera = scene ? dynamic_cast<SHOOTERCAMERA*>(scene->CreateActor(SHOOTERCAMERA::s_actorTypeIndex)) : nullptr;
    if (!camera)
        return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "_scameras/cam_%03d", s_cameraCounter++);
    camera->SetName(name);
    camera->SetAng(QUATERNION::FromAngles(0.0f, 90.0f, 0.0f));
    const LEVEL* level = LEVEL::Current();
    camera->SetFov(level ? level->GetStartFov() : kDefaultFov);
    // One camera for all the players, which the renderer's main camera copies.
    camera->copyToMainCamera = true;
    camera->OnCreate();
    // Its activation is manual: the scene would never step it on its own.
    camera->SetActive(true);
    gameCamera = camera->id;
    return camera;
}

void VERURE::CreateInitialPlayerShooters()
{
    ZIDER* gui = ZIDER::Instance();
    GAMECONFIGMASTER* config = GetGameConfig();
    SCENE* scene = Scene();
    // 1. Start positions, in scene order.
    ArrangePlayers();
    ACTOR* starts[kMaxStartPositions] = {};
    const int32_t startCount = scene ? scene->CollectActorsOfType(starts) : 0;
    bool used[kMaxStartPositions] = {};
    // 2. The default place.
    const LEVEL* level = LEVEL::Current();
    const VECTOR3 defaultPos = level ? level->GetPos() : VECTOR3();
    const QUATERNION defaultRot = level ? level->GetAng() : QUATERNION();
    // 3. Humans: the players the interface registered, never more than the slots.
    int32_t humans = gui ? gui->GetPlayersCount() : 1;
    humans = humans < 0 ? 0 : (humans > kPlayers ? kPlayers : humans);
    // 4. Empty slots.
    for (int32_t i = 0; i < kPlayers; ++i) {
        playerSlots[i] = SAFEID();
        slots[i].team = -1;
        slots[i].profile = -1;
    }
    localPlayerIndex = 0;
    // 5, 6. The camera and the save hook.
    CreateGameCamera();
    KERNELCOMMANDSXA::s_saveProfilesHook = &WriteAllProfiles;
    // 7. Computer players fill the free slots when the configuration asks for them.
    const bool aiPlayers = config && config->GetUseAIPlayers() && !loneHero && !survivor;
    const int32_t toCreate = aiPlayers ? kPlayers : humans;
    INPUT* input = dynamic_cast<INPUT*>(g_Input);
    GAMEPROFILES* profiles = GameProfiles();
    auto* camera = scene ? dynamic_cast<SHOOTERCAMERA*>(scene->GetActor(gameCamera)) : nullptr;
    int32_t placed = 0;
    for (int32_t k = 0; k < toCreate; ++k) {
        const int32_t index = AddNewPlayer();
        if (index < 0)
            break;
        // 8. Each player in turn. 8.1 Its team; a human its controller and, when its devices hold the
        // main gamepad, the local profile.
        PLAYERSLOT& slot = slots[index];
        const int32_t team = gui ? gui->GetPlayerTeam(index) : 0;
        const bool human = k < humans;
        if (human) {
            // The local profile goes to the player whose devices hold the main gamepad.
            const int32_t main = gui ? gui->GetMainGamepad() : -1;
            for (int32_t d = 0; input && d < kInputDeviceSlots; ++d) {
                const int32_t device = input->PlayerDevice(index, d);
                if (device == -1)
                    break;
                if (device == main) {
                    slot.profile = 0;
                    break;
                }
            }
            slot.controller = gui ? gui->GetPlayerController(index) : -1;
        }
        slot.team = team;
        // 8.2 The profile records the character played; all four played is an achievement.
        if (profiles && profiles->Exists(slot.profile) && config) {
            const char* shooterTemplate = gui ? gui->GetPlayerShooterTemplate(index).CStr() : "";
            for (int32_t c = 0; c < kCharacters; ++c) {
                const char* character = config->GetCharacter(c).CStr();
                if (!character || !shooterTemplate || std::strcmp(character, shooterTemplate) != 0)
                    continue;
                PROFILERECORD* record = profiles->Record(slot.profile);
                if (record && !record->charactersPlayed[c]) {
                    record->charactersPlayed[c] = 1;
                    profiles->Write(slot.profile);
                }
                bool all = record != nullptr;
                for (int32_t f = 0; all && f < kCharacters; ++f)
                    all = record->charactersPlayed[f] != 0;
                if (all)
                    profiles->WinAchievement(slot.profile, ACHIEVEMENT_TEAMOFFOUR);
                break;
            }
        }
        // 8.3 The place: a start position of the team and checkpoint not used yet, else the
        // default place moved along x.
        VECTOR3 pos = defaultPos + VECTOR3(2.0f * float(placed), 0.0f, 0.0f);
        QUATERNION rot = defaultRot;
        for (int32_t s = 0; s < startCount; ++s) {
            auto* start = dynamic_cast<STARTPOS*>(starts[s]);
            if (used[s] || !start || start->GetTeam() != team || start->GetIndex() != checkpointIndex)
                continue;
            pos = start->GetPos();
            rot = start->GetAng();
            used[s] = true;
            break;
        }
        ++placed;
        // 8.4 The fighter.
        auto* fighter = scene ? dynamic_cast<FIGHTER*>(scene->CreateActor(FIGHTER::RegisteredTypeIndex())) : nullptr;
        if (!fighter)
            continue;
        char name[64];
        std::snprintf(name, sizeof name, "shooter%03d", s_fighterCounter++);
        fighter->SetName(name);
        fighter->colorIndex = index;
        fighter->OnCreate();
        FIGHTER::InitPlayer(fighter, index, pos, rot, gui ? gui->GetPlayerShooterTemplate(index).CStr() : "", team);
        auto* shooter = dynamic_cast<SHOOTER*>(static_cast<ACTOR*>(fighter));
        if (shooter) {
            shooter->aiStrategy = kHumanAIStrategy;
            shooter->camera = gameCamera;
        }
        // 8.5, 8.6 Human or computer-driven: the flag, the squad, the camera, the life.
        if (human)
            fighter->actorFlags &= ~kActorFlagAIControlled;
        else
            fighter->actorFlags |= kActorFlagAIControlled;
        slot.aiPlayer = !human;
        if (shooter)
            shooter->BindPlayerSlot(index);
        if (auto* member = dynamic_cast<IAICHARACTER*>(static_cast<ACTOR*>(fighter)); member && playerSquad) {
            playerSquad->RemoveMember(member);
            playerSquad->AddMember(member);
        }
        if (camera)
            camera->AddTarget(fighter);
        // A lone hero gets more life; computer players get the configuration's factor.
        if (human && (loneHero || survivor))
            ScaleLife(fighter, kLoneHeroLifeFactor);
        else if (!human)
            ScaleLife(fighter, config ? config->GetAiLifeFactor() : 1.0f);
        playerSlots[index] = fighter->id;
    }
    // 9. Without computer players the free slots point at the first player's fighter.
    if (!aiPlayers)
        for (int32_t i = humans; i < kPlayers; ++i)
            playerSlots[i] = playerSlots[0];
}

// Frees a player's slot; its fighter stays in the scene, without a player or device.
void VERURE::RemovePlayer(int32_t index)
{
    if (index < 0 || index >= kPlayers)
        return;
    if (playerCount > 0)
        --playerCount;
    if (auto* shooter = dynamic_cast<SHOOTER*>(GetPlayerShooter(index))) {
        shooter->playerSlot = -1;
        shooter->inputDevice = -1;
    }
    playerSlots[index] = SAFEID();
}

bool VERURE::TurnPlayerIntoAI(int32_t profile)
{
    // A player who left: the host's AI takes the fighter over, and the squad takes it back in as such.
    int32_t found = -1;
    for (int32_t i = 0; i < kPlayers && found < 0; ++i)
        if (profile >= 0 && slots[i].profile == profile)
            found = i;
    if (found < 0)
        return false;
    ACTOR* shooter = GetPlayerShooter(found);
    auto* member = dynamic_cast<IAICHARACTER*>(shooter);
    if (member && playerSquad)
        playerSquad->RemoveMember(member);
    slots[found].profile = -1;
    slots[found].aiPlayer = true;
    if (shooter)
        shooter->actorFlags |= kActorFlagAIControlled;
    if (auto* s = dynamic_cast<SHOOTER*>(shooter))
        if (auto* net = dynamic_cast<NETMAN*>(g_NetMan))
            s->ownerPeer = uint8_t(net->GetHostPeerIndex());
    if (member && playerSquad)
        playerSquad->AddMember(member);
    return true;
}

// The name shown for a player: the profile's, else "Player n" or "CPU n" numbered from 1.
std::u16string VERURE::GetPlayerNameText(int32_t index) const
{
    if (index < 0 || index >= kPlayers)
        return {};
    GAMEPROFILES* profiles = GameProfiles();
    if (profiles && profiles->Exists(slots[index].profile)) {
        std::u16string name = profiles->Name(slots[index].profile);
        if (!name.empty())
            return name;
    }
    ACTOR* shooter = GetPlayerShooter(index);
    // Without a profile name, "Player n" or "CPU n" from the localised strings.
    const bool computer = shooter && (shooter->actorFlags & kActorFlagAIControlled);
    const char16_t* format = LocalisedText(computer ? "player_types/cpu" : "player_types/player");
    WIDEFORMATVALUE value;
    value.integer = index + 1;
    // The localised text is a format with one number in it; core's formatter can never read
    // past that one value, whatever the text holds.
    return FormatWideOne(format ? format : u"ERROR %d", value, 511);
}

// Binds each player's HUD group ("player1" and on) in the visible HUD: the handles of its score,
// name and life bar are kept, the name is filled in, the bar filled with the fighter's life and
// the base takes the fighter's colour.
void VERURE::SetUpPlayerHud()
{
    GUIGROUP* hud = VisibleHudGroup();
    if (!hud)
        return;
    for (int32_t i = 0; i < kPlayers; ++i) {
        char name[20]; // "player" and any int
        std::snprintf(name, sizeof name, "player%d", i + 1);
        auto* group = dynamic_cast<GUIGROUP*>(hud->FindControl(name));
        if (!group)
            continue;
        hudGroups[i] = group->id;
        if (GUICONTROL* score = group->FindControl("glb_score"))
            hudScores[i] = score->id;
        if (auto* label = dynamic_cast<GUILABEL*>(group->FindControl("glb_gamertag"))) {
            label->SetLiteralText(GetPlayerNameText(i).substr(0, 511).c_str());
            hudNames[i] = label->id;
        }
        GUICONTROL* life = group->FindControl("life");
        hudLifeBars[i] = life ? life->id : SAFEID();
        if (auto* fighter = dynamic_cast<FIGHTER*>(GetPlayerShooter(i))) {
            SetPlayerHudBase(i, fighter->colorIndex);
            // The bar shows the fighter's life from the level's first frame, which is drawn
            // before the fighter's first step sets it.
            fighter->StepLifeBar();
        }
    }
}

// The group's base is swapped for the one of the colour (0 to 3).
void VERURE::SetPlayerHudBase(int32_t player, int32_t colour)
{
    if (player < 0 || player >= kPlayers || colour < 0 || colour > 3)
        return;
    if (auto* group = dynamic_cast<GUIGROUP*>(ControlById(hudGroups[player])))
        group->ReplaceControlByName("ggr_base", kHudBases[colour]);
}

void VERURE::SetHudWeaponIndex(int32_t slot, int32_t index)
{
    if (slot >= 0 && slot < kPlayers)
        hudWeaponIndex[slot] = index;
}

// The HUD life bar of a player, or null when the HUD shows none.
GUICONTROL* VERURE::GetPlayerLifeBar(int32_t index)
{
    if (index < 0 || index >= kPlayers)
        return nullptr;
    // The handle found last time, else a new search of the visible HUD.
    if (GUICONTROL* cached = ControlById(hudLifeBars[index]))
        return cached;
    hudLifeBars[index] = SAFEID();
    GUIGROUP* hud = VisibleHudGroup();
    if (!hud)
        return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "player%d", index + 1);
    auto* group = dynamic_cast<GUIGROUP*>(hud->FindControl(name));
    GUICONTROL* life = group ? group->FindControl("life") : nullptr;
    if (life)
        hudLifeBars[index] = life->id;
    return life;
}

void VERURE::SaveAllProfiles()
{
    KERNELCOMMANDSXA::s_saveProfilesHook = &WriteAllProfiles;
    WriteAllProfiles();
}

void VERURE::SetSaveProfilesHook() { KERNELCOMMANDSXA::s_saveProfilesHook = &WriteAllProfiles; }

void VERURE::KillAllPlayers()
{
    // The host kills; the deaths replicate. Protection is lifted first, as for any kill.
    if (!ActsAsHost())
        return;
    for (int32_t i = 0; i < playerCount; ++i) {
        auto* d = dynamic_cast<DESTRUCTIBLE*>(GetPlayerShooter(i));
        if (!d || !d->alive)
            continue;
        d->indestructible = false;
        d->immortal = false;
        d->lastDamageType = kDamageTypeNone;
        d->Damage(d->maxLife + 0.1f, -1);
    }
}

// The names scripts may use on the game: "pausemenu", "navmesh", "player<n>" for a player's
// shooter and "cam<n>" for its camera (the game camera for an actor that is no shooter); n is one
// digit, from 0.
CMDBASE* VERURE::FindObjectInMyContext(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "pausemenu") == 0) {
        ZIDER* gui = ZIDER::Instance();
        return gui && gui->pauseLayer ? gui->pauseLayer->group : nullptr;
    }
    if (std::strcmp(name, "navmesh") == 0)
        return NAVMESH::Current();
    if (const int32_t i = NameIndex(name, "player"); i >= 0)
        return i < kPlayers ? GetPlayerShooter(i) : nullptr;
    if (const int32_t i = NameIndex(name, "cam"); i >= 0) {
        ACTOR* shooter = i < kPlayers ? GetPlayerShooter(i) : nullptr;
        if (!shooter || !g_Scene)
            return nullptr;
        auto* s = dynamic_cast<SHOOTER*>(shooter);
        return g_Scene->GetActorBySafeId(s ? s->camera : gameCamera);
    }
    return nullptr;
}

VECTOR3 VERURE::GetPlayersCentre() const
{
    VECTOR3 sum;
    int32_t living = 0;
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        ACTOR* shooter = GetPlayerShooter(slot);
        if (!shooter || !IsPlayerAlive(slot))
            continue;
        sum = sum + shooter->GetPos();
        ++living;
    }
    return living ? sum * (1.0f / float(living)) : VECTOR3();
}

bool VERURE::IsPlayerAlive(int32_t slot) const
{
    ACTOR* shooter = GetPlayerShooter(slot);
    if (!shooter)
        return false;
    auto* destructible = dynamic_cast<DESTRUCTIBLE*>(shooter);
    return !destructible || destructible->IsAlive();
}

void VERURE::SwitchToSinglePlayer(int32_t excludedPeer)
{
    if (!networkGame)
        return;
    ++singlePlayerSwitches;
    ZIDER* gui = ZIDER::Instance();
    NETMAN* net = GetNetMan();
    if (gui) {
        // Choices are kept per peer position; the first remaining peer's becomes the lone player's.
        for (int32_t u = 0; u < kPlayers && net; ++u) {
            const NETPLAYER* player = net->GetPlayer(u);
            if (!player || player->peer == excludedPeer)
                continue;
            if (u != 0) {
                const int32_t choice = gui->GetPlayerCharacter(u);
                gui->SetPlayerCharacter(u, gui->GetPlayerCharacter(0));
                gui->SetPlayerCharacter(0, choice);
            }
            break;
        }
        gui->SetPlayerController(0, gui->GetMainGamepad());
    }
    networkGame = false;
    if (net) {
        net->ResetNetActors();
        net->EndSession();
    }
    if (GAMEPROFILES* profiles = GameProfiles())
        profiles->ResetLocalToSinglePlayer();
    if (gui)
        if (auto* messages = dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()))
            messages->DisplayMessage("disconnection/toSinglePlayerMode", CURSORMASTER::kDeviceMask);
    if (!gui || gui->pauseOnDisconnect)
        Pause();
}

} // namespace vossik

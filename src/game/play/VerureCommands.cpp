// The game object's scene-wide actor commands, its random buttons, its horde, trap and music
// commands and its small effect commands.
#include "core/interfaces/IScene.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Behavior2Object.h"
#include "Resources/system/Resources.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "game/common/GameConfig.h"
#include "game/destructibles/Destructible.h"
#include "game/spirits/SpiritTrap.h"
#include "game/common/GameProfiles.h"
#include "game/play/Room.h"
#include "game/characters/Shooter.h"
#include "game/play/Verure.h"
#include "game/front/Zider.h"
#include "game/spirits/Spirit.h"
#include "platform/Random.h"
#include "platform/Assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vossik {

namespace {

// A text script argument; empty, never null, when the script gave none.
const char* TextArg(const CMDARGS& args, uint32_t n)
{
    const char* text = "";
    args.GetStringArg(n, text);
    return text ? text : "";
}

// The active actors the test accepts, by handle: removing one may delete it at once.
template <class TEST> std::vector<SAFEID> ActiveActors(TEST test)
{
    std::vector<SAFEID> out;
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return out;
    for (ACTOR* a = scene->Actors().First(); a; a = scene->Actors().Next(a))
        if (a->IsActive() && !a->IsRemoved() && test(*a))
            out.push_back(a->id);
    return out;
}

// A scene actor by handle; null once it has gone.
ACTOR* ActorById(const SAFEID& id)
{
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    return scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(id)) : nullptr;
}

// True when the name begins with prefix; a null name never does.
bool StartsWith(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

// The scene commands below take their targets first and act on them after, so removing or
// switching one actor cannot disturb the walk over the scene's list.

int32_t VERURE::DeleteActorsType(const char* typeName)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return strcasecmp(a.GetActorTypeName(), typeName) == 0; });
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    for (const SAFEID& id : ids)
        scene->RemoveActorById(id);
    return int32_t(ids.size());
}

// Despite the name, the text may stand anywhere in the actor's name.
int32_t VERURE::RemoveByPrefix(const char* text)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return a.GetName() && std::strstr(a.GetName(), text); });
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    for (const SAFEID& id : ids)
        scene->RemoveActorById(id);
    return int32_t(ids.size());
}

// As RemoveByPrefix, the text anywhere in the name; the actors stay in the scene, inactive.
int32_t VERURE::DeactivateByPrefix(const char* text)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return a.GetName() && std::strstr(a.GetName(), text); });
    for (const SAFEID& id : ids)
        if (ACTOR* a = ActorById(id))
            a->SetActive(false);
    return int32_t(ids.size());
}

// A folder is a name prefix: "room1/" names every actor under room1. Only active actors are
// listed, so switching a folder on finds nothing that is off.
int32_t VERURE::SetFolderActorsActive(const char* prefix, bool active)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return StartsWith(a.GetName(), prefix); });
    for (const SAFEID& id : ids)
        if (ACTOR* a = ActorById(id))
            a->SetActive(active);
    return int32_t(ids.size());
}

// The fade runs as a queued B2FadeTo behaviour from each actor's present opacity.
int32_t VERURE::FadeFolderActors(const char* prefix, float opacity, float seconds)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return StartsWith(a.GetName(), prefix); });
    for (const SAFEID& id : ids) {
        ACTOR* a = ActorById(id);
        if (!a)
            continue;
        char text[96];
        std::snprintf(text, sizeof text, "%f, %f, %f", double(a->GetOpacity()), double(opacity), double(seconds));
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", a, text);
    }
    return int32_t(ids.size());
}

void VERURE::FillRandomButtons()
{
    for (int32_t p = 0; p < kPlayers; ++p) {
        for (int32_t& button : randomButtons[p])
            button = int32_t(double(Random15()) / 32768.0 * 4.0);
        buttonPositions[p] = 0;
    }
}

int32_t VERURE::GetNextButton(int32_t player)
{
    if (player < 0 || player >= kPlayers) {
        ERRORLOG::LogError("%s> player %d is outside the table", "VERURE::GetNextButton", player);
        return -1;
    }
    int32_t& at = buttonPositions[player];
    if (at >= kRandomButtons)
        at = 0;
    return randomButtons[player][at++];
}

void VERURE::CmdDeleteActorsType(SRESULT& result, const CMDARGS& args)
{
    DeleteActorsType(TextArg(args, 1));
    result.SetBool(true);
}

void VERURE::CmdRemoveByPrefix(SRESULT& result, const CMDARGS& args)
{
    RemoveByPrefix(TextArg(args, 1));
    result.SetBool(true);
}

void VERURE::CmdDeactivateByPrefix(SRESULT& result, const CMDARGS& args)
{
    DeactivateByPrefix(TextArg(args, 1));
    result.SetBool(true);
}

void VERURE::CmdActiveFolderActors(SRESULT& result, const CMDARGS& args)
{
    SetFolderActorsActive(TextArg(args, 1), true);
    result.SetBool(true);
}

void VERURE::CmdDeactiveFolderActors(SRESULT& result, const CMDARGS& args)
{
    SetFolderActorsActive(TextArg(args, 1), false);
    result.SetBool(true);
}

void VERURE::CmdFadeFolderActors(SRESULT& result, const CMDARGS& args)
{
    float opacity = 0.0f, seconds = 0.0f;
    args.GetFloatArg(2, opacity);
    args.GetFloatArg(3, seconds);
    FadeFolderActors(TextArg(args, 1), opacity, seconds);
    result.SetBool(true);
}

void VERURE::CmdGetNextButton(SRESULT& result, const CMDARGS& args)
{
    int32_t player = -1;
    args.GetIntArg(1, player);
    result.SetInt(GetNextButton(player));
}

void VERURE::CmdIsOnlineGame(SRESULT& result, const CMDARGS&) { result.SetBool(networkGame); }

// No pad rumble through this command: it only answers.
void VERURE::CmdAddVibrationAllPlayers(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

float VERURE::GetLoadingProgress() const
{
    if (loadingTotal <= 0)
        return 0.0f;
    BGLOADERS* loaders = BGLOADERS::Current();
    // The share of the loads counted at the start that have finished.
    const int32_t queued = loaders ? int32_t(loaders->PendingCount()) : 0;
    return float(loadingTotal - queued) / float(loadingTotal);
}

void VERURE::GameOver()
{
    for (int32_t i = 0; i < kPlayers; ++i)
        if (auto* shooter = dynamic_cast<DESTRUCTIBLE*>(GetPlayerShooter(i)))
            shooter->Kill();
}

void VERURE::GiveSpeedDemonAchievement()
{
    GAMEPROFILES* profiles = GameProfiles();
    if (!profiles || capturingPlayer < 0 || capturingPlayer >= kPlayers)
        return;
    const int32_t profile = slots[capturingPlayer].profile;
    // Only a local profile is written: a remote player's record belongs to its own peer.
    if (profile < 0 || !profiles->Exists(profile) || profiles->IsRemote(profile))
        return;
    profiles->WinAchievement(profile, ACHIEVEMENT_SPEEDDEMON);
}

std::string VERURE::GetRandomSong(int32_t category) const
{
    std::vector<std::string> songs;
    if (GAMECONFIGMASTER* config = GetGameConfig())
        for (int32_t i = 0; i < GAMECONFIGMASTER::kSongs; ++i) {
            const char* song = config->GetSong(i).CStr();
            if (song && song[0] && config->GetMusicCategory(i) == category)
                songs.emplace_back(song);
        }
    if (songs.empty()) {
        const bool named = category >= 0 && category < 7;
        ERRORLOG::LogError("%s> There are no songs defined of category: \"%s\"\n Check the songs list in GAMECONFIG",
                           "VERURE::GetRandomSong", named ? GAMECONFIGMASTER::kMusicCategoryNames[category] : "");
        return {};
    }
    // One song is played without a draw, which keeps the random sequence as it is.
    if (songs.size() == 1)
        return songs[0];
    const size_t pick = size_t(double(Random15()) / 32768.0 * double(songs.size()));
    VSK_ASSERT(pick < songs.size(), "the song drawn is past the list");
    return songs[pick];
}

bool VERURE::PlayMusicCategory(const char* category)
{
    const int32_t index = GetEnumIndex(GAMECONFIGMASTER::kMusicCategoryNames[0], category ? category : "");
    const std::string song = GetRandomSong(index);
    if (song.empty())
        return false;
    PlaySong(song.c_str());
    return true;
}

void VERURE::PlaySong(const char* song)
{
    if (ISOUNDMANAGER* sound = g_Resources ? g_Resources->GetSoundManager() : nullptr)
        sound->PlayMusic(song, 0.0f);
}

bool VERURE::SpawnInHorde(const char* templateName, const VECTOR3& position, const QUATERNION& orientation)
{
    ROOM* room = CurrentRoom();
    if (!room) {
        ERRORLOG::LogError("%s> null active room", "VERURE::SpawnInHorde");
        return false;
    }
    SPAWNERBASE* horde = room->CurrentHorde();
    if (!horde) {
        ERRORLOG::LogError("%s> null current horde", "VERURE::SpawnInHorde");
        return false;
    }
    // An unknown template spawns nothing; the horde still took the order.
    horde->Spawn(templateName, nullptr, position, orientation, 1.0f);
    return true;
}

void VERURE::DamageTeamTwo()
{
    // Dying shooters leave the team list: the walk runs over handles taken first.
    std::vector<SAFEID> targets;
    for (SHOOTER* shooter = SHOOTER::TeamHead(kSpiritTeam); shooter; shooter = shooter->NextInTeam())
        if (shooter->IsActive())
            targets.push_back(shooter->id);
    for (const SAFEID& id : targets)
        if (auto* shooter = dynamic_cast<DESTRUCTIBLE*>(ActorById(id)))
            shooter->ReceiveDamage(kWipeDamage, -1);
}

bool VERURE::FinishCurrentHorde(bool kill)
{
    ROOM* room = CurrentRoom();
    SPAWNERBASE* horde = room ? room->CurrentHorde() : nullptr;
    if (!horde)
        return false;
    horde->FinishSpawning();
    if (kill)
        DamageTeamTwo();
    return true;
}

SPIRITTRAP* VERURE::OpenTrap() const { return dynamic_cast<SPIRITTRAP*>(ActorById(openTrap)); }

bool VERURE::IsBossCapturable() const
{
    const auto* spirit = dynamic_cast<SPIRIT*>(ActorById(boss));
    return spirit && spirit->CanBeCaptured() && !OpenTrap();
}

void VERURE::ReturnOtherTraps()
{
    std::vector<SAFEID> returned;
    for (int32_t i = 0; i < kPlayers; ++i) {
        const auto* shooter = dynamic_cast<SHOOTER*>(GetPlayerShooter(i));
        if (!shooter || shooter->carriedTrap == openTrap ||
            std::find(returned.begin(), returned.end(), shooter->carriedTrap) != returned.end())
            continue;
        if (auto* trap = dynamic_cast<SPIRITTRAP*>(ActorById(shooter->carriedTrap))) {
            trap->ReturnToCarrier();
            returned.push_back(trap->id);
        }
    }
}

// Seconds left of the open trap's capture; 0 with no trap open.
float VERURE::GetTrapRemainingTime() const
{
    const SPIRITTRAP* trap = OpenTrap();
    return trap ? trap->captureTotal - trap->captureElapsed : 0.0f;
}

float VERURE::GetTrapSpiritHeight() const
{
    const SPIRITTRAP* trap = OpenTrap();
    if (!trap || !(trap->captureTotal > 0.0f))
        return 1.0f;
    return 1.0f - trap->captureProgress / trap->captureTotal;
}

// A network game never sets paused (see CanPause), so only OnContinue runs; a local game is
// also unpaused first.
void VERURE::ClosePause()
{
    if (networkGame) {
        OnContinue();
    } else if (paused) {
        paused = false;
        OnContinue();
    }
}

void VERURE::KillRumbler()
{
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    if (auto* rumbler = scene ? dynamic_cast<DESTRUCTIBLE*>(scene->FindActor("vehicle/rumbler")) : nullptr)
        rumbler->ReceiveDamage(kWipeDamage, -1);
}

void VERURE::RecuperateSfxVolume()
{
    if (RESOURCES* resources = RESOURCES::Instance())
        resources->SetSoundMasterVolume(savedSfxVolume);
}

void VERURE::CmdGetLoadingProgress(SRESULT& result, const CMDARGS&) { result.SetFloat(GetLoadingProgress()); }

void VERURE::CmdGameOver(SRESULT& result, const CMDARGS&)
{
    GameOver();
    result.SetBool(true);
}

void VERURE::CmdGiveSpeedDemonAchievement(SRESULT& result, const CMDARGS&)
{
    GiveSpeedDemonAchievement();
    result.SetBool(true);
}

void VERURE::CmdStartBulletFx(SRESULT& result, const CMDARGS& args)
{
    // The arguments are evaluated as the script expects; the effect itself is gone.
    for (uint32_t n = 1; n <= 6; ++n) {
        float value = 0.0f;
        args.GetFloatArg(n, value);
    }
    result.SetBool(true);
}

void VERURE::CmdPlayMusic(SRESULT& result, const CMDARGS& args) { result.SetBool(PlayMusicCategory(TextArg(args, 1))); }

void VERURE::CmdSpawnInHorde(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 position;
    QUATERNION orientation;
    args.GetV3Arg(2, position);
    args.GetANGArg(3, orientation);
    result.SetBool(SpawnInHorde(TextArg(args, 1), position, orientation));
}

void VERURE::CmdNuke(SRESULT& result, const CMDARGS&)
{
    DamageTeamTwo();
    result.SetBool(true);
}

// Kill: the horde stops spawning and its spirits die. End: it only stops spawning.
void VERURE::CmdKillCurrentHorde(SRESULT& result, const CMDARGS&)
{
    FinishCurrentHorde(true);
    result.SetBool(true);
}

void VERURE::CmdEndCurrentHorde(SRESULT& result, const CMDARGS&)
{
    FinishCurrentHorde(false);
    result.SetBool(true);
}

// The open trap's capture speed, raised or lowered by scripts.
void VERURE::CmdIncreaseTrapSpeed(SRESULT& result, const CMDARGS& args)
{
    float amount = 0.0f;
    args.GetFloatArg(1, amount);
    if (SPIRITTRAP* trap = OpenTrap())
        trap->AddTrapSpeed(amount);
    result.SetBool(true);
}

void VERURE::CmdDecreaseTrapSpeed(SRESULT& result, const CMDARGS& args)
{
    float amount = 0.0f;
    args.GetFloatArg(1, amount);
    if (SPIRITTRAP* trap = OpenTrap())
        trap->AddTrapSpeed(-amount);
    result.SetBool(true);
}

void VERURE::CmdIsTrapOpen(SRESULT& result, const CMDARGS&) { result.SetBool(OpenTrap() != nullptr); }

void VERURE::CmdGetTrapRemainingTime(SRESULT& result, const CMDARGS&) { result.SetFloat(GetTrapRemainingTime()); }

void VERURE::CmdGetTrapSpiritHeight(SRESULT& result, const CMDARGS&) { result.SetFloat(GetTrapSpiritHeight()); }

void VERURE::CmdClosePause(SRESULT& result, const CMDARGS&)
{
    ClosePause();
    result.SetBool(true);
}

void VERURE::CmdKillRumbler(SRESULT& result, const CMDARGS&)
{
    KillRumbler();
    result.SetBool(true);
}

void VERURE::CmdRecuperateSfxVolume(SRESULT& result, const CMDARGS&)
{
    RecuperateSfxVolume();
    result.SetBool(true);
}

void VERURE::CmdIsCinematicStopped(SRESULT& result, const CMDARGS&) { result.SetBool(!CinematicPlaying()); }

} // namespace vossik

// The game's script commands on the kernel: profiles, the selected level and difficulty, the
// local game's start and the relics of the current level.
#include "game/front/KernelCommandsXA.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/INetMan.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/SResult.h"
#include "core/text/WideFormat.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/interfaces/IResources.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/common/GameProfiles.h"
#include "game/common/ProfileRecord.h"
#include "game/templates/LevelConfig.h"
#include "game/front/Zider.h"

#include <cmath>
#include <strings.h>

namespace vossik {

// The last profile write asked for; RetryLastProfileWrite calls it again.
void (*KERNELCOMMANDSXA::s_saveProfilesHook)() = nullptr;

namespace {

// The profile commands work on the first (local) profile, and report when there is none.
GAMEPROFILES* FirstProfile(const char* caller)
{
    GAMEPROFILES* profiles = GameProfiles();
    if (profiles && profiles->Exists(0))
        return profiles;
    ERRORLOG::LogError("%s> Invalid profile idx %d", caller, 0);
    return nullptr;
}

// The level chosen in the menus; null before a level list exists.
LEVELCONFIGMASTER* SelectedLevel()
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    return levels ? levels->GetSelectedLevel() : nullptr;
}

} // namespace

CMDBASE* KERNELCOMMANDSXA::FindObjectInMyContext(const char* name)
{
    if (name && strcasecmp(name, "gameconfig") == 0)
        return GetGameConfig();
    if (name && strcasecmp(name, "selectedlevel") == 0)
        return SelectedLevel();
    return KERNELCOMMANDS::FindObjectInMyContext(name);
}

// The build's fixed answers to scripts.
void KERNELCOMMANDSXA::IsSteam(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::IsFinal(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void KERNELCOMMANDSXA::IsCheats(SRESULT& result, const CMDARGS&) { result.SetBool(false); }

// The intro has finished: from now on the loading screen may be skipped.
void KERNELCOMMANDSXA::FinishFlash(SRESULT& result, const CMDARGS&)
{
    if (ZIDER* gui = ZIDER::Instance())
        gui->SetCanSkipLoading(1);
    result.SetBool(true);
}

void KERNELCOMMANDSXA::SetSceneTimeFactor(SRESULT& result, const CMDARGS& args)
{
    float factor = 1.0f;
    if (!args.GetFloatArg(1, factor) || !g_Kernel) {
        result.SetBool(true);
        return;
    }
    // The factor scales every game step: NaN or an infinity would spread through every position,
    // a negative one would run the game backwards.
    if (std::isfinite(factor) && factor >= 0.0f)
        g_Kernel->timeFactor = factor;
    else
        ERRORLOG::LogError("%s> %g is not a time factor (0 or more) and is not taken",
                           "KERNELCOMMANDSXA::SetSceneTimeFactor", double(factor));
    result.SetBool(true);
}

void KERNELCOMMANDSXA::IsCoop(SRESULT& result, const CMDARGS&)
{
    auto* game = dynamic_cast<VERURE*>(g_Game);
    // Co-operative means exactly two players.
    result.SetBool(game && game->playerCount == 2);
}

// Difficulty 0, 1 and 2 are easy, medium and hard.
void KERNELCOMMANDSXA::IsEasy(SRESULT& result, const CMDARGS&)
{
    auto* game = dynamic_cast<VERURE*>(g_Game);
    result.SetBool(game && game->Difficulty() == DIFFICULTY_EASY);
}

void KERNELCOMMANDSXA::IsMedium(SRESULT& result, const CMDARGS&)
{
    auto* game = dynamic_cast<VERURE*>(g_Game);
    result.SetBool(game && game->Difficulty() == DIFFICULTY_MEDIUM);
}

void KERNELCOMMANDSXA::IsHard(SRESULT& result, const CMDARGS&)
{
    auto* game = dynamic_cast<VERURE*>(g_Game);
    result.SetBool(game && game->Difficulty() == DIFFICULTY_HARD);
}

// There is no online service, so never live.
void KERNELCOMMANDSXA::IsLive(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void KERNELCOMMANDSXA::GameExist(SRESULT& result, const CMDARGS&) { result.SetBool(g_Game != nullptr); }

void KERNELCOMMANDSXA::StartLocalGame(SRESULT& result, const CMDARGS&)
{
    result.SetBool(true);
    // The game object is made by the plug-in table; a second start while one exists is refused.
    if (g_NetMan)
        g_NetMan->SetSessionType(INETMAN::LOCAL);
    if (g_Game) {
        ERRORLOG::LogError("ERROR!!! trying to start a game when there is one active!!");
        return;
    }
    if (!PLUGINFACTORYTABLE.GAME) {
        ERRORLOG::LogError("KERNELCOMMANDSXA::StartLocalGame> no game factory is registered");
        return;
    }
    g_Game = PLUGINFACTORYTABLE.GAME();
}

void KERNELCOMMANDSXA::WriteFirstProfile()
{
    GAMEPROFILES* profiles = GameProfiles();
    if (profiles && profiles->Exists(0) && !profiles->IsRemote(0))
        profiles->Write(0);
}

void KERNELCOMMANDSXA::WriteProfile(SRESULT& result, const CMDARGS&)
{
    if (!FirstProfile("KERNELCOMMANDSXA::WriteProfile")) {
        result.SetBool(false);
        return;
    }
    // Kept, so that RetryLastProfileWrite can write again after a failure.
    s_saveProfilesHook = &WriteFirstProfile;
    WriteFirstProfile();
    result.SetBool(true);
}

void KERNELCOMMANDSXA::ReadProfile(SRESULT& result, const CMDARGS&)
{
    GAMEPROFILES* profiles = FirstProfile("KERNELCOMMANDSXA::ReadProfile");
    if (profiles)
        profiles->Read(0);
    result.SetBool(profiles != nullptr);
}

void KERNELCOMMANDSXA::IsReadingProfile(SRESULT& result, const CMDARGS&)
{
    GAMEPROFILES* profiles = FirstProfile("KERNELCOMMANDSXA::IsReadingProfile");
    result.SetBool(profiles && profiles->ReadState(0) == GAMEPROFILES::kReading);
}

void KERNELCOMMANDSXA::IsWritingProfile(SRESULT& result, const CMDARGS&)
{
    GAMEPROFILES* profiles = FirstProfile("KERNELCOMMANDSXA::IsWritingProfile");
    result.SetBool(profiles && profiles->WriteState(0) == GAMEPROFILES::kWriting);
}

void KERNELCOMMANDSXA::GetProfileNameBySlot(SRESULT& result, const CMDARGS& args)
{
    int32_t slot = 0;
    int32_t unused = 0;
    args.GetIntArg(1, slot);
    args.GetIntArg(2, unused);
    // The localised "Player %d" with the slot number; the second argument is read and not used.
    IRESOURCEMANAGER* strings = g_Resources ? g_Resources->FindManager("UNISTRINGS") : nullptr;
    auto* master = strings ? dynamic_cast<UNISTRINGSMASTER*>(strings->FindMaster("player_types/player")) : nullptr;
    const char16_t* format = master ? master->GetText().CStr() : nullptr;
    if (!format || !format[0]) {
        result.SetUnicodeString(u"");
        return;
    }
    WIDEFORMATVALUE value;
    value.type = WIDEFORMATVALUE::INTEGER;
    value.integer = slot;
    result.SetUnicodeString(FormatWideOne(format, value, 510).c_str());
}

void KERNELCOMMANDSXA::RetryLastProfileWrite(SRESULT& result, const CMDARGS&)
{
    if (s_saveProfilesHook)
        s_saveProfilesHook();
    result.SetBool(true);
}

// Sign-in, privileges, restrictions and presence belong to a platform service this system does
// not have: the answers let the menus go on.
void KERNELCOMMANDSXA::IsCurrentUserLogged(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::IsCurrentUserLiveLogged(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::CheckMultiplayerPrivilege(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::HaveChatRestriction(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void KERNELCOMMANDSXA::HaveContentRestriction(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void KERNELCOMMANDSXA::UpdatePresence(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::OnTimeMainMenuCheck(SRESULT& result, const CMDARGS&) { result.SetBool(true); }
void KERNELCOMMANDSXA::UnlockAllLevels(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

void KERNELCOMMANDSXA::RelicsFoundInCurrentLevel(SRESULT& result, const CMDARGS&)
{
    LEVELCONFIGMASTER* level = SelectedLevel();
    GAMEPROFILES* profiles = GameProfiles();
    const PROFILERECORD* record = profiles && profiles->Exists(0) ? profiles->Record(0) : nullptr;
    int32_t found = 0;
    // A level's relics are bits 0-29 of its relic mask.
    if (level && record) {
        const uint32_t bits = uint32_t(level->GetRelicsInThisLevel());
        for (int32_t i = 0; i < PROFILERECORD::kRelics; ++i)
            if ((bits >> i) & 1u && record->relicsFound[i] != 0)
                ++found;
    }
    result.SetInt(found);
}

void KERNELCOMMANDSXA::TotalRelicsInCurrentLevel(SRESULT& result, const CMDARGS&)
{
    LEVELCONFIGMASTER* level = SelectedLevel();
    result.SetInt(level ? level->CountRelics() : 0);
}

// No trophies; the rating shown is the fixed one.
void KERNELCOMMANDSXA::InitTrophies(SRESULT& result, const CMDARGS&) { result.SetBool(false); }
void KERNELCOMMANDSXA::GetGameRating(SRESULT& result, const CMDARGS&) { result.SetString("ESRB"); }

#define VSK_KCMD(Method, Min, Max) VSK_CMD(KERNELCOMMANDSXA, Method, Min, Max)

// Name, and the least and most arguments a script may pass.
CMDINFO KERNELCOMMANDSXA::s_commands[] = {
    VSK_KCMD(IsSteam, 0, 0),
    VSK_KCMD(IsFinal, 0, 0),
    VSK_KCMD(IsCheats, 0, 0),
    VSK_KCMD(FinishFlash, 0, 0),
    VSK_KCMD(SetSceneTimeFactor, 1, 1),
    VSK_KCMD(IsCoop, 0, 0),
    VSK_KCMD(IsEasy, 0, 0),
    VSK_KCMD(IsMedium, 0, 0),
    VSK_KCMD(IsHard, 0, 0),
    VSK_KCMD(IsLive, 0, 0),
    VSK_KCMD(GameExist, 0, 0),
    VSK_KCMD(StartLocalGame, 0, 0),
    VSK_KCMD(WriteProfile, 1, 1),
    VSK_KCMD(ReadProfile, 1, 1),
    VSK_KCMD(IsReadingProfile, 1, 1),
    VSK_KCMD(IsWritingProfile, 1, 1),
    VSK_KCMD(GetProfileNameBySlot, 2, 2),
    VSK_KCMD(RetryLastProfileWrite, 0, 0),
    VSK_KCMD(IsCurrentUserLogged, 0, 1),
    VSK_KCMD(IsCurrentUserLiveLogged, 0, 1),
    VSK_KCMD(CheckMultiplayerPrivilege, 0, 0),
    VSK_KCMD(HaveChatRestriction, 0, 0),
    VSK_KCMD(HaveContentRestriction, 0, 0),
    VSK_KCMD(UpdatePresence, 1, 1),
    VSK_KCMD(OnTimeMainMenuCheck, 0, 0),
    VSK_KCMD(UnlockAllLevels, 0, 0),
    VSK_KCMD(RelicsFoundInCurrentLevel, 0, 1),
    VSK_KCMD(TotalRelicsInCurrentLevel, 0, 0),
    VSK_KCMD(InitTrophies, 0, 0),
    VSK_KCMD(GetGameRating, 0, 0),
    CMDINFO{},
};

#undef VSK_KCMD

namespace {
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

RUNNERCLASS KERNELCOMMANDSXA::s_runner{"KERNELCOMMANDSXA", "KERNELCOMMANDSXA", &runner::KERNELCOMMANDS,
                                        KERNELCOMMANDSXA::s_commands, g_noAttributes};

} // namespace vossik

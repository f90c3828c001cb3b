// The script commands of the user-interface classes and of the game's front-end classes, as the
// class registry holds them after start-up registration, against the lists written out below:
// every command present with its argument counts, none missing, none extra. Templates and
// actors that offer no commands of their own must keep empty tables.
#include "../core/ErrorCapture.h"
#include "Scene/Actor.h"
#include "animation/AnimationKinds.h"
#include "core/base/CallbackList.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/RunnerRegistry.h"
#include "game/play/GameClasses.h"
#include "gui/base/GuiControl.h"
#include "gui/text/TextMaster.h"
#include "render/dx9/RendererDX9.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace vossik;

namespace {

// One expected command: its script name and the lowest and highest argument count the registry
// must hold for it. Equal bounds mean a fixed count, while a row such as {"AddControl", 4, 6}
// stands for a range of four to six.
struct ROW {
    // Points at a string literal, which lives as long as the program, so rows can be copied
    // between vectors with nothing to own or free.
    const char* name;
    // Both bounds must match exactly. A registered range of 0-1 against a listed 1-1 counts as a
    // difference, although one argument would fit either.
    int32_t minArgs, maxArgs;
};

// One class with the complete list of rows its own table must hold. Inherited commands do not
// belong here: GUIBUTTON lists three rows, although a script also reaches the GUICONTROL commands
// through it.
struct TABLE {
    // The name under which the class is looked up in the registry. If no class is registered under
    // it, Differences reports that single fact and compares no rows.
    const char* className;
    // Order is free, because rows are looked up by name. An empty list is still a real check: any
    // row found in the class's table is then reported as extra. Each name may stand here once
    // only, since a second entry would be reported as missing.
    std::vector<ROW> rows;
};

// The behaviour-queue commands every control offers, each with a fixed count.
std::vector<ROW> BehaviourRows()
{
    // Names are compared character by character, so they must be spelled here just as they are
    // registered. A spelling changed on one side alone shows up as two differences, one name
    // missing and another not in the list.
    return {{"QueueBh2", 2, 2},
            {"ClearBh2Queue", 0, 0},
            {"B2FadeIn", 1, 1},
            {"B2FadeOut", 1, 1},
            {"B2FadeTo", 3, 3},
            {"B2FadeToLoop", 3, 3},
            {"B2FadeToAndBackLoop", 3, 3},
            {"B2FadeToSwitch", 3, 3},
            {"B2Scale2To", 3, 3},
            {"B2Scale2ToLoop", 3, 3},
            {"B2Scale2ToAndBackLoop", 3, 3},
            {"B2Scale2ToSwitch", 3, 3},
            {"B2Scale3To", 3, 3},
            {"B2Rotate2", 3, 3},
            {"B2Rotate2Loop", 3, 3},
            {"B2Rotate2AndBackLoop", 3, 3},
            {"B2Rotate2Switch", 3, 3},
            {"B2Rotate3", 3, 3},
            {"B2Rotate2To", 2, 2},
            {"B2Rotate3To", 2, 2},
            {"B2Die", 1, 1},
            {"B2FolllowMaxPath", 2, 2},
            {"B2LookAtPath", 1, 1},
            {"B2Move", 3, 3},
            {"B2MoveTo", 2, 2},
            {"B2MoveToLoop", 2, 2},
            {"B2MoveToAndBackLoop", 2, 2},
            {"B2MoveToSwitch", 2, 2},
            {"B2Move3", 3, 3},
            {"B2Goto3", 2, 2}};
}

// Builds the whole expected table of GUICONTROL: the 30 behaviour rows followed by 15 of the
// control itself, 45 in all. The other control classes do not repeat these rows in their lists.
std::vector<ROW> ControlRows()
{
    std::vector<ROW> rows = BehaviourRows();
    // Five of the values here come in pairs: the "GetAbs" command takes no argument, and its
    // "AbsToRel" counterpart takes the one value to convert. A new pair needs both rows.
    const ROW own[] = {{"Close", 0, 0},
                       {"ForceMouseOver", 0, 0},
                       {"ForceCursorOver", 0, 0},
                       {"ForceActualization", 0, 0},
                       {"GetMasterName", 0, 0},
                       {"GetAbsScreenPos", 0, 0},
                       {"AbsToRelScreenPos", 1, 1},
                       {"GetAbsSize", 0, 0},
                       {"AbsToRelSize", 1, 1},
                       {"GetAbsOrientation", 0, 0},
                       {"AbsToRelOrientation", 1, 1},
                       {"GetAbsZSort", 0, 0},
                       {"AbsToRelZSort", 1, 1},
                       {"GetAbsOpacity", 0, 0},
                       {"AbsToRelOpacity", 1, 1}};
    rows.insert(rows.end(), std::begin(own), std::end(own));
    return rows;
}

// The user interface: the system object, controls of every kind, messages and the console.
std::vector<TABLE> InterfaceTables()
{
    // Each class is checked on its own, so one name may carry different counts in different
    // classes: GetCursorMask takes one argument on GUI and none on GUICLICKABLE. For the same
    // reason SetBackgroundVertices is listed separately for GUIBUTTON, GUIEDITBOX and GUIPICTURE.
    // A command moved from one of these classes into a shared base would have to move in these
    // lists too.
    return {
        {"GUI",
         {{"BlackZSort", 1, 1},
          {"BlackOpacity", 1, 1},
          {"BlackFade", 3, 3},
          {"GetGameConsoleRegion", 0, 0},
          {"GetGameConsoleLocale", 0, 0},
          {"PlayClickSound", 0, 0},
          {"PlaySelectSound", 0, 0},
          {"BlockInput", 0, 0},
          {"BlockInputTimed", 1, 1},
          {"UnBlockInput", 0, 0},
          {"IsInputBlocked", 0, 0},
          {"GoToNextClickable", 1, 1},
          {"SetCursorMask", 2, 2},
          {"GetCursorMask", 1, 1},
          {"GetCursorPos", 1, 1},
          {"GetInputDevice", 0, 0},
          {"CreateGuiLayer", 3, 3},
          {"DisplayGroup", 2, 2}}},
        {"GUICONTROL", ControlRows()},
        {"GUICLICKABLE",
         {{"Click", 0, 1}, {"DClick", 0, 1}, {"GetCursorMask", 0, 0}, {"HasFocus", 0, 0}, {"OverrideCursor", 1, 1}}},
        {"GUIGROUP",
         {{"AddControl", 4, 6},
          {"ReplaceControl", 2, 2},
          {"CloseControl", 1, 1},
          {"ReloadControl", 1, 1},
          {"RunCmd", 1, 1},
          {"EvalCmd", 1, 1},
          {"OverrideControl", 2, 2},
          {"RandomReload", 0, 0},
          {"ForceClick", 0, 0},
          {"PauseKeyFx", 0, 0},
          {"PlayKeyFx", 0, 0},
          {"StopKeyFx", 0, 0},
          {"HasControl", 1, 1}}},
        {"GUIBUTTON",
         {{"SetBackgroundVertices", 4, 4}, {"SetBackgroundVerticesScreenPos", 4, 4}, {"SetRolloverVertices", 4, 4}}},
        {"GUIEDITBOX", {{"DoneInput", 0, 0}, {"Length", 1, 1}, {"IsEmpty", 1, 1}, {"SetBackgroundVertices", 4, 4}}},
        {"GUISCROLLBAR", {{"StepDown", 0, 0}, {"StepUp", 0, 0}}},
        {"GUILABEL", {}},
        {"GUIPICTURE", {{"SetBackgroundVertices", 4, 4}}},
        {"GUIPROGRESSBAR", {{"Increment", 0, 0}, {"IncrementByValue", 1, 1}}},
        {"GUIRICHTEXT",
         {{"NextPage", 0, 0},
          {"PrevPage", 0, 0},
          {"NumPages", 0, 0},
          {"NumLines", 0, 0},
          {"TextIsDisplayed", 0, 0},
          {"NewCtrlSize", 2, 2},
          {"DisplayFullText", 0, 0},
          {"ResetTextDisplayed", 0, 0}}},
        {"GUIACTOR", {{"SetAsPivotForLayer", 5, 5}}},
        {"GUIRESOURCE", {{"SetAsPivotForLayer", 5, 5}}},
        {"GUIMESSAGESYSTEM",
         {{"DisplayMessage", 1, 2},
          {"CloseMessage", 0, 0},
          {"RemoveMessage", 1, 1},
          {"RemoveMessagesWithLowPrio", 0, 0},
          {"IsMessageDisplayed", 1, 1},
          {"RemoveAllMessages", 0, 0},
          {"IsAnyMessageDisplayed", 0, 0},
          {"GetMessageTitle", 0, 0},
          {"GetMessageTitleRes", 0, 0},
          {"GetMessageMainText", 0, 0},
          {"GetMessageMainTextRes", 0, 0},
          {"GetButtonText", 1, 1},
          {"GetButtonTextRes", 1, 1},
          {"DoButtonAction", 1, 1},
          {"ExcecuteActivateScript", 0, 0},
          {"ExcecuteDeactivateScript", 0, 0},
          {"ExcecuteStepScript", 0, 0},
          {"ExistAction", 1, 1}}},
        {"GUIDEBUGMESSAGE", {{"DisplayMessage", 1, 1}}},
        // Templates: data only.
        {"GUICONTROLMASTER", {}},
        {"GUICLICKABLEMASTER", {}},
        {"GUIGROUPMASTER", {}},
        {"GUIBUTTONMASTER", {}},
        {"GUIEDITBOXMASTER", {}},
        {"GUISCROLLBARMASTER", {}},
        {"GUILABELMASTER", {}},
        {"GUIPICTUREMASTER", {}},
        {"GUIPROGRESSBARMASTER", {}},
        {"GUIRICHTEXTMASTER", {}},
        {"GUIACTORMASTER", {}},
        {"GUIRESOURCEMASTER", {}},
        {"GUIMESSAGEMASTER", {}},
        {"CURSORMASTER", {}},
        {"TEXTMASTER", {}},
    };
}

// The game's front end: the game object (whose table also carries the five commands of its engine
// base, the game object being the only one of that base), the interface object, the global
// command object, and the templates and level actors without commands.
std::vector<TABLE> FrontEndTables()
{
    // The rows of VERURE all have fixed counts. Optional arguments occur in ZIDER, with
    // OpenDialogEx at 3 to 5 and ShowAchievementUI at 0 to 1, and in three KERNELCOMMANDSXA rows
    // at 0 to 1. Making an argument optional in the game means widening the range here, as the
    // bounds are compared and not just the names.
    return {
        {"VERURE",
         {{"Load", 1, 1},
          {"IsLoading", 0, 0},
          {"IsPlaying", 0, 0},
          {"PauseGame", 0, 0},
          {"ContinueGame", 0, 0},
          {"DeleteActorsType", 1, 1},
          {"CameraPanTo", 2, 2},
          {"CameraPanBack", 1, 1},
          {"CameraAttachTo", 1, 1},
          {"CameraDetach", 1, 1},
          {"GetCameraAng", 0, 0},
          {"SetCameraTo", 1, 1},
          {"FixTrapCamera", 3, 3},
          {"GetLoadingProgress", 0, 0},
          {"GameOver", 0, 0},
          {"IdolCollected", 0, 0},
          {"GiveSpeedDemonAchievement", 0, 0},
          {"GiveRockstarAchievement", 0, 0},
          {"LoadStartPos", 2, 2},
          {"StartFromLastRoom", 0, 0},
          {"JumpToNextRoom", 0, 0},
          {"ClearLeftoverElements", 0, 0},
          {"ReviveAllPlayers", 0, 0},
          {"RemoveByPrefix", 1, 1},
          {"DeactivateByPrefix", 1, 1},
          {"GetPlayerName", 1, 1},
          {"GetPlayerCount", 0, 0},
          {"AddStats", 3, 3},
          {"AddTrapScore", 1, 1},
          {"GetSurvivorBonus", 1, 1},
          {"StartBulletFx", 6, 6},
          {"StartIrEffect", 1, 1},
          {"SetBlurTarget", 1, 1},
          {"PlayMusic", 1, 1},
          {"SpawnInHorde", 3, 3},
          {"GetNextButton", 1, 1},
          {"ActiveFolderActors", 1, 1},
          {"DeactiveFolderActors", 1, 1},
          {"FadeFolderActors", 3, 3},
          {"Nuke", 0, 0},
          {"KillCurrentHorde", 0, 0},
          {"EndCurrentHorde", 0, 0},
          {"IncreaseTrapSpeed", 1, 1},
          {"DecreaseTrapSpeed", 1, 1},
          {"IsTrapOpen", 0, 0},
          {"GetTrapRemainingTime", 0, 0},
          {"GetTrapSpiritHeight", 0, 0},
          {"IsOnlineGame", 0, 0},
          {"ClosePause", 0, 0},
          {"ShowScoreScreen", 0, 0},
          {"LoadNextLevel", 0, 0},
          {"ReplayLevel", 0, 0},
          {"AddVibrationAllPlayers", 2, 2},
          {"KillRumbler", 0, 0},
          {"KillAllPlayers", 0, 0},
          {"RecuperateSfxVolume", 0, 0},
          {"hd", 0, 0},
          {"sd", 0, 0},
          {"hmd", 0, 0},
          {"smd", 0, 0},
          {"IsCinematicStopped", 0, 0},
          {"RebuildQuadTree", 0, 0},
          {"Addtoleaderboards", 2, 2}}},
        {"ZIDER",
         {{"GetCurrentGamepad", 0, 0},
          {"HasValidProfile", 1, 1},
          {"ShowSignInUI", 1, 1},
          {"NextDifficulty", 0, 0},
          {"PrevDifficulty", 0, 0},
          {"GetDifficultyText", 0, 0},
          {"DisplayTutorial", 2, 2},
          {"SelectNextLevel", 0, 0},
          {"SelectPrevLevel", 0, 0},
          {"ResetLevelSelection", 0, 0},
          {"OpenDialog", 4, 4},
          {"OpenDialogEx", 3, 5},
          {"CloseDialog", 1, 1},
          {"UpdateDialog", 2, 2},
          {"_BlockUntilConfirmation", 2, 2},
          {"LoadMainMenu", 0, 0},
          {"LoadMainMenuFromVideo", 0, 0},
          {"DetectPlayer", 2, 2},
          {"DisplayHud", 1, 1},
          {"AddGroupToHud", 2, 2},
          {"GetStatsProgress", 2, 2},
          {"GetProfileStats", 3, 3},
          {"GetClearedLevelStats", 2, 2},
          {"GetTotalScore", 1, 1},
          {"AddToTotalScore", 2, 2},
          {"GamePlayerName", 1, 1},
          {"GamePlayerTeam", 1, 1},
          {"GamePlayerIsPlaying", 1, 1},
          {"GamePlayerSlotByTeamPos", 2, 2},
          {"ShowAchievementUI", 0, 1},
          {"IsAchievementWon", 2, 2},
          {"WinAchievement", 2, 2},
          {"GameLocalPlayerSlot", 0, 0},
          {"GameLocalTargetSlot", 0, 0},
          {"DefinePlayer", 0, 0},
          {"LoadLeaderboards", 1, 1},
          {"BlockPauseScreen", 0, 0},
          {"UnblockPauseScreen", 0, 0},
          {"SaveSoundOptions", 0, 0},
          {"UseCharacter", 2, 2},
          {"RandomCharacter", 1, 1},
          {"ReleaseCharacter", 2, 2},
          {"ResetCharacters", 0, 0},
          {"GetSlotCharacter", 1, 1},
          {"RequestLobbyUpdate", 0, 0},
          {"CheckHostAnswer", 0, 0},
          {"SkipCinematic", 0, 0},
          {"StopCinematic", 0, 0},
          {"SetSinglePlayerCharacters", 0, 0},
          {"GetRumbleIntensity", 1, 1},
          {"SetRumbleIntensity", 2, 2},
          {"TestRumbleIntensity", 2, 2},
          {"ResetConfigLevelSelection", 0, 0},
          {"ShowGamercard", 2, 2},
          {"GetGamertag", 1, 1},
          {"DisplayCinematic", 2, 2},
          {"ForceClosePauseMenu", 0, 0},
          {"InitResolutionSelector", 0, 0},
          {"NextResolution", 0, 0},
          {"PrevResolution", 0, 0},
          {"SetSelectedResolution", 0, 0},
          {"ConfirmResolution", 0, 0},
          {"RevertResolution", 0, 0},
          {"IsLoneHero", 0, 0},
          {"IsSurvivorMode", 0, 0},
          {"ActiveLoneHero", 0, 0},
          {"ActiveSurvivorMode", 0, 0},
          {"ResetSpecialModes", 0, 0}}},
        {"KERNELCOMMANDSXA",
         {{"IsSteam", 0, 0},
          {"IsFinal", 0, 0},
          {"IsCheats", 0, 0},
          {"FinishFlash", 0, 0},
          {"SetSceneTimeFactor", 1, 1},
          {"IsCoop", 0, 0},
          {"IsEasy", 0, 0},
          {"IsMedium", 0, 0},
          {"IsHard", 0, 0},
          {"IsLive", 0, 0},
          {"GameExist", 0, 0},
          {"StartLocalGame", 0, 0},
          {"WriteProfile", 1, 1},
          {"ReadProfile", 1, 1},
          {"IsReadingProfile", 1, 1},
          {"IsWritingProfile", 1, 1},
          {"GetProfileNameBySlot", 2, 2},
          {"RetryLastProfileWrite", 0, 0},
          {"IsCurrentUserLogged", 0, 1},
          {"IsCurrentUserLiveLogged", 0, 1},
          {"CheckMultiplayerPrivilege", 0, 0},
          {"HaveChatRestriction", 0, 0},
          {"HaveContentRestriction", 0, 0},
          {"UpdatePresence", 1, 1},
          {"OnTimeMainMenuCheck", 0, 0},
          {"UnlockAllLevels", 0, 0},
          {"RelicsFoundInCurrentLevel", 0, 1},
          {"TotalRelicsInCurrentLevel", 0, 0},
          {"InitTrophies", 0, 0},
          {"GetGameRating", 0, 0}}},
        {"GAMECONFIGMASTER", {}},
        {"LEVELCONFIGMASTER", {}},
        {"PICTUREPAGEMASTER", {}},
        {"COMICMASTER", {}},
        {"DAMAGEMASTER", {}},
        {"FXCONFIGMASTER", {}},
        {"INTERACTIONMASTER", {}},
        {"SQUADCONFIGMASTER", {}},
        {"WORKTASKMASTER", {}},
        {"NAVMESHCONFIGMASTER", {}},
        {"OBSTACLEAVOIDANCEQUERYMASTER", {}},
        {"PRECACHEXA", {}},
        {"SHOOTERCAMERA", {}},
        {"CAMERAHOLDER", {}},
        {"CAMERALIMIT", {}},
        {"CAMERAOVERRIDE", {}},
        {"GRAPHCAMERA", {}},
        {"BLURTARGET", {}},
    };
}

// The game's actors and the skinned model copies: each class's own rows.
std::vector<TABLE> ActorTables()
{
    // Several names recur because each class registers its own row: CreateAmmo in DESTRUCTIBLE and
    // AMMO, SetOrientation in FIGHTER and VEHICLE, RequestNavmeshUpdate in DESTRUCTIBLE and
    // PLATFORM. Removing one of them from a class is reported as missing even if another class
    // still offers the same name. The classes at the end with empty lists must register no rows of
    // their own.
    return {
        {"ANIMATEDMODELRESOURCE", {{"PlayAnimation", 2, 5}, {"BlendAnimation", 3, 6}, {"EmmitParticles", 1, 1}}},
        {"BONEDMODELRESOURCE",
         {{"SetMotionController", 1, 13},
          {"Explode", 0, 0},
          {"SetExplosion", 3, 3},
          {"RemoveMotionController", 0, 0},
          {"ChangeMaterial", 2, 2}}},
        {"DESTRUCTIBLE",
         {{"CreateWeapon", 3, 3},      {"ShakeResource", 3, 3},     {"CreateMyFX", 3, 3},
          {"Kill", 0, 0},              {"KillEx", 1, 1},            {"HitMe", 1, 1},
          {"KilledByShooter", 0, 0},   {"CreatePowerUp", 2, 2},     {"MoveTo", 2, 2},
          {"CreateAmmo", 1, 2},        {"ClearColliders", 0, 0},    {"GetDamageType", 0, 0},
          {"BlockInteractions", 1, 1}, {"StartWork", 1, 1},         {"SetDefaultInteractive", 1, 1},
          {"IsAlive", 0, 0},           {"SetLife", 1, 1},           {"GetLifePercentage", 0, 0},
          {"Revive", 0, 0},            {"RequestNavmeshUpdate", 0, 0}, {"Destroy", 0, 0},
          {"OverrideDamageFactors", 1, 1}, {"IsOwner", 0, 0}}},
        {"SHOOTER",
         {{"FireAmmoFromBone", 3, 3},  {"BlockWeapon", 2, 2},          {"BlockMovement", 1, 1},
          {"PlayAction", 2, 2},        {"PlayCycle", 2, 2},            {"PlayActionThenCycle", 4, 4},
          {"DestroyAllWeapons", 0, 0}, {"RemoveWeapon", 1, 1},         {"MyKillerCopyMyCamera", 0, 0},
          {"ReleaseCopyCamera", 0, 0}, {"UseCameraAnimationMaster", 2, 2}, {"SpecialKill", 2, 2},
          {"GetTargetPosition", 0, 0}, {"CancelAttack", 0, 0},         {"BlockBlends", 1, 1},
          {"GetCameraBehaviorName", 0, 0}, {"IsAIControlled", 0, 0},   {"TeleportTo", 1, 1},
          // The targeting marker's two operations, reachable from scripts too.
          {"CreateTargetingHelper", 3, 3}, {"RemoveTargetingHelper", 0, 0}}},
        {"FIGHTER",
         {{"SetFighterActionState", 1, 1}, {"GetFighterActionState", 0, 0}, {"QueueActionState", 2, 2},
          {"Grab", 0, 0},                  {"DiscountBullet", 0, 0},        {"PickupDestructible", 0, 0},
          {"ReleasePickup", 0, 0},         {"SetOrientation", 1, 1},        {"CopyActorPosition", 1, 1},
          {"AttachToDestructible", 2, 2},  {"SetRelativeToActor", 3, 3},    {"EnableAbility", 1, 1},
          {"DisableAbility", 1, 1},        {"GiveWeapon", 1, 1},            {"GetBulletPercentage", 0, 0},
          {"ChangeBonedModel", 1, 1},      {"PlayBlockAction", 2, 2},       {"PlayDeath", 0, 2},
          {"SetVehicleModeOn", 0, 0},      {"SetVehicleModeOff", 0, 0},     {"SoftHit", 0, 0},
          {"AddVibration", 2, 2}}},
        {"DOOR", {{"OpenDoor", 0, 0}, {"CloseDoor", 0, 0}, {"ToggleDoor", 0, 0}}},
        {"AMMO", {{"CreateAmmo", 1, 2}, {"CreateAmmoOnFusionBeam", 1, 1}}},
        {"VEHICLE", {{"SetOrientation", 1, 1}, {"SetPilot", 0, 0}, {"SetCopilot", 0, 0}}},
        {"SPIRIT", {{"GetSnareCount", 0, 0}, {"AddToCurrentHorde", 0, 0}}},
        {"WEAPON", {{"FireAmmo", 1, 1}, {"Fire", 0, 0}, {"FireToPosition", 1, 1}}},
        {"ROOM", {{"ActivateHordes", 0, 0}, {"LockDoors", 0, 0}, {"UnlockDoors", 0, 0}, {"DeleteHordes", 0, 0}}},
        {"RAIL",
         {{"Stop", 0, 0},
          {"Reset", 0, 0},
          {"Resume", 0, 0},
          {"Wait", 1, 1},
          {"SetRailSpeed", 1, 1},
          {"SetRailAcceleration", 1, 1},
          {"SetDirection", 1, 1},
          {"GetDirection", 0, 0},
          {"GetDistance", 0, 0},
          {"GetCursorPosition", 0, 0}}},
        {"PLATFORM", {{"RequestNavmeshUpdate", 0, 0}}},
        {"SPAWNERBULLYING", {{"PauseAllChildren", 0, 0}}},
        {"MARKER", {}},
        {"SPIRITTRAP", {}},
        {"POWERUP", {}},
        {"LEVEL", {}},
        {"SPIRITHORDE", {}},
        {"SPAWNERRANGE", {}},
        {"TRIGGERSYNC", {}},
        {"HIDE", {}},
        {"STARTPOS", {}},
        {"GRAPHPATROL", {}},
    };
}

// Runs the registration sequence again before each test, because the callback lists and the
// registry are globals that outlive the fixture object. A test can therefore run alone or in any
// order.
class ScriptCommandTables : public ::testing::Test {
protected:
    // The order matters: old callbacks go first, then the defaults and tables are installed, and
    // only then are the classes registered that the tests look up.
    void SetUp() override
    {
        // The callback lists are shared by the whole process, so entries left by an earlier test
        // would otherwise still be present during this registration.
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
        // Comes after both lists have been emptied, so that nothing it installs is wiped out again
        // by the clearing.
        InstallSceneDefaults();
        // What start-up does: the interface's tables bound, then the engine's classes, the
        // graphics layer's and the game's registered.
        BindGuiControlTables();
        // The text templates have an installer of their own, separate from the binding of the
        // control tables. TEXTMASTER is among the classes checked, with an empty list.
        TEXTMASTER::InstallClassTables();
        InstallAnimationKinds();
        // The ids that the tests look up come from this call and the two after it. A class that
        // drops out of all three is reported as "class not registered" and not as a list of
        // missing commands.
        LoadRunnersInformation();
        RegisterDirect3D9Runners();
        RegisterGameClasses();
    }
    // Empties the two callback lists for whichever test runs next in this process. The registry
    // itself is not reset here, so code that runs later can still find the classes registered
    // above.
    void TearDown() override
    {
        ClassRegistrationCallbacks.Clear();
        ActorTypeCallbacks.Clear();
    }

    // The class's own rows against the list: every difference, one line each.
    static std::vector<std::string> Differences(const TABLE& table)
    {
        // Differences are collected, not asserted one by one, so a single run shows everything
        // that is wrong with a class. An empty result means the table and the list agree.
        std::vector<std::string> out;
        const int32_t id = FindRunnerByTypeName(table.className);
        // A negative id means the name is unknown. Returning here also keeps it from being used as
        // an index into the command tables below.
        if (id < 0)
            return {"class not registered"};
        // Holds the registered rows by name, each with its lowest and highest count. Matched rows
        // are taken out later, and being a sorted map it reports the leftovers in alphabetical
        // order.
        std::map<std::string, std::pair<int32_t, int32_t>> own;
        // Reads the class's own table only and does not climb to its bases. A null table means no
        // commands, which leaves the map empty and suits the classes with empty lists. Otherwise
        // the rows run up to one whose name is null, so a table without that end row would be read
        // past its end. When a name occurs twice, the map keeps the first row and the second is
        // reported as "twice".
        if (const CMDINFO* rows = g_RunnerRegistry.commandTable[id])
            for (const CMDINFO* row = rows; row->name; ++row)
                if (!own.emplace(row->name, std::make_pair(row->minArgs, row->maxArgs)).second)
                    out.push_back(std::string("twice: ") + row->name);
        // Goes from the list to the registry and finds missing names and wrong counts. The
        // opposite direction, commands that are registered but not listed, is covered by what
        // remains in the map afterwards.
        for (const ROW& row : table.rows) {
            const auto found = own.find(row.name);
            if (found == own.end()) {
                out.push_back(std::string("missing: ") + row.name);
                // There is no registered entry to compare or to erase, so the rest of the loop
                // body would work on the end iterator.
                continue;
            }
            // The registered range is printed first and the listed one second. If AddControl were
            // registered with 4 to 5 arguments, the line would read "arguments of AddControl: 4-5,
            // not 4-6".
            if (found->second != std::make_pair(row.minArgs, row.maxArgs))
                out.push_back(std::string("arguments of ") + row.name + ": " + std::to_string(found->second.first) +
                              "-" + std::to_string(found->second.second) + ", not " + std::to_string(row.minArgs) +
                              "-" + std::to_string(row.maxArgs));
            // Erased even when the counts differ, so that a wrong count gives one line and is not
            // reported a second time as a command outside the list.
            own.erase(found);
        }
        // Whatever is still in the map was matched by no listed row. This is what makes a newly
        // registered command fail the test until it is added to the lists above.
        for (const auto& extra : own)
            out.push_back("not in the list: " + extra.first);
        return out;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so it exists during
    // the whole registration as well as the test body.
    ERRORCAPTURE errors;
};

// Compares each class with an empty vector instead of checking a flag, so that a failure prints
// the collected lines themselves.
TEST_F(ScriptCommandTables, InterfaceClassesOfferTheirListedCommands)
{
    // A failed EXPECT does not end the loop, so one faulty class does not hide the others. The
    // class name is added to the message because the difference lines do not contain it.
    for (const TABLE& table : InterfaceTables())
        EXPECT_EQ(Differences(table), std::vector<std::string>{}) << table.className;
}

// A command added to one of these classes, or given another argument count, must be entered in
// FrontEndTables as well, or this test fails.
TEST_F(ScriptCommandTables, FrontEndClassesOfferTheirListedCommands)
{
    for (const TABLE& table : FrontEndTables())
        EXPECT_EQ(Differences(table), std::vector<std::string>{}) << table.className;
}

// Checks the classes' own rows only. A command that an actor class merely inherits is neither
// required nor reported here.
TEST_F(ScriptCommandTables, ActorAndModelClassesOfferTheirListedCommands)
{
    for (const TABLE& table : ActorTables())
        EXPECT_EQ(Differences(table), std::vector<std::string>{}) << table.className;
}

// A script reaches the control commands on every kind of control, through the class chain.
TEST_F(ScriptCommandTables, EveryControlKindReachesTheControlCommands)
{
    // GUICONTROL itself is left out, being the class that must turn out to be the owner. A new
    // kind of control has to be added to this list by hand to be covered.
    for (const char* kind : {"GUICLICKABLE", "GUIGROUP", "GUIBUTTON", "GUIEDITBOX", "GUISCROLLBAR", "GUILABEL",
                             "GUIPICTURE", "GUIPROGRESSBAR", "GUIRICHTEXT", "GUIACTOR", "GUIRESOURCE"}) {
        const int32_t id = FindRunnerByTypeName(kind);
        // Stops the whole test when a kind is not registered, so that a negative id never reaches
        // FindCommand.
        ASSERT_GE(id, 0) << kind;
        // Three names are enough as a sample, because the interface test compares the full
        // GUICONTROL table. None of the three appears in the list of a class named above, so the
        // lookup can succeed only by going up the chain.
        for (const char* name : {"ForceMouseOver", "ForceCursorOver", "GetAbsScreenPos"}) {
            // Starts with a value that is no class id, so an owner left unset cannot pass for that
            // of the registered GUICONTROL.
            int32_t owner = -1;
            EXPECT_NE(FindCommand(id, name, &owner), nullptr) << kind << " " << name;
            // The owner is the class whose table holds the command, not the kind that was asked. A
            // kind that gained its own copy of the command would still pass the null check above
            // but fail here.
            EXPECT_EQ(owner, FindRunnerByTypeName("GUICONTROL")) << kind << " " << name;
        }
    }
}

} // namespace

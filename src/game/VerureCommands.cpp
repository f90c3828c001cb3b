// The game object's scene-wide actor commands, its random buttons and its small effect commands.
#include "Resources/Behavior2Object.h"
#include "Scene/Actor.h"
#include "Scene/Scene.h"
#include "core/CmdArgs.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "core/SResult.h"
#include "game/Verure.h"
#include "platform/Random.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vossik {

namespace {

// The result is never null, which the string comparisons below rely on: an argument that yields no
// text reads as empty.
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

// Looks the handle up at the time of use and may give null, so callers must test the result before
// touching the actor.
ACTOR* ActorById(const SAFEID& id)
{
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    return scene ? dynamic_cast<ACTOR*>(scene->GetActorBySafeId(id)) : nullptr;
}

// Case matters, and an unnamed actor never matches. An empty prefix matches every name.
bool StartsWith(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

int32_t VERURE::DeleteActorsType(const char* typeName)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return strcasecmp(a.GetActorTypeName(), typeName) == 0; });
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    // No null test is needed: without a scene ActiveActors returns an empty list, so this loop
    // does not run.
    for (const SAFEID& id : ids)
        scene->RemoveActorById(id);
    return int32_t(ids.size());
}

int32_t VERURE::RemoveByPrefix(const char* text)
{
    // The text may stand anywhere in the name, not just at its start: "crate" takes both
    // "crate_01" and "old_crate". Case matters.
    const auto ids = ActiveActors([&](ACTOR& a) { return a.GetName() && std::strstr(a.GetName(), text); });
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    for (const SAFEID& id : ids)
        scene->RemoveActorById(id);
    return int32_t(ids.size());
}

int32_t VERURE::DeactivateByPrefix(const char* text)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return a.GetName() && std::strstr(a.GetName(), text); });
    for (const SAFEID& id : ids)
        if (ACTOR* a = ActorById(id))
            a->SetActive(false);
    // Counts the actors that matched, including one that could no longer be found in the loop.
    return int32_t(ids.size());
}

int32_t VERURE::SetFolderActorsActive(const char* prefix, bool active)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return StartsWith(a.GetName(), prefix); });
    for (const SAFEID& id : ids)
        if (ACTOR* a = ActorById(id))
            a->SetActive(active);
    return int32_t(ids.size());
}

int32_t VERURE::FadeFolderActors(const char* prefix, float opacity, float seconds)
{
    const auto ids = ActiveActors([&](ACTOR& a) { return StartsWith(a.GetName(), prefix); });
    for (const SAFEID& id : ids) {
        ACTOR* a = ActorById(id);
        if (!a)
            continue;
        char text[96];
        // The list is the current opacity, the target and the time: an actor at 1 fading to 0 in 2
        // seconds gets "1.000000, 0.000000, 2.000000".
        std::snprintf(text, sizeof text, "%f, %f, %f", double(a->GetOpacity()), double(opacity), double(seconds));
        BEHAVIOR2OBJECT::QueueBehavior("B2FadeTo", a, text);
    }
    return int32_t(ids.size());
}

void VERURE::FillRandomButtons()
{
    for (int32_t p = 0; p < kPlayerSlots; ++p) {
        // Scales a 15-bit draw to a button from 0 to 3, the cast dropping the fraction: 8192 gives
        // 1 and 32767, at just under 4, gives 3.
        for (int32_t& button : randomButtons[p])
            button = int32_t(double(Random15()) / 32768.0 * 4.0);
        buttonPositions[p] = 0;
    }
}

int32_t VERURE::GetNextButton(int32_t player)
{
    if (player < 0 || player >= kPlayerSlots) {
        ERRORLOG::LogError("%s> player %d is outside the table", "VERURE::GetNextButton", player);
        return -1;
    }
    int32_t& at = buttonPositions[player];
    // The position is wrapped before the read, as the increment below may leave it at
    // kRandomButtons. After the last button the same sequence starts again until FillRandomButtons
    // draws a new one.
    if (at >= kRandomButtons)
        at = 0;
    return randomButtons[player][at++];
}

void VERURE::CmdDeleteActorsType(SRESULT& result, const CMDARGS& args)
{
    // The count is dropped: the script gets true even when no actor matched, and so it is with the
    // other actor commands below.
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
    // -1 is outside the table, so a call that yields no player number logs the error and answers
    // -1 instead of using up player 0's next button.
    int32_t player = -1;
    args.GetIntArg(1, player);
    result.SetInt(GetNextButton(player));
}

void VERURE::CmdIsOnlineGame(SRESULT& result, const CMDARGS&) { result.SetBool(networkGame); }

void VERURE::CmdAddVibrationAllPlayers(SRESULT& result, const CMDARGS&) { result.SetBool(true); }

} // namespace vossik

// The game object's per-player statistics, score texts, sprees, survivor bonus and the local
// leaderboard entry of a finished level.
#include "Scene/net/BitStream.h"
#include "Scene/net/NetMan.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/GameConfig.h"
#include "game/play/Verure.h"
#include "game/front/Zider.h"
#include "game/destructibles/DestructibleMaster.h"
#include "gui/controls/GuiLabel.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vossik {

int32_t StatsTypeIndex(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < STATS_COUNT; ++i)
        if (std::strcmp(kStatsTypeNames[i], name) == 0)
            return i;
    return -1;
}

namespace {

// A player slot, 0 to 3.
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kPlayers; }

// Truncated toward zero and held inside the int range; NaN gives 0.
int32_t Whole(double value)
{
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
}

// An integer script argument, or fallback when the script gave none.
int32_t IntArg(const CMDARGS& args, uint32_t n, int32_t fallback)
{
    int32_t v = fallback;
    args.GetIntArg(n, v);
    return v;
}

} // namespace

void VERURE::AddPlayerStat(int32_t slot, float value, STATSTYPE type)
{
    if (!ValidSlot(slot) || type < 0 || type >= STATS_COUNT) {
        ERRORLOG::LogError("%s> statistic %d for player %d is outside the table", "VERURE::AddPlayerStat", type, slot);
        return;
    }
    // Every stat handed out is also kept, in the order given.
    stats.push_back({slot, value, type});
    slots[slot].stats[type] += value;
    if (type == STATS_SCORE || type == STATS_DAMAGES)
        RefreshScoreText(slot);
}

void VERURE::RefreshScoreText(int32_t slot)
{
    if (!ValidSlot(slot))
        return;
    const PLAYERSLOT& s = slots[slot];
    // The sum is truncated, not each part: 10.9 + 1.8 shows 12.
    char text[16];
    std::snprintf(text, sizeof text, "%d", Whole(double(s.stats[STATS_SCORE]) + double(s.stats[STATS_DAMAGES])));
    ZIDER* gui = ZIDER::Instance();
    if (!gui || !hudScores[slot].IsSet())
        return;
    if (auto* label = dynamic_cast<GUILABEL*>(gui->GetControlById(hudScores[slot]))) {
        char16_t wide[16] = {};
        for (size_t c = 0; text[c] && c + 1 < 16; ++c)
            wide[c] = char16_t(text[c]);
        label->SetText(wide);
    }
}

void VERURE::AddScoreToAll(float amount, bool showPopup)
{
    for (int32_t slot = 0; slot < kPlayers; ++slot) {
        slots[slot].stats[STATS_SCORE] += amount;
        RefreshScoreText(slot);
    }
    if (!showPopup || !g_CmdMgr)
        return;
    // The bonus popup is the interface's own script, given the amount in a global it reads.
    char script[256];
    std::snprintf(script, sizeof script,
                  "g_endOfStageBonus = %f gui.main.AddControl(\"Bonus_popup\",\"GGRP:hud/trap/Bonus_Score_online\","
                  "CreateV2(0,0),0)",
                  double(amount));
    g_CmdMgr->RunScriptString(kScriptTypeLua, script, SAFEID());
}

void VERURE::AddSpreeKill(int32_t slot)
{
    if (!ValidSlot(slot)) {
        ERRORLOG::LogError("%s> player %d is outside the table", "VERURE::AddSpreeKill", slot);
        return;
    }
    GAMECONFIGMASTER* config = GetGameConfig();
    PLAYERSLOT& s = slots[slot];
    // A kill while the spree's timer runs raises the multiplier (to the limit); each kill restarts it.
    if (s.spreeTimer > 0.0f && config)
        s.spreeMultiplier = std::min(s.spreeMultiplier + 1, config->GetSpreeMultiplierLimit());
    s.spreeTimer = config ? config->GetSpreeMultiplierTimer() : 0.0f;
}

void VERURE::ApplyKnockdownPenalty(int32_t slot)
{
    if (!ValidSlot(slot)) {
        ERRORLOG::LogError("%s> player %d is outside the table", "VERURE::ApplyKnockdownPenalty", slot);
        return;
    }
    GAMECONFIGMASTER* config = GetGameConfig();
    if (!config)
        return;
    PLAYERSLOT& s = slots[slot];
    // The first knockdown of a level costs its own penalty; the bonus never goes below 0.
    const bool first = s.survivorBonus == config->GetSurvivorBonus();
    s.survivorBonus -= first ? config->GetFirstKnockdownPenalty() : config->GetKnockdownPenalty();
    if (s.survivorBonus < 0.0f)
        s.survivorBonus = 0.0f;
}

int32_t VERURE::GetSurvivorBonus(int32_t slot) const
{
    if (!ValidSlot(slot) || survivor)
        return 0;
    return Whole(double(slots[slot].survivorBonus));
}

int32_t VERURE::LevelResult(int32_t slot) const
{
    if (!ValidSlot(slot))
        return 0;
    // The result banked at the last checkpoint: score, damages and what is left of the bonus.
    const float* cp = checkpointStats[slot];
    return Whole(double(cp[STATS_SCORE]) + double(cp[STATS_DAMAGES]) + double(slots[slot].survivorBonus));
}

bool VERURE::Addtoleaderboards(int32_t slot, const char16_t* name)
{
    if (!ValidSlot(slot)) {
        ERRORLOG::LogError("%s> player %d is outside the table", "VERURE::Addtoleaderboards", slot);
        return false;
    }
    if (!GetPlayerShooter(slot))
        return true;
    // One board per level, numbered from level 1; a player without a fighter or a name adds nothing.
    const int32_t board = levelId - 1;
    if (!LOCALLEADERBOARDS::ValidBoard(board)) {
        ERRORLOG::LogError("%s> level %d has no local leaderboard", "VERURE::Addtoleaderboards", levelId);
        return false;
    }
    ZIDER* gui = ZIDER::Instance();
    if (!name || !name[0] || !gui)
        return true;
    gui->InsertLeaderboardEntry(name, LevelResult(slot), checkpointStats[slot][STATS_LEVELTIME], board);
    gui->SaveLocalLeaderboards();
    return true;
}

// ---- commands ----

void VERURE::CmdAddStats(SRESULT& result, const CMDARGS& args)
{
    const int32_t slot = IntArg(args, 1, -1);
    const char* name = "";
    args.GetStringArg(2, name);
    float value = 0.0f;
    args.GetFloatArg(3, value);
    const int32_t type = StatsTypeIndex(name);
    if (type < 0)
        ERRORLOG::LogError("%s> unknown statistic \"%s\"", "VERURE::AddStats", name);
    else
        AddPlayerStat(slot, value, STATSTYPE(type));
    result.SetBool(true);
}

void VERURE::CmdAddTrapScore(SRESULT& result, const CMDARGS& args)
{
    float amount = 0.0f;
    args.GetFloatArg(1, amount);
    // Everyone scores a capture; the others are told so they add it too.
    AddScoreToAll(amount, false);
    if (NETMAN* net = GetNetMan(); net && net->IsConnected()) {
        NETMSG message(GMT_ADD_TRAP_SCORE);
        message.WriteFloat(amount);
        net->SendMsgToAll(message, kNetReliable);
    }
    result.SetBool(true);
}

void VERURE::CmdGetSurvivorBonus(SRESULT& result, const CMDARGS& args)
{
    result.SetInt(GetSurvivorBonus(IntArg(args, 1, -1)));
}

void VERURE::CmdAddtoleaderboards(SRESULT& result, const CMDARGS& args)
{
    // Scripts hand the name as wide or narrow text.
    const char16_t* wide = nullptr;
    std::u16string name;
    if (args.GetUnicodeStringArg(2, wide) && wide) {
        name = wide;
    } else {
        const char* narrow = nullptr;
        if (args.GetStringArg(2, narrow) && narrow)
            name = FromUtf8(narrow);
    }
    Addtoleaderboards(IntArg(args, 1, -1), name.c_str());
    result.SetBool(true);
}

} // namespace vossik

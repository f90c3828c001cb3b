// The user interface's local leaderboards and the lobby's character choices.
#include "Scene/net/BitStream.h"
#include "Scene/net/NetMan.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/front/Zider.h"
#include "game/common/GameMessages.h"
#include "gui/controls/GuiGroup.h"
#include "platform/Random.h"
#include "platform/Utf.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vossik {

namespace {

// True while a network session is connected.
bool InSession()
{
    NETMAN* nm = GetNetMan();
    return nm && nm->IsConnected();
}

// The host decides the lobby's choices; so does a peer still creating its session.
bool IsHostMachine()
{
    NETMAN* nm = GetNetMan();
    return nm && (nm->GetState() == NS_CREATING || nm->IsLocalPeerHost());
}

// A client of a session: it asks the host and waits, rather than deciding.
bool ClientInSession() { return InSession() && !IsHostMachine(); }

// Character 0 is no character; 1 to kCharacters are the ones to choose.
bool ValidCharacter(int32_t c) { return c >= 0 && c <= kCharacters; }
bool ValidPlayer(int32_t p) { return p >= 0 && p < kPlayers; }

// An integer script argument; 0 when the script gave none.
int32_t IntArg(const CMDARGS& args, uint32_t n)
{
    int32_t v = 0;
    args.GetIntArg(n, v);
    return v;
}

// Sets one row of a leaderboard attribute of the network manager, which the menus read.
void SetRow(NETMAN* nm, const char* attribute, int32_t row, const char16_t* text)
{
    const ATTINFO* info = nm->FindAttribute(attribute, -1);
    if (!info)
        return;
    SRESULT value;
    value.SetUnicodeString(text);
    nm->SetAttribute(*info, value, row);
}

} // namespace

// ---- local leaderboards ----

// The boards live in the save folder; without one (no app) they stay in memory only.
void ZIDER::LoadLocalLeaderboards()
{
    if (!leaderboardsPath.empty())
        localLeaderboards.Load(leaderboardsPath);
}

bool ZIDER::SaveLocalLeaderboards()
{
    return !leaderboardsPath.empty() && localLeaderboards.Save(leaderboardsPath);
}

bool ZIDER::InsertLeaderboardEntry(const char16_t* name, int32_t score, float time, int32_t board)
{
    return localLeaderboards.Insert(name, score, time, board);
}

void ZIDER::ShowLocalLeaderboard(int32_t board)
{
    if (!LOCALLEADERBOARDS::ValidBoard(board)) {
        ERRORLOG::LogError("%s> board %d is not a local leaderboard", "ZIDER::LoadLeaderboards", board);
        return;
    }
    NETMAN* nm = GetNetMan();
    if (!nm)
        return;
    // The board is shown through the network manager's leaderboard rows, which the menus read; an
    // unused row is blanked.
    for (int32_t row = 0; row < LOCALLEADERBOARDS::kViewRows; ++row) {
        const LOCALLEADERBOARDS::ENTRY* entry = localLeaderboards.Entry(board, row);
        if (!entry->Used()) {
            SetRow(nm, "LeadNameResults", row, u"");
            SetRow(nm, "LeadScoreResults", row, u"");
            SetRow(nm, "LeadTimeResults", row, u"");
            continue;
        }
        char16_t name[kTextUnits] = {};
        std::copy_n(entry->name, kTextUnits - 1, name);
        char score[16];
        std::snprintf(score, sizeof score, "%d", entry->score);
        SetRow(nm, "LeadNameResults", row, name);
        SetRow(nm, "LeadScoreResults", row, FromUtf8(score).c_str());
        SetRow(nm, "LeadTimeResults", row, FromUtf8(LOCALLEADERBOARDS::FormatTime(entry->time)).c_str());
    }
}

void ZIDER::LoadLeaderboards(SRESULT& result, const CMDARGS& args)
{
    ShowLocalLeaderboard(IntArg(args, 1));
    result.SetBool(true);
}

// ---- characters ----

bool ZIDER::UseCharacter(int32_t character, int32_t player)
{
    if (!ValidCharacter(character) || !ValidPlayer(player)) {
        ERRORLOG::LogError("%s> character %d for player %d is outside the table", "ZIDER::UseCharacter", character,
                           player);
        return false;
    }
    // A character another player holds cannot be taken; 0 gives the player's character up.
    if (character != 0 && characterTaken[character])
        return false;
    // A client asks the host and waits for its answer (CheckHostAnswer).
    if (ClientInSession()) {
        NETMSG request(GMT_LOBBY_USE_CHARACTER);
        request.WriteInt32(character);
        request.WriteInt32(player);
        GetNetMan()->SendMsgToPeer(GetNetMan()->GetHostPeerIndex(), request);
        characterAnswerPending = true;
        characterAnswer = false;
        return true;
    }
    // The deciding peer: the player's earlier character is given back before the new one is taken.
    if (const int32_t held = lobbyCharacters[player]; held != 0) {
        if (ValidCharacter(held))
            characterTaken[held] = false;
        lobbyCharacters[player] = 0;
        characterListChanged = true;
    }
    if (character == 0)
        return true;
    characterTaken[character] = true;
    lobbyCharacters[player] = character;
    characterListChanged = true;
    return true;
}

int32_t ZIDER::PickRandomCharacter(int32_t player)
{
    if (!ValidPlayer(player)) {
        ERRORLOG::LogError("%s> player %d is outside the table", "ZIDER::PickRandomCharacter", player);
        return 0;
    }
    // Only the deciding peer draws; a player who holds a character keeps it.
    if (ClientInSession())
        return 0;
    if (lobbyCharacters[player] != 0)
        return lobbyCharacters[player];
    std::vector<int32_t> free;
    for (int32_t c = 1; c <= kCharacters; ++c)
        if (!characterTaken[c])
            free.push_back(c);
    if (free.empty()) {
        ERRORLOG::LogError("No character to return");
        return 0;
    }
    // Fisher-Yates from the last place down, drawing from the project's 15-bit generator.
    for (size_t i = free.size() - 1; i > 0; --i)
        std::swap(free[i], free[size_t(Random15()) % (i + 1)]);
    const int32_t picked = free[0];
    characterTaken[picked] = true;
    lobbyCharacters[player] = picked;
    characterListChanged = true;
    return picked;
}

void ZIDER::ReleaseCharacter(int32_t character, int32_t player, bool sendAllowed)
{
    if (!ValidCharacter(character) || !ValidPlayer(player)) {
        ERRORLOG::LogError("%s> character %d for player %d is outside the table", "ZIDER::ReleaseCharacter",
                           character, player);
        return;
    }
    if (character == 0)
        return;
    if (sendAllowed && ClientInSession()) {
        NETMSG request(GMT_LOBBY_RELEASE_CHARACTER);
        request.WriteInt32(character);
        request.WriteInt32(player);
        GetNetMan()->SendMsgToPeer(GetNetMan()->GetHostPeerIndex(), request);
        return;
    }
    characterTaken[character] = false;
    lobbyCharacters[player] = 0;
    characterListChanged = true;
}

void ZIDER::UpdateCharacterList(bool sendAllowed)
{
    GUILAYER* main = MainLayer();
    GUIGROUP* group = main ? main->group : nullptr;
    // Without an open group the menu script has nowhere to run; the network side still goes on.
    // The menu shows which characters are taken.
    if (group && !group->Closed() && g_CmdMgr) {
        char script[320];
        std::snprintf(script, sizeof script,
                      "local selectedCharList={} selectedCharList[1]=%d selectedCharList[2]=%d "
                      "selectedCharList[3]=%d selectedCharList[4]=%d UpdateCharacterList(selectedCharList)",
                      int(characterTaken[1]), int(characterTaken[2]), int(characterTaken[3]),
                      int(characterTaken[4]));
        g_CmdMgr->RunScriptString(kScriptTypeLua, script, group->id);
    }
    if (InSession()) {
        NETMAN* nm = GetNetMan();
        // The host sends every player's choice and every character's state to all.
        if (sendAllowed && IsHostMachine()) {
            NETMSG choices(GMT_LOBBY_CHARACTER_LIST);
            for (int32_t p = 0; p < kPlayers; ++p) {
                choices.WriteInt32(lobbyCharacters[p]);
                choices.WriteBool(characterTaken[p + 1]);
            }
            nm->SendMsgToAll(choices, kNetReliable);
        }
        nm->MarkLobbyChanged();
    }
    characterListChanged = false;
}

// Every player without a character and every character free; nothing is sent.
void ZIDER::ResetCharacters()
{
    for (int32_t p = 0; p < kPlayers; ++p)
        lobbyCharacters[p] = 0;
    for (int32_t c = 1; c <= kCharacters; ++c)
        characterTaken[c] = false;
}

// Alone, player p plays character p + 1 and every character counts as taken.
void ZIDER::SetSinglePlayerCharacters()
{
    for (int32_t p = 0; p < kPlayers; ++p)
        lobbyCharacters[p] = p + 1;
    for (int32_t c = 1; c <= kCharacters; ++c)
        characterTaken[c] = true;
}

int32_t ZIDER::CheckHostAnswer() const
{
    if (!ClientInSession())
        return 1;
    if (characterAnswerPending)
        return -1;
    return characterAnswer ? 1 : 0;
}

void ZIDER::CmdUseCharacter(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(UseCharacter(IntArg(args, 1), IntArg(args, 2)));
}

void ZIDER::CmdRandomCharacter(SRESULT& result, const CMDARGS& args)
{
    result.SetInt(PickRandomCharacter(IntArg(args, 1)));
}

void ZIDER::CmdReleaseCharacter(SRESULT& result, const CMDARGS& args)
{
    ReleaseCharacter(IntArg(args, 1), IntArg(args, 2), true);
    result.SetBool(true);
}

void ZIDER::CmdResetCharacters(SRESULT& result, const CMDARGS&)
{
    ResetCharacters();
    result.SetBool(true);
}

void ZIDER::CmdSetSinglePlayerCharacters(SRESULT& result, const CMDARGS&)
{
    SetSinglePlayerCharacters();
    result.SetBool(true);
}

void ZIDER::CmdGetSlotCharacter(SRESULT& result, const CMDARGS& args)
{
    const int32_t player = IntArg(args, 1);
    result.SetInt(ValidPlayer(player) ? lobbyCharacters[player] : 0);
}

// The host shows its list again (without sending); a client asks the host for the list.
void ZIDER::CmdRequestLobbyUpdate(SRESULT& result, const CMDARGS&)
{
    if (InSession()) {
        if (IsHostMachine()) {
            UpdateCharacterList(false);
        } else {
            NETMSG request(GMT_LOBBY_REQUEST_UPDATE);
            GetNetMan()->SendMsgToPeer(GetNetMan()->GetHostPeerIndex(), request);
        }
    }
    result.SetBool(true);
}

void ZIDER::CmdCheckHostAnswer(SRESULT& result, const CMDARGS&) { result.SetInt(CheckHostAnswer()); }

} // namespace vossik

// The game's network manager: sessions for up to four peers and players, the front end's session
// attributes, the menus' queue of state changes, the game's message kinds and host migration.
#include "net/game/NetManXA.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/ScriptInterpreter.h"
#include "game/common/GameConfig.h"
#include "game/play/GameLeastClasses.h"
#include "game/play/MessageKinds.h"
#include "game/templates/LevelConfig.h"
#include "game/characters/Shooter.h"
#include "game/front/Zider.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/system/GuiMessageSystem.h"
#include "gui/input/Input.h"
#include "Resources/kinds/UniStringsManager.h"
#include "game/common/GameMessages.h"
#include "net/profile/NetPlayerProfileXA.h"
#include "net/profile/PlayerProfile.h"
#include "net/transport/NetTransportUdp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vossik {

namespace {

// Enum names of the attributes the menus read: session types, states and results, each list
// closed by an empty name.
const char kSessionTypeNames[][kEnumNameField] = {"LOCAL", "LAN", "LIVE", ""};
const char kStateNames[][kEnumNameField] = {"IDLE",     "INITSERVERLIST", "CREATING", "SEARCHING", "JOINING", "LOBBY",
                                            "STARTING", "PLAYING",        "ENDING",   "LEAVING",   ""};
const char kResultNames[][kEnumNameField] = {
    "OK",          "INVALIDSTATE",      "FAILED",        "ASYNCFAILED",       "NOTCONNECTED",
    "NOTSIGNEDIN", "PENDING",           "INVALIDPEER",   "INVALIDSIZE",       "INVALIDNETID",
    "SESSIONFULL", "SESSIONINPROGRESS", "ABORTEDBYUSER", "HOSTMIGRATIONFAIL", ""};

// Run when the lobby's players change, only while the lobby screen is up.
constexpr char kLobbyScript[] = "if g_lobbyActive then UpdateOnlineLobby() end";
constexpr char kKickWarning[] = "autokick/warning";

} // namespace

// The manager's script class derives from the engine's NETMAN class, so scripts reach both.
RUNNERCLASS NETMANXA::s_runner{"NETMANXA", "NETMANXA", &runner::NETMAN, NETMANXA::s_commands, NETMANXA::s_attributes};

#define VSK_NXATT(Name, Code, Getter, Setter, ...)                                                                     \
    VSK_ATT(NETMANXA, Name, Code, Getter, Setter __VA_OPT__(, ) __VA_ARGS__)
ATTINFO NETMANXA::s_attributes[] = {
    VSK_NXATT("NextSessionType", ATT_ENUM, GetNextSessionType, SetNextSessionType, 1, kSessionTypeNames[0]),
    VSK_NXATT("PlayerNames", ATT_WBUFFER, GetPlayerNames, SetPlayerNames, kPlayers),
    VSK_NXATT("NetPlayerColor", ATT_WBUFFER, GetNetPlayerColor, SetNetPlayerColor),
    VSK_NXATT("StateString", ATT_WBUFFER, GetStateString, SetStateString),
    VSK_NXATT("ViewerGamepad", ATT_INT, GetViewerGamepad, SetViewerGamepad),
    VSK_NXATT("MatchingResultCount", ATT_INT, GetMatchingResultCount, SetMatchingResultCount),
    VSK_NXATT("SessionOwner", ATT_WBUFFER, GetSessionOwner, SetSessionOwner, kListedSessions),
    VSK_NXATT("SessionMap", ATT_WBUFFER, GetSessionMap, SetSessionMap, kListedSessions),
    VSK_NXATT("LeadNameResults", ATT_WBUFFER, GetLeadNameResults, SetLeadNameResults, kLeaderboardRows),
    VSK_NXATT("LeadPosResults", ATT_WBUFFER, GetLeadPosResults, SetLeadPosResults, kLeaderboardRows),
    VSK_NXATT("LeadScoreResults", ATT_WBUFFER, GetLeadScoreResults, SetLeadScoreResults, kLeaderboardRows),
    VSK_NXATT("LeadTimeResults", ATT_WBUFFER, GetLeadTimeResults, SetLeadTimeResults, kLeaderboardRows),
    VSK_NXATT("NewQueueState", ATT_ENUM, GetNewQueueState, SetNewQueueState, 1, kStateNames[0]),
    VSK_NXATT("PrevQueueState", ATT_ENUM, GetPrevQueueState, SetPrevQueueState, 1, kStateNames[0]),
    VSK_NXATT("ErrorQueueState", ATT_ENUM, GetErrorQueueState, SetErrorQueueState, 1, kResultNames[0]),
    VSK_NXATT("KickFromGameTimer", ATT_WBUFFER, GetKickFromGameTimer, SetKickFromGameTimer),
    ATTINFO{},
};
#undef VSK_NXATT

// The text lists start empty and get their rows at their first text (SetElement).
NETMANXA::NETMANXA() = default;

// The transport goes first: it empties the peer and player slots it filled.
NETMANXA::~NETMANXA() { m_transport.reset(); }

void NETMANXA::Install()
{
    SetNetMaxValues(kMaxPeers, kPlayers);
    PLUGINFACTORYTABLE.NETMAN = []() -> INETMAN* {
        auto* manager = new NETMANXA();
        const char* net = std::getenv("VOSSIK_NET");
        if (net && std::strcmp(net, "udp") == 0)
            manager->InstallTransport(NETTRANSPORTUDP::FromEnvironment(*manager));
        return manager;
    };
    PLUGINFACTORYTABLE.NETPLAYERPROFILE = []() -> INETPLAYERPROFILE* { return new NETPLAYERPROFILEXA(); };
    g_UpdatePlayerProfiles = &UpdateAllProfiles;
    LEVELCONFIGMANAGER::s_unlockedLevel = [] {
        auto* first = dynamic_cast<NETPLAYERPROFILEXA*>(GetNetPlayerProfile(0));
        return first ? first->record.nextLevel : 0;
    };
}

// ---- the transport ----

void NETMANXA::InstallTransport(std::unique_ptr<NETTRANSPORTUDP> transport) { m_transport = std::move(transport); }

// Opens the transport's socket; false without a transport or when the port cannot be bound.
bool NETMANXA::Init() { return m_transport && m_transport->Open(); }

// Resends what waits for an acknowledgement; run once a frame after the game has sent.
bool NETMANXA::TransportSendStep()
{
    if (!m_transport)
        return false;
    m_transport->Flush();
    return true;
}

// The session calls below fail on LIVE: this transport has no online service, only LANs.
NETRESULT NETMANXA::OnSessionTypeChanged() { return m_transport && sessionType != LIVE ? NR_OK : NR_FAILED; }

NETRESULT NETMANXA::OnSessionFlagsChanged() { return m_transport && sessionType != LIVE ? NR_OK : NR_FAILED; }

NETRESULT NETMANXA::BeginSession() { return m_transport && sessionType != LIVE ? m_transport->StartGame() : NR_FAILED; }

NETRESULT NETMANXA::DropPeer(int32_t peer) { return m_transport ? m_transport->DropPeer(peer) : NR_FAILED; }

bool NETMANXA::IsMeasuringQuality() { return m_transport && sessionType != LIVE && IsConnected(); }

int32_t NETMANXA::GetPeerQualityValue(int32_t peer) { return m_transport ? m_transport->PeerQuality(peer) : 0; }

int32_t NETMANXA::GetSearchResultCount() { return m_transport ? int32_t(searchResults.size()) : -1; }

// The session operations go through the LAN transport; online (LIVE) sessions have none here.
NETRESULT NETMANXA::JoinGame(int32_t session)
{
    return m_transport && sessionType != LIVE ? m_transport->JoinGame(session) : NR_FAILED;
}

NETRESULT NETMANXA::CreateSession()
{
    return m_transport && sessionType != LIVE ? m_transport->CreateSession() : NR_FAILED;
}

NETRESULT NETMANXA::SearchSessions()
{
    return m_transport && sessionType != LIVE ? m_transport->Search() : NR_FAILED;
}

NETRESULT NETMANXA::StopSearch() { return m_transport ? m_transport->StopSearch() : NR_FAILED; }

NETRESULT NETMANXA::InitServerList() { return m_transport && sessionType != LIVE ? NR_OK : NR_FAILED; }

NETRESULT NETMANXA::JoinSession(NETPLAYERPROFILE* profile, int32_t session, int32_t)
{
    if (!m_transport || sessionType == LIVE || !profile)
        return NR_FAILED;
    if (session != 0)
        return JoinGame(session);
    // The search's end joins the first offer of a known level (OnStateChanged).
    const NETRESULT searching = SearchSessions();
    if (searching != NR_OK)
        return searching;
    quickMatch = true;
    return NR_PENDING;
}

bool NETMANXA::GetSessionInfo(int32_t index, int32_t, SEARCHRESULT& out)
{
    if (!m_transport || index < 0 || index >= kMaxSearchResults || index >= int32_t(searchResults.size()))
        return false;
    out = searchResults[size_t(index)];
    return true;
}

NETPLAYER* NETMANXA::FindPlayer(INETPLAYERPROFILE* profile)
{
    if (!m_transport || !profile)
        return nullptr;
    for (NETPLAYER* player : players)
        if (player && player->profile == profile && player->peer == localPeer)
            return player;
    return nullptr;
}

// Sets a lobby player's ready state through the transport, by the player's slot.
NETRESULT NETMANXA::SetPlayerReady(NETPLAYER* player, bool ready)
{
    if (!m_transport || sessionType == LIVE || !player)
        return NR_FAILED;
    for (int32_t s = 0; s < int32_t(players.size()); ++s)
        if (players[size_t(s)] == player)
            return m_transport->SetPlayerReady(s, ready);
    return NR_INVALIDPEER;
}

bool NETMANXA::AreAllPlayersReady()
{
    if (!m_transport || sessionType == LIVE)
        return false;
    const int32_t count = PlayerCount();
    return count > 0 && ReadyCount() == count;
}

bool NETMANXA::ReadLeaderboard(int32_t, const uint8_t*, int32_t, LEADERBOARDSTORE&, int32_t, int32_t,
                               NETPLAYERPROFILE*)
{
    return false;
}

// ---- attributes ----

// Attribute texts are bounded like the fixed buffers the menus expect, one unit for the end.
void NETMANXA::Assign(std::u16string& out, const char16_t* text)
{
    out = text ? std::u16string(text) : std::u16string();
    if (out.size() > size_t(kTextUnits - 1))
        out.resize(size_t(kTextUnits - 1));
}

// Indexes from 0 to rows - 1 are the list's; others read as the empty text and are ignored on
// write. A list gets its rows at its first non-empty text, so every row of one never written
// reads empty (a manager that never shows the leaderboard makes none of its 200 texts).
const char16_t* NETMANXA::Element(const std::vector<std::u16string>& list, int32_t i)
{
    return i >= 0 && i < int32_t(list.size()) ? list[size_t(i)].c_str() : u"";
}

void NETMANXA::SetElement(std::vector<std::u16string>& list, int32_t rows, int32_t i, const char16_t* text)
{
    if (i < 0 || i >= rows)
        return;
    if (list.empty()) {
        if (!text || !*text)
            return;
        list.resize(size_t(rows));
    }
    Assign(list[size_t(i)], text);
}

const char16_t* NETMANXA::GetPlayerNames(int32_t i) const { return Element(m_playerNames, i); }
void NETMANXA::SetPlayerNames(int32_t i, const char16_t* text) { SetElement(m_playerNames, kPlayers, i, text); }
const char16_t* NETMANXA::GetSessionOwner(int32_t i) const { return Element(m_sessionOwner, i); }
void NETMANXA::SetSessionOwner(int32_t i, const char16_t* text)
{
    SetElement(m_sessionOwner, kListedSessions, i, text);
}
const char16_t* NETMANXA::GetSessionMap(int32_t i) const { return Element(m_sessionMap, i); }
void NETMANXA::SetSessionMap(int32_t i, const char16_t* text) { SetElement(m_sessionMap, kListedSessions, i, text); }
const char16_t* NETMANXA::GetLeadNameResults(int32_t i) const { return Element(m_leadName, i); }
void NETMANXA::SetLeadNameResults(int32_t i, const char16_t* text)
{
    SetElement(m_leadName, kLeaderboardRows, i, text);
}
const char16_t* NETMANXA::GetLeadPosResults(int32_t i) const { return Element(m_leadPos, i); }
void NETMANXA::SetLeadPosResults(int32_t i, const char16_t* text) { SetElement(m_leadPos, kLeaderboardRows, i, text); }
const char16_t* NETMANXA::GetLeadScoreResults(int32_t i) const { return Element(m_leadScore, i); }
void NETMANXA::SetLeadScoreResults(int32_t i, const char16_t* text)
{
    SetElement(m_leadScore, kLeaderboardRows, i, text);
}
const char16_t* NETMANXA::GetLeadTimeResults(int32_t i) const { return Element(m_leadTime, i); }
void NETMANXA::SetLeadTimeResults(int32_t i, const char16_t* text)
{
    SetElement(m_leadTime, kLeaderboardRows, i, text);
}

// Copies the manager's attributes after the engine's own; a source of the engine's class only
// copies those.
bool NETMANXA::CopyFrom(CMDBASE* source)
{
    if (!NETMAN::CopyFrom(source))
        return false;
    auto* other = dynamic_cast<NETMANXA*>(source);
    if (!other)
        return true;
    SetNextSessionType(other->GetNextSessionType());
    for (int32_t i = 0; i < kPlayers; ++i)
        SetPlayerNames(i, other->GetPlayerNames(i));
    SetNetPlayerColor(other->GetNetPlayerColor());
    SetStateString(other->GetStateString());
    SetViewerGamepad(other->GetViewerGamepad());
    SetMatchingResultCount(other->GetMatchingResultCount());
    for (int32_t i = 0; i < kListedSessions; ++i) {
        SetSessionOwner(i, other->GetSessionOwner(i));
        SetSessionMap(i, other->GetSessionMap(i));
    }
    for (int32_t i = 0; i < kLeaderboardRows; ++i) {
        SetLeadNameResults(i, other->GetLeadNameResults(i));
        SetLeadPosResults(i, other->GetLeadPosResults(i));
        SetLeadScoreResults(i, other->GetLeadScoreResults(i));
        SetLeadTimeResults(i, other->GetLeadTimeResults(i));
    }
    SetNewQueueState(other->GetNewQueueState());
    SetPrevQueueState(other->GetPrevQueueState());
    SetErrorQueueState(other->GetErrorQueueState());
    SetKickFromGameTimer(other->GetKickFromGameTimer());
    return true;
}

// ---- what the manager reaches ----

VERURE* NETMANXA::Game() const { return dynamic_cast<VERURE*>(g_Game); }

float NETMANXA::GetTimeout()
{
    const VERURE* game = Game();
    return game && game->IsLoading() && IsConnected() && sessionType != LOCAL ? kLoadingTimeout : NETMAN::GetTimeout();
}

namespace {
// The message system of the interface, or null before it exists.
GUIMESSAGESYSTEM* Messages()
{
    GUI* gui = GUI::Instance();
    return gui ? dynamic_cast<GUIMESSAGESYSTEM*>(gui->GetMessageSystem()) : nullptr;
}
} // namespace

// Interface messages, shown to every input device, by text key.
void NETMANXA::ShowMessage(const char* key)
{
    if (GUIMESSAGESYSTEM* messages = Messages())
        messages->DisplayMessage(key, CURSORMASTER::kDeviceMask);
}

void NETMANXA::RemoveMessage(const char* key)
{
    if (GUIMESSAGESYSTEM* messages = Messages())
        messages->RemoveMessage(key);
}

bool NETMANXA::IsMessageShown(const char* key)
{
    GUIMESSAGESYSTEM* messages = Messages();
    return messages && messages->IsDisplayed(key);
}

bool NETMANXA::ReadPad(PADREADING& out)
{
    auto* input = dynamic_cast<INPUT*>(g_Input);
    ZIDER* gui = ZIDER::Instance();
    const PADSTATE* pad = input && gui ? input->GetPad(gui->GetMainGamepad()) : nullptr;
    if (!pad || !pad->active)
        return false;
    for (uint32_t b = 0; b < pad->buttonCount && b < PADSTATE::kButtons; ++b)
        out.anyButton = out.anyButton || pad->buttons[b] != 0;
    for (int32_t a = 0; a < 5; ++a)
        out.axes[a] = input->GetPadAxis(gui->GetMainGamepad(), a);
    return true;
}

// Ends the game and returns to the menus.
void NETMANXA::QuitToMainMenu()
{
    if (g_Kernel)
        g_Kernel->QuitGame(nullptr);
}

// Runs a Lua string in the kernel commands' context.
void NETMANXA::RunLua(const char* text)
{
    if (g_CmdMgr)
        g_CmdMgr->RunScriptString(kScriptTypeLua, text, g_KernelCommands ? g_KernelCommands->id : SAFEID());
}

float NETMANXA::FrameStep() const { return KernelClock().gameStep; }

// The idle time before the kick warning, and the warning's length, from the game configuration.
float NETMANXA::AutoKickTimeout() const
{
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetAutoKickTimeout() : 0.0f;
}

float NETMANXA::AutoKickWarningTime() const
{
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetAutoKickWarningTime() : 0.0f;
}

// Whether the level list holds the level id; used to pick offers a quick match can play.
bool NETMANXA::IsKnownLevel(int32_t levelId) const
{
    LEVELCONFIGMANAGER* levels = LevelConfigManager();
    if (!levels)
        return false;
    levels->GetSelectedLevel(); // rebuilds the list when needed
    for (LEVELCONFIGMASTER* level : levels->List())
        if (level && level->GetLevelId() == levelId)
            return true;
    return false;
}

// The level the interface has selected, or 0.
int32_t NETMANXA::CurrentLevelId() const
{
    ZIDER* gui = ZIDER::Instance();
    return gui && gui->currentLevel ? gui->currentLevel->GetLevelId() : 0;
}

int32_t NETMANXA::PlayerCount() const
{
    return int32_t(std::count_if(players.begin(), players.end(), [](const NETPLAYER* p) { return p != nullptr; }));
}

int32_t NETMANXA::ReadyCount() const
{
    return int32_t(std::count_if(players.begin(), players.end(), [](const NETPLAYER* p) { return p && p->IsReady(); }));
}

// ---- state changes ----

void NETMANXA::OnStateChanged(int32_t previous, int32_t next, NETRESULT result)
{
    bool queued = true;
    if (next == NS_IDLE && previous == NS_SEARCHING && result == NR_OK && quickMatch && GetSearchResultCount() > 0 &&
        JoinQuickSearch())
        queued = false; // the quick match goes on with the next result
    else if (next == NS_LEAVING && (previous == NS_SEARCHING || previous == NS_JOINING))
        queued = false;
    if (queued)
        m_stateQueue.push_back({previous, next, result});

    if (sessionType == LOCAL)
        return;
    if (previous == NS_IDLE) {
        startTime = -1.0f;
        leaving = false;
    }
    if (previous == NS_STARTING && (next == NS_IDLE || next == NS_LOBBY)) {
        ERRORLOG::LogError("Failed to start game");
        return;
    }
    if (next == NS_LOBBY && previous != NS_ENDING) {
        lobbyPlayers = 0;
        lobbyReady = 0;
        lobbyForce = false;
    }
    if (next == NS_IDLE && previous != NS_SEARCHING)
        SetSessionType(LOCAL);
}

bool NETMANXA::PopStateChange()
{
    if (m_stateQueue.empty())
        return false;
    STATECHANGE change = m_stateQueue.front();
    m_stateQueue.pop_front();
    // A leave ended a search or a join: the menus see the change as from that.
    if (change.previous == NS_LEAVING && (m_newQueueState == NS_SEARCHING || m_newQueueState == NS_JOINING))
        change.previous = m_newQueueState;
    SetPrevQueueState(change.previous);
    SetNewQueueState(change.next);
    SetErrorQueueState(change.result);
    return true;
}

bool NETMANXA::JoinQuickSearch()
{
    const int32_t count = int32_t(searchResults.size());
    for (int32_t i = std::max(nextSearchResult, 0); i < count; ++i) {
        if (!IsKnownLevel(searchResults[size_t(i)].map))
            continue;
        nextSearchResult = i + 1;
        SetMatchingResultCount(count - i - 1);
        return JoinGame(searchResults[size_t(i)].session) == NR_OK;
    }
    nextSearchResult = count;
    SetMatchingResultCount(0);
    return false;
}

// ---- frame ----

bool NETMANXA::TransportReceiveStep()
{
    if (m_transport)
        m_transport->Receive();
    WinQueuedAchievements();
    VERURE* game = Game();
    if (invitationPending && game && !game->IsLoading() && !IsMessageShown("invite/confirm"))
        ShowMessage("invite/confirm");
    UpdateAutoKick();
    UpdateSynchronisedStart();
    return m_transport != nullptr;
}

// Publishes the players' names and runs the lobby script when the count of players or of ready
// ones changed, or when a refresh was forced.
void NETMANXA::UpdateLobby()
{
    const int32_t count = PlayerCount();
    const int32_t ready = ReadyCount();
    if (count == lobbyPlayers && ready == lobbyReady && !lobbyForce)
        return;
    for (int32_t i = 0; i < int32_t(players.size()) && i < kPlayers; ++i)
        if (const NETPLAYER* player = players[size_t(i)])
            SetPlayerNames(i, player->GetName().c_str());
    RunLua(kLobbyScript);
    lobbyPlayers = count;
    lobbyReady = ready;
    lobbyForce = false;
    lobbyChanged = true;
}

// Until the game object exists, the lobby's update keeps running.
void NETMANXA::UpdatePlaying()
{
    if (!Game())
        UpdateLobby();
}

// The auto-kick only runs in an online game played with others.
bool NETMANXA::AutoKickHolds()
{
    VERURE* game = Game();
    return game && game->IsPlaying() && PlayerCount() > 1 && IsConnected() && sessionType == LIVE;
}

// Takes the warning down and restarts the idle timer and the countdown.
void NETMANXA::ResetAutoKick()
{
    RemoveMessage(kKickWarning);
    kickWarning = false;
    idleTimer = AutoKickTimeout();
    kickCountdown = AutoKickWarningTime();
    lastSecondShown = -1;
}

// The idle timer runs while an online game is played with others; the player's pad resets it.
// Once it runs out a warning counts down the whole seconds left, then the player is sent back to
// the main menu.
void NETMANXA::UpdateAutoKick()
{
    const bool holds = AutoKickHolds();
    const bool began = holds && !m_autoKickHeld;
    m_autoKickHeld = holds;
    // Not counting now: a warning shown leaves the screen, its countdown full again.
    if (!holds) {
        if (kickWarning) {
            RemoveMessage(kKickWarning);
            kickCountdown = AutoKickWarningTime();
        }
        return;
    }
    // Activity: the first counting frame, any button, or an axis moved past the dead zone.
    PADREADING pad;
    bool active = began;
    if (ReadPad(pad)) {
        active = active || pad.anyButton;
        for (int32_t a = 0; a < 5; ++a) {
            if (pad.axes[a] != m_lastAxes[a] && std::fabs(float(pad.axes[a])) / kAxisFull > kAxisActivity)
                active = true;
            m_lastAxes[a] = pad.axes[a];
        }
    }
    if (active)
        ResetAutoKick();
    // Idle time runs down; at its end the warning starts.
    if (!kickWarning) {
        idleTimer -= FrameStep();
        if (idleTimer < 0.0f) {
            kickWarning = true;
            kickCountdown = AutoKickWarningTime();
            lastSecondShown = -1;
            ShowMessage(kKickWarning);
        }
        return;
    }
    // The warning: the whole seconds left, shown as they change, then back to the main menu.
    kickCountdown -= FrameStep();
    const int32_t seconds = kickCountdown > 0.0f ? int32_t(std::ceil(kickCountdown)) : 0;
    if (seconds != lastSecondShown) {
        lastSecondShown = seconds;
        const std::string text = std::to_string(seconds);
        SetKickFromGameTimer(std::u16string(text.begin(), text.end()).c_str());
    }
    if (kickCountdown < 0.0f) {
        ResetAutoKick();
        ShowMessage("autokick/kicked");
        QuitToMainMenu();
    }
}

// The host waits until every peer has loaded, then names a start time kStartDelay seconds ahead
// on the session clock; every peer starts playing when its clock reaches it, so the start is the
// same moment everywhere within the clock's accuracy.
void NETMANXA::UpdateSynchronisedStart()
{
    VERURE* game = Game();
    if (!game || sessionType == LOCAL || !game->IsLoading() || game->loadingStep < LOADING_REPORT_LOADED)
        return;
    if (IsLocalPeerHost() && (finishedLoadingMask & kAllPeersLoaded) == kAllPeersLoaded) {
        finishedLoadingMask = 0;
        startTime = sessionTime + kStartDelay;
        NETMSG message(GMT_END_LOADING);
        SendMsgtoClients(message);
    }
    if (startTime > 0.0f && sessionTime >= startTime) {
        startTime = -1.0f;
        game->loadingStep = LOADING_SET_UP_LEVEL;
    }
}

void NETMANXA::SetAbsentPeersLoaded()
{
    for (int32_t i = 0; i < kMaxPeers; ++i)
        if (i != localPeer && !Peer(i))
            finishedLoadingMask |= 1u << i;
}

void NETMANXA::ReportFinishedLoading()
{
    const uint32_t own = 1u << localPeer;
    if (finishedLoadingMask & own)
        return;
    finishedLoadingMask |= own;
    if (IsLocalPeerHost())
        return;
    NETMSG message(GMT_FINISHED_LOADING);
    SendMsgToAll(message, kNetReliable);
}

// ---- events ----

void NETMANXA::OnSearchFinished()
{
    nextSearchResult = 0;
    if (GetSearchResultCount() == 0)
        SetMatchingResultCount(0);
}

// A remote player's profile asks its peer for its data (name, character, records).
void NETMANXA::OnPlayerJoined(int32_t slot)
{
    NETPLAYER* player = GetPlayer(slot);
    auto* profile = player ? dynamic_cast<NETPLAYERPROFILE*>(player->profile) : nullptr;
    if (profile && profile->remote)
        profile->RequestRemoteData();
}

// A player's departure: the local player's own leaving means the session broke; another's is
// shown in game, hands the player's character to the AI, and with two players or fewer left the
// game turns single-player (pausing when the options ask for it).
void NETMANXA::OnPlayerLeft(int32_t slot)
{
    if (sessionType == LOCAL)
        return;
    NETPLAYER* player = GetPlayer(slot);
    VERURE* game = Game();
    ZIDER* gui = ZIDER::Instance();
    if (player && player->peer == localPeer) {
        // The session broke under this player. In the lobby the menus read the change of state;
        // a loss flag raised there would wait for the next game and end it at once.
        if (!leaving && (game || state == NS_STARTING || state == NS_PLAYING) && gui)
            gui->SignalSessionLoss();
        return;
    }
    const int32_t count = PlayerCount();
    if (gui)
        gui->SetPlayersCount(std::max(count - 1, 1));
    const std::u16string name = player ? player->GetName() : std::u16string();
    if (!game) {
        if ((state == NS_STARTING || state == NS_PLAYING) && gui)
            gui->AddIngameMessage(name.c_str());
        return;
    }
    if (!game->IsLoading()) {
        game->TurnPlayerIntoAI(player ? ProfileIndexOf(player->profile) : -1);
        game->RefreshScoreDisplay();
    }
    if (gui)
        gui->AddIngameMessage(name.c_str());
    if (count <= 2) {
        game->SwitchToSinglePlayerAfterDisconnect();
        if (gui && gui->pauseOnDisconnect)
            game->Pause();
    }
}

// The host tells a new peer which level is chosen, so its lobby shows the same one.
void NETMANXA::OnPeerConnected(int32_t peer)
{
    if (!IsLocalPeerHost())
        return;
    NETMSG message(GMT_LEVEL_TO_PLAY);
    message.WriteInt32(CurrentLevelId());
    SendMsgToPeer(peer, message);
}

// A departed peer counts as finished loading, so the others do not wait for it.
void NETMANXA::OnPeerLeave(int32_t peer)
{
    if (sessionType != LOCAL && Game() && state != NS_LEAVING && peer >= 0 && peer < 32)
        finishedLoadingMask |= 1u << peer;
    // The authority takes over what the departed peer drove; every other peer hands the peer's
    // actors to it as well, or would refuse the authority's updates for them.
    if (IsLocalPeerHost())
        OnPeerLeft(peer);
    else
        GiveActorsToHost(peer);
}

void NETMANXA::OnInvitationReceived()
{
    GUI* gui = GUI::Instance();
    if (GUILAYER* main = gui ? gui->MainLayer() : nullptr)
        main->AddInvitationPopup(VECTOR2(0.5f, 0.1f), VECTOR2(0.5f, 0.15f), 1.0f);
}

// Accepting an invitation marks it pending; in the lobby the player is asked to confirm leaving.
void NETMANXA::OnInvitationAccepted()
{
    invitationPending = true;
    if (state == NS_LOBBY)
        ShowMessage("invite/confirm_lobby");
}

// Every peer left runs this alike, so the old host's actors pass to the same new host everywhere
// (each peer taking them for itself would leave two owners sending for one actor).
void NETMANXA::OnHostMigrated(int32_t oldHost)
{
    GiveActorsToHost(oldHost);
    VERURE* game = Game();
    if (!game)
        return;
    game->RerunNetworkScripts();
    game->ResetFightersFromNetwork();
    if (IsLocalPeerHost())
        game->HostStep();
}

// Marks the leave as the player's own, so the loss of the session it causes is no surprise.
NETRESULT NETMANXA::LeaveSession()
{
    leaving = true;
    return m_transport ? m_transport->Leave() : NR_FAILED;
}

void NETMANXA::GiveActorsToHost(int32_t peer)
{
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return;
    ACTORTABLE& actors = scene->Actors();
    for (ACTOR* actor = actors.First(); actor; actor = actors.Next(actor))
        if (actor->netPart && actor->netPart->ownerPeer == peer)
            actor->netPart->ownerPeer = hostPeer;
}

// Every character restarts its tree, not only the departed peer's: the peer may have driven the
// state of any of them.
void NETMANXA::OnPeerLeft(int32_t peer)
{
    GiveActorsToHost(peer);
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return;
    ACTORTABLE& actors = scene->Actors();
    for (ACTOR* actor = actors.First(); actor; actor = actors.Next(actor))
        if (auto* character = dynamic_cast<SHOOTER*>(actor))
            character->OnPeerLeft();
}

// ---- the game's kinds ----

// Counts and logs a game message refused for its sender or its fields.
void NETMANXA::Refuse(int32_t peer, const NETMSG& message, const char* why)
{
    ++refusedMessages;
    if (FirstRefusal(peer, "game message " + std::to_string(int(message.Type())) + ": " + why)) {
        const char* name = MessageKindName(message.Type());
        ERRORLOG::LogError("game message %d (%s) from peer %d refused: %s", int(message.Type()), name ? name : "?",
                           int(peer), why);
    }
}

bool NETMANXA::FromHost(int32_t peer, const NETMSG& message)
{
    if (peer == hostPeer && peer != localPeer)
        return true;
    Refuse(peer, message, "only the host sends it");
    return false;
}

// The game's messages by type, each checking its sender and its fields, in groups:
//   1. loading: start, a peer finished, the common start time, start playing (from the host);
//   2. level flow from the host: next level, replay, checkpoints, skipped cinematics;
//   3. the lobby's character choice and the scores, handed to their own handlers;
//   4. the level chosen to play, a player handed to the AI, shared achievements;
//   5. anything else to the engine's manager.
void NETMANXA::OnMsgFromPeer(int32_t peer, NETMSG& message)
{
    VERURE* game = Game();
    switch (message.Type()) {
    case GMT_START_LOADING:
        if (FromHost(peer, message))
            StartLoadingProcess();
        return;
    case GMT_FINISHED_LOADING:
        if (peer >= 0 && peer < kMaxPeers)
            finishedLoadingMask |= 1u << peer;
        else
            Refuse(peer, message, "no such peer");
        return;
    case GMT_END_LOADING:
        if (!FromHost(peer, message))
            return;
        if (!std::isfinite(message.PacketTime())) {
            Refuse(peer, message, "its send time is not finite");
            return;
        }
        startTime = message.PacketTime() + kStartDelay;
        return;
    case GMT_START_PLAYING:
        if (FromHost(peer, message) && game)
            game->loadingStep = LOADING_SET_UP_LEVEL;
        return;
    case GMT_LOAD_NEXT_LEVEL: {
        int32_t level = 0;
        if (!message.ReadInt32(level))
            Refuse(peer, message, "its level id is cut short");
        else if (FromHost(peer, message) && game)
            game->LoadLevelById(level);
        return;
    }
    case GMT_REPLAY_LEVEL:
        if (FromHost(peer, message) && game)
            game->RequestReplay();
        return;
    case GMT_GOTO_CHECKPOINT:
        if (FromHost(peer, message) && game)
            game->StartFromLastRoom(true);
        return;
    case GMT_JUMP_CHECKPOINT:
        if (FromHost(peer, message) && game)
            game->JumpToNextRoom(true);
        return;
    case GMT_SKIP_CINEMATIC:
        if (game && game->IsCinematicPlaying())
            game->SkipCinematic();
        return;
    case GMT_LOBBY_CHARACTER_LIST:
    case GMT_LOBBY_USE_CHARACTER:
    case GMT_LOBBY_RELEASE_CHARACTER:
    case GMT_LOBBY_REQUEST_UPDATE:
    case GMT_LOBBY_CHARACTER_ANSWER: OnLobbyMessage(peer, message); return;
    case GMT_SAVIOR_BONUS:
    case GMT_ADD_TRAP_SCORE: OnScoreMessage(peer, message); return;
    case GMT_LEVEL_TO_PLAY: {
        int32_t level = 0;
        if (!message.ReadInt32(level))
            Refuse(peer, message, "its level id is cut short");
        else if (FromHost(peer, message))
            SelectLevelToPlay(level);
        return;
    }
    case GMT_PLAYER_TO_AI: {
        uint8_t slot = 0;
        if (!message.ReadUInt8(slot)) {
            Refuse(peer, message, "its slot is cut short");
            return;
        }
        if (!FromHost(peer, message))
            return;
        if (slot >= kPlayers) {
            Refuse(peer, message, "no such player slot");
            return;
        }
        // The game knows its players by their profiles on this machine.
        const NETPLAYER* player = GetPlayer(slot);
        if (game && player && player->profile)
            game->TurnPlayerIntoAI(ProfileIndexOf(player->profile));
        return;
    }
    case GMT_ACHIEVEMENT_DTTC:
        if (!FromHost(peer, message))
            return;
        for (int32_t s = 0; s < kPlayers; ++s)
            if (const NETPLAYER* player = GetPlayer(s); player && player->profile && !player->profile->remote)
                QueueAchievement(player->profile, ACHIEVEMENT_DONTTOUCHTHECAR);
        return;
    case GMT_ACHIEVEMENT_COLORBLIND:
        if (FromHost(peer, message))
            QueueAchievement(profiles[0].get(), ACHIEVEMENT_COLORBLIND);
        return;
    default: NETMAN::OnMsgFromPeer(peer, message); return;
    }
}

// The lobby's character choice between peers, each message's fields checked first:
//   1. the character list: which slot holds which character, into the lobby screen;
//   2. a use or release request: granted or refused by whoever decides (any use outside the
//      lobby is granted), then answered;
//   3. an update request: the list sent back;
//   4. the answer to this peer's own request, into the lobby screen.
void NETMANXA::OnLobbyMessage(int32_t peer, NETMSG& message)
{
    ZIDER* gui = ZIDER::Instance();
    const auto character = [](int32_t c) { return c >= 0 && c <= kCharacters; };
    const auto slot = [](int32_t s) { return s >= 0 && s < kPlayers; };
    switch (message.Type()) {
    case GMT_LOBBY_CHARACTER_LIST: {
        int32_t characters[kPlayers] = {};
        bool taken[kPlayers] = {};
        for (int32_t s = 0; s < kPlayers; ++s)
            if (!message.ReadInt32(characters[s]) || !message.ReadBool(taken[s])) {
                Refuse(peer, message, "its list is cut short");
                return;
            }
        for (int32_t c : characters)
            if (!character(c)) {
                Refuse(peer, message, "a character outside the table");
                return;
            }
        if (!gui)
            return;
        for (int32_t s = 0; s < kPlayers; ++s) {
            gui->lobbyCharacters[s] = characters[s];
            gui->characterTaken[s + 1] = taken[s];
        }
        gui->UpdateCharacterList(false);
        return;
    }
    case GMT_LOBBY_USE_CHARACTER:
    case GMT_LOBBY_RELEASE_CHARACTER: {
        int32_t c = 0, s = 0;
        if (!message.ReadInt32(c) || !message.ReadInt32(s)) {
            Refuse(peer, message, "its character and slot are cut short");
            return;
        }
        const bool use = message.Type() == GMT_LOBBY_USE_CHARACTER;
        if (!character(c) || !slot(s)) {
            Refuse(peer, message, "a slot or character outside the table");
            if (use)
                SendCharacterAnswer(peer, false);
            return;
        }
        if (use) {
            // Outside the lobby the choice no longer matters: the answer is yes.
            const bool answer = state == NS_LOBBY ? gui && gui->UseCharacter(c, s) : true;
            SendCharacterAnswer(peer, answer);
            return;
        }
        if (state != NS_LOBBY || c == 0 || !gui)
            return;
        gui->characterTaken[c] = false;
        gui->lobbyCharacters[s] = 0;
        gui->characterListChanged = true;
        return;
    }
    case GMT_LOBBY_REQUEST_UPDATE: {
        if (!gui)
            return;
        NETMSG reply(GMT_LOBBY_CHARACTER_LIST);
        for (int32_t s = 0; s < kPlayers; ++s) {
            reply.WriteInt32(gui->lobbyCharacters[s]);
            reply.WriteBool(gui->characterTaken[s + 1]);
        }
        SendMsgToPeer(peer, reply);
        gui->UpdateCharacterList(true);
        return;
    }
    case GMT_LOBBY_CHARACTER_ANSWER: {
        bool answer = false;
        if (!message.ReadBool(answer)) {
            Refuse(peer, message, "its answer is cut short");
            return;
        }
        if (gui) {
            gui->characterAnswerPending = false;
            gui->characterAnswer = answer;
        }
        return;
    }
    default: return;
    }
}

// Tells a peer whether its character choice was granted.
void NETMANXA::SendCharacterAnswer(int32_t peer, bool answer)
{
    NETMSG reply(GMT_LOBBY_CHARACTER_ANSWER);
    reply.WriteBool(answer);
    SendMsgToPeer(peer, reply);
}

// Score messages: a revive bonus for a slot, or a trap bonus shared by every player, which also
// shows its popup through a script.
void NETMANXA::OnScoreMessage(int32_t peer, NETMSG& message)
{
    VERURE* game = Game();
    if (message.Type() == GMT_SAVIOR_BONUS) {
        uint8_t slot = 0;
        if (!message.ReadUInt8(slot)) {
            Refuse(peer, message, "its slot is cut short");
            return;
        }
        if (slot >= kPlayers) {
            Refuse(peer, message, "no such player slot");
            return;
        }
        if (!game)
            return;
        // The saviour's machine awards the bonus: the slot's fighter must be the sender's.
        const auto* saviour = dynamic_cast<const NETACTOR*>(game->GetPlayerShooter(slot));
        if (!saviour || saviour->ownerPeer != peer) {
            Refuse(peer, message, "a saviour bonus for a fighter it does not own");
            return;
        }
        // One bonus per revive that fighter completed, as this machine saw it (the revive comes
        // first on the same reliable stream).
        PLAYERSLOT* record = game->GetPlayerSlot(slot);
        if (!record || record->revivesUnclaimed <= 0) {
            Refuse(peer, message, "a saviour bonus for no revive its fighter completed");
            return;
        }
        --record->revivesUnclaimed;
        game->AddPlayerStat(slot, HumanReviveBonus(), STATS_SCORE);
        RunHumanReviveScript(slot);
        return;
    }
    // The host alone scores captures; from another member the score would reach some peers only.
    if (peer != GetHostPeerIndex()) {
        Refuse(peer, message, "a capture score not from the host");
        return;
    }
    float bonus = 0.0f;
    if (!message.ReadFloat(bonus)) {
        Refuse(peer, message, "its bonus is cut short");
        return;
    }
    if (!std::isfinite(bonus)) {
        Refuse(peer, message, "its bonus is not finite");
        return;
    }
    // Every slot scores it, the AI's too, as on the sender.
    if (game)
        game->AddScoreToAll(bonus, false);
    char script[512];
    std::snprintf(script, sizeof script,
                  "g_endOfStageBonus = %f "
                  "gui.main.AddControl(\"Bonus_popup\",\"GGRP:hud/trap/Bonus_Score_online\",CreateV2(0,0),0)",
                  double(bonus));
    RunLua(script);
}

// ---- senders ----

void NETMANXA::StartLoadingProcess()
{
    if (!IsConnected())
        return;
    levelLoadedFlag = true;
    if (ZIDER* gui = ZIDER::Instance())
        gui->SetPlayersCount(PlayerCount());
    if (Game())
        ERRORLOG::LogError("ERROR!!! trying to start a game when there is one active!!");
    else
        CreateGame();
    if (!IsLocalPeerHost())
        return;
    NETMSG message(GMT_START_LOADING);
    SendMsgToAll(message, kNetReliable);
}

NETRESULT NETMANXA::SendPlayerToAI(int32_t slot)
{
    if (slot < 0 || slot >= kPlayers) {
        ERRORLOG::LogError("TurnPlayerIntoAI: no player slot %d", int(slot));
        return NR_INVALIDPEER;
    }
    NETMSG message(GMT_PLAYER_TO_AI);
    message.WriteUInt8(uint8_t(slot));
    return SendMsgToAll(message, kNetReliable);
}

NETPLAYERPROFILE* NETMANXA::Profile(int32_t index) const
{
    return index >= 0 && index < 4 ? dynamic_cast<NETPLAYERPROFILE*>(profiles[index].get()) : nullptr;
}

int32_t NETMANXA::ActiveGamepad() const
{
    ZIDER* gui = ZIDER::Instance();
    return gui ? gui->GetMainGamepad() : 0;
}

bool NETMANXA::LevelToPlay(int32_t& levelId) const
{
    ZIDER* gui = ZIDER::Instance();
    if (!gui || !gui->currentLevel)
        return false;
    levelId = gui->currentLevel->GetLevelId();
    return true;
}

void NETMANXA::SetScreen(const char* name)
{
    if (GUI* gui = GUI::Instance())
        gui->SetScreen(name);
}

std::u16string NETMANXA::Localised(const char* key) const
{
    std::u16string fallback(key, key + std::strlen(key));
    const char16_t* text = UNISTRINGSMANAGER::GetUnistring(key, fallback.c_str());
    return text ? std::u16string(text) : fallback;
}

VERURE* NETMANXA::CreateGame()
{
    if (!PLUGINFACTORYTABLE.GAME)
        return nullptr;
    g_Game = PLUGINFACTORYTABLE.GAME();
    return dynamic_cast<VERURE*>(g_Game);
}

void NETMANXA::SelectLevelToPlay(int32_t levelId)
{
    if (ZIDER* gui = ZIDER::Instance())
        gui->SelectLevelById(levelId);
}

float NETMANXA::HumanReviveBonus() const
{
    GAMECONFIGMASTER* config = GetGameConfig();
    return config ? config->GetHumanReviveBonus() : 0.0f;
}

void NETMANXA::RunHumanReviveScript(int32_t slot)
{
    GAMECONFIGMASTER* config = GetGameConfig();
    VERURE* game = Game();
    if (!config || !g_CmdMgr || config->GetOnHumanRevive().IsEmpty())
        return;
    SCRIPTVALUE script;
    script.Assign(config->GetOnHumanRevive());
    ACTOR* character = game ? game->GetPlayerShooter(slot) : nullptr;
    g_CmdMgr->RunScript(script, character ? character->id : SAFEID());
}

void NETMANXA::QueueAchievement(INETPLAYERPROFILE* profile, ACHIEVEMENT index)
{
    auto* game = dynamic_cast<NETPLAYERPROFILEXA*>(profile);
    if (!game || game->record.achievements[index] != 0)
        return;
    for (auto& [queued, list] : m_achievementsDue)
        if (queued == game) {
            if (std::find(list.begin(), list.end(), index) == list.end())
                list.push_back(index);
            return;
        }
    m_achievementsDue.push_back({game, {index}});
}

// Wins the queued achievements, one profile write per profile.
void NETMANXA::WinQueuedAchievements()
{
    std::vector<std::pair<NETPLAYERPROFILEXA*, std::vector<int32_t>>> due;
    due.swap(m_achievementsDue);
    for (auto& [profile, list] : due)
        WinAchievements(profile, list);
}

void NETMANXA::WinAchievements(INETPLAYERPROFILE* profile, const std::vector<int32_t>& list)
{
    auto* game = dynamic_cast<NETPLAYERPROFILEXA*>(profile);
    if (!game || list.empty())
        return;
    game->WinAchievements(int32_t(list.size()), list.data(), &game->record);
}

void NETMANXA::OnBaseMsgFromPeer(int32_t peer, NETMSG& message)
{
    if (message.Type() != NMT_PROFILE_DATA_REQUEST || peer < 0 || peer >= int32_t(peers.size())) {
        NETMAN::OnBaseMsgFromPeer(peer, message);
        return;
    }
    uint8_t index = 0;
    if (!message.ReadUInt8(index))
        return;
    auto* profile = index < 4 ? dynamic_cast<NETPLAYERPROFILE*>(profiles[index].get()) : nullptr;
    if (profile)
        profile->ProcessDataRequestFrom(peer);
}

} // namespace vossik

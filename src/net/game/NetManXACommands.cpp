// The menus' script commands of the game's network manager, in table order.
#include "net/game/NetManXA.h"

#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "game/play/Verure.h"
#include "net/profile/NetPlayerProfile.h"

namespace vossik {

#define VSK_NXCMD(Name, Method, Min, Max)                                                                              \
    CMDINFO { Name, 0, (Min), (Max), &CmdThunk<NETMANXA, &NETMANXA::Method> }
// Each row: script name, method, and the least and most arguments it takes.
CMDINFO NETMANXA::s_commands[] = {
    VSK_NXCMD("CreateMatch", CreateMatch, 3, 3),
    VSK_NXCMD("QuickMatch", QuickMatch, 1, 1),
    VSK_NXCMD("LeaveMatch", LeaveMatch, 0, 0),
    VSK_NXCMD("SetLocalReady", SetLocalReady, 1, 1),
    VSK_NXCMD("LaunchGame", LaunchGame, 0, 0),
    VSK_NXCMD("GetMaxSearchResult", GetMaxSearchResult, 0, 0),
    VSK_NXCMD("LogIn", LogIn, 1, 1),
    VSK_NXCMD("IsLoggedIn", IsLoggedIn, 1, 1),
    VSK_NXCMD("LoadGameList", LoadGameList, 1, 1),
    VSK_NXCMD("StopGameList", StopGameList, 0, 0),
    VSK_NXCMD("SelectGame", SelectGame, 1, 1),
    VSK_NXCMD("Invite", Invite, 1, 1),
    VSK_NXCMD("CancelPendingInvitation", CancelPendingInvitation, 0, 0),
    VSK_NXCMD("ClearStateString", ClearStateString, 0, 0),
    VSK_NXCMD("CheckStateChange", CheckStateChange, 0, 0),
    VSK_NXCMD("GetPlayersCount", GetPlayersCount, 0, 0),
    VSK_NXCMD("AreAllUsersReady", AreAllUsersReady, 0, 0),
    VSK_NXCMD("IsGameJoinable", IsGameJoinable, 1, 1),
    VSK_NXCMD("IsJoinedMapAvailable", IsJoinedMapAvailable, 0, 0),
    VSK_NXCMD("BindGamepadToMainProfile", BindGamepadToMainProfile, 1, 1),
    VSK_NXCMD("IsXboxLiveAvailable", IsXboxLiveAvailable, 0, 0),
    VSK_NXCMD("IsLocalUserLogged", IsLocalUserLogged, 1, 1),
    VSK_NXCMD("ShowSignInUI", ShowSignInUI, 0, 2),
    VSK_NXCMD("_DropPeer", CmdDropPeer, 1, 1),
    VSK_NXCMD("IsOnLobbyState", IsOnLobbyState, 0, 0),
    VSK_NXCMD("NextLBPage", NextLBPage, 0, 0),
    VSK_NXCMD("PrevLBPage", PrevLBPage, 0, 0),
    VSK_NXCMD("NextLBFilter", NextLBFilter, 0, 0),
    VSK_NXCMD("PrevLBFilter", PrevLBFilter, 0, 0),
    VSK_NXCMD("NextLBTimeFrame", NextLBTimeFrame, 0, 0),
    VSK_NXCMD("NextLBDataType", NextLBDataType, 0, 0),
    VSK_NXCMD("ShowLeaderboardGamercard", ShowLeaderboardGamercard, 0, 0),
    VSK_NXCMD("ShowSearchGamercard", ShowSearchGamercard, 1, 1),
    VSK_NXCMD("ShowLocalLeaderboardGamercard", ShowLocalLeaderboardGamercard, 0, 0),
    VSK_NXCMD("InitLeaderboard", InitLeaderboard, 0, 2),
    VSK_NXCMD("ScrollUpLeaderboard", ScrollUpLeaderboard, 0, 1),
    VSK_NXCMD("ScrollDownLeaderboard", ScrollDownLeaderboard, 0, 1),
    VSK_NXCMD("ViewerHasContent", ViewerHasContent, 0, 0),
    VSK_NXCMD("RegisterLeaderboardViewer", RegisterLeaderboardViewer, 2, 2),
    VSK_NXCMD("UnregisterLeaderboardViewer", UnregisterLeaderboardViewer, 0, 0),
    VSK_NXCMD("GetPlayerSlot", GetPlayerSlot, 1, 1),
    VSK_NXCMD("IsPlayerReady", IsPlayerReady, 1, 1),
    VSK_NXCMD("NeedToUpdateGamerCardMenu", NeedToUpdateGamerCardMenu, 0, 0),
    VSK_NXCMD("TurnPlayerIntoAI", CmdTurnPlayerIntoAI, 1, 1),
    VSK_NXCMD("StartLoadingProcess", CmdStartLoadingProcess, 0, 0),
    VSK_NXCMD("IsInvitationPending", IsInvitationPending, 0, 0),
    VSK_NXCMD("MarkInvitationPending", MarkInvitationPending, 0, 0),
    CMDINFO{},
};
#undef VSK_NXCMD

namespace {

constexpr char kNotLoggedInToJoin[] = "User is not logged in to servers. Join a match aborted.";

// Integer argument n (arguments count from 1), or the fallback when it was not given.
int32_t IntArg(const CMDARGS& a, uint32_t n, int32_t fallback)
{
    int32_t v = fallback;
    if (n < a.count)
        a.GetIntArg(n, v);
    return v;
}

} // namespace

// Only online sessions need the profile logged into the servers; LAN play does not.
bool NETMANXA::LoggedIn(NETPLAYERPROFILE* profile)
{
    return m_nextSessionType != LIVE || (profile && profile->IsLoggedIntoServer());
}

// ---- matches ----

void NETMANXA::CreateMatch(SRESULT& r, const CMDARGS& a)
{
    ClearQueue();
    r.SetBool(false);
    NETPLAYERPROFILE* profile = Profile(0);
    if (!profile) {
        ERRORLOG::LogError("%s> invalid profile!", "NETMANXA::CreateMatch");
        return;
    }
    if (!LoggedIn(profile)) {
        ERRORLOG::LogError("User is not logged in to servers. Creation of the match aborted.");
        return;
    }
    int32_t level = 0;
    if (!LevelToPlay(level)) {
        ERRORLOG::LogError("%s> Can't find the level to play?", "NETMANXA::CreateMatch");
        return;
    }
    SetSessionType(m_nextSessionType);
    if (sessionFlags & kSessionFlagInvites)
        SetSessionFlags(kSessionFlagInvites, false);
    bool hidden = false;
    a.GetBoolArg(3, hidden);
    SetSessionFlags(kSessionFlagPrivate, hidden);
    InitServerList();
    // The session offers the level the interface chose (its search answer carries it).
    r.SetBool(CreateSession() == NR_OK);
}

// LAN quick matches join the first session found at once (the join's result is returned); online
// ones start a server search that joins when results arrive.
void NETMANXA::QuickMatch(SRESULT& r, const CMDARGS&)
{
    ClearQueue();
    NETPLAYERPROFILE* profile = Profile(0);
    if (!profile) {
        ERRORLOG::LogError("%s> invalid profile for quickmatch!", "NETMANXA::QuickMatch");
        r.SetBool(false);
        return;
    }
    if (m_nextSessionType == LAN) {
        SetSessionType(LAN);
        r.SetInt(JoinSession(profile, 0, 0));
        return;
    }
    if (!LoggedIn(profile)) {
        ERRORLOG::LogError(kNotLoggedInToJoin);
        r.SetBool(false);
        return;
    }
    quickMatch = true;
    SetSessionType(m_nextSessionType);
    InitServerList();
    r.SetBool(true);
}

void NETMANXA::LeaveMatch(SRESULT& r, const CMDARGS&) { r.SetBool(LeaveSession() == NR_OK); }

// Toggles the ready state of the active user's player in the lobby.
void NETMANXA::SetLocalReady(SRESULT& r, const CMDARGS&)
{
    NETPLAYER* player = FindPlayer(Profile(ActiveUser()));
    if (!player) {
        ERRORLOG::LogError("player pressing ready not found!");
        r.SetBool(false);
        return;
    }
    r.SetBool(SetPlayerReady(player, !player->IsReady()) == NR_OK);
}

// Only the host can start the session for everyone.
void NETMANXA::LaunchGame(SRESULT& r, const CMDARGS&)
{
    if (!IsLocalPeerHost()) {
        r.SetBool(false);
        return;
    }
    StartSession();
    r.SetBool(true);
}

void NETMANXA::GetMaxSearchResult(SRESULT& r, const CMDARGS&) { r.SetInt(kMaxSearchResults); }

// There is no server sign-in on this platform: logging in is reported and counts as done.
void NETMANXA::LogIn(SRESULT& r, const CMDARGS&)
{
    ERRORLOG::LogError("%s> Can't log in on pc", "NETMANXA::LogIn");
    r.SetBool(true);
}

void NETMANXA::IsLoggedIn(SRESULT& r, const CMDARGS&) { r.SetBool(true); }

// Starts listing the sessions for the user in argument 1 (a user index), searching at once when
// a transport is up; the list fills in as answers come.
void NETMANXA::LoadGameList(SRESULT& r, const CMDARGS& a)
{
    ClearQueue();
    r.SetBool(false);
    const int32_t user = IntArg(a, 1, -1);
    if (user < 0 || user >= kPlayers) {
        ERRORLOG::LogError("User index out of range, index value: %d. Join a match aborted.", int(user));
        return;
    }
    NETPLAYERPROFILE* profile = Profile(user);
    if (!profile) {
        ERRORLOG::LogError("%s> invalid profile to load game list", "NETMANXA::LoadGameList");
        return;
    }
    if (!LoggedIn(profile)) {
        ERRORLOG::LogError(kNotLoggedInToJoin);
        return;
    }
    SetSessionType(m_nextSessionType);
    InitServerList();
    quickMatch = false;
    // On a LAN the list is what a search finds.
    if (m_transport)
        SearchSessions();
    r.SetBool(true);
}

// Clears the listed sessions' owner and map texts and stops the search.
void NETMANXA::StopGameList(SRESULT& r, const CMDARGS&)
{
    for (int32_t i = 0; i < kListedSessions; ++i) {
        SetSessionOwner(i, u"");
        SetSessionMap(i, u"");
    }
    r.SetBool(StopSearch() == NR_OK);
}

// Joins the listed session at the index given.
void NETMANXA::SelectGame(SRESULT& r, const CMDARGS& a)
{
    const int32_t index = IntArg(a, 1, -1);
    SEARCHRESULT found;
    r.SetBool(index >= 0 && index < kMaxSearchResults && GetSessionInfo(index, 0, found) &&
              JoinGame(found.session) == NR_OK);
}

// Opens the invitation menu for a main profile logged into the servers.
void NETMANXA::Invite(SRESULT& r, const CMDARGS& a)
{
    r.SetBool(false);
    NETPLAYERPROFILE* profile = Profile(0);
    if (!profile) {
        ERRORLOG::LogError("%s> invalid profile %d for invitations", "NETMANXA::Invite", int(IntArg(a, 1, 0)));
        return;
    }
    if (!profile->IsLoggedIntoServer()) {
        ERRORLOG::LogError(kNotLoggedInToJoin);
        return;
    }
    SetScreen("menuonline/invite/menu");
    r.SetBool(true);
}

void NETMANXA::CancelPendingInvitation(SRESULT& r, const CMDARGS&)
{
    invitationPending = false;
    r.SetBool(true);
}

void NETMANXA::ClearStateString(SRESULT& r, const CMDARGS&) { r.SetBool(true); }

void NETMANXA::CheckStateChange(SRESULT& r, const CMDARGS&) { r.SetBool(PopStateChange()); }

void NETMANXA::GetPlayersCount(SRESULT& r, const CMDARGS&) { r.SetInt(PlayerCount()); }

void NETMANXA::AreAllUsersReady(SRESULT& r, const CMDARGS&) { r.SetBool(AreAllPlayersReady()); }

// A listed session can be joined when its level is one this game knows.
void NETMANXA::IsGameJoinable(SRESULT& r, const CMDARGS& a)
{
    SEARCHRESULT found;
    r.SetBool(GetSessionInfo(IntArg(a, 1, -1), 0, found) && IsKnownLevel(found.map));
}

// Platform services this build does not have: answered with fixed values.
void NETMANXA::IsJoinedMapAvailable(SRESULT& r, const CMDARGS&) { r.SetBool(true); }
void NETMANXA::BindGamepadToMainProfile(SRESULT& r, const CMDARGS&) { r.SetBool(true); }
void NETMANXA::IsXboxLiveAvailable(SRESULT& r, const CMDARGS&) { r.SetBool(true); }
void NETMANXA::IsLocalUserLogged(SRESULT& r, const CMDARGS&) { r.SetBool(true); }
void NETMANXA::ShowSignInUI(SRESULT& r, const CMDARGS&) { r.SetBool(false); }

// Script access to dropping a peer by index (a debugging command).
void NETMANXA::CmdDropPeer(SRESULT& r, const CMDARGS& a)
{
    DropPeer(IntArg(a, 1, -1));
    r.SetBool(true);
}

void NETMANXA::IsOnLobbyState(SRESULT& r, const CMDARGS&) { r.SetBool(state == NS_LOBBY); }

// Leaderboard paging is not available; only the filter cycles and the viewer scrolls.
void NETMANXA::NextLBPage(SRESULT& r, const CMDARGS&) { r.SetBool(false); }
void NETMANXA::PrevLBPage(SRESULT& r, const CMDARGS&) { r.SetBool(false); }
void NETMANXA::NextLBFilter(SRESULT& r, const CMDARGS&) { CycleFilter(r, true); }
void NETMANXA::PrevLBFilter(SRESULT& r, const CMDARGS&) { CycleFilter(r, false); }
void NETMANXA::NextLBTimeFrame(SRESULT& r, const CMDARGS&) { r.SetBool(false); }
void NETMANXA::NextLBDataType(SRESULT& r, const CMDARGS&) { r.SetBool(false); }

// The argument is read but no player card is shown on this platform.
void NETMANXA::ShowSearchGamercard(SRESULT& r, const CMDARGS& a)
{
    IntArg(a, 1, 0);
    r.SetBool(true);
}

void NETMANXA::ShowLocalLeaderboardGamercard(SRESULT& r, const CMDARGS&) { r.SetBool(true); }
void NETMANXA::InitLeaderboard(SRESULT& r, const CMDARGS&) { r.SetBool(false); }
void NETMANXA::ScrollUpLeaderboard(SRESULT& r, const CMDARGS& a) { ScrollViewer(r, a, false); }
void NETMANXA::ScrollDownLeaderboard(SRESULT& r, const CMDARGS& a) { ScrollViewer(r, a, true); }
void NETMANXA::ViewerHasContent(SRESULT& r, const CMDARGS&) { r.SetBool(viewer.contentCount > 0); }

// ---- players ----

// The profile index of the player in a lobby slot, or -1 for an empty or invalid slot.
void NETMANXA::GetPlayerSlot(SRESULT& r, const CMDARGS& a)
{
    const int32_t slot = IntArg(a, 1, -1);
    const NETPLAYER* player = slot >= 0 && slot < kPlayers ? GetPlayer(slot) : nullptr;
    r.SetInt(player ? player->profileIndex : -1);
}

void NETMANXA::IsPlayerReady(SRESULT& r, const CMDARGS& a)
{
    const int32_t slot = IntArg(a, 1, -1);
    const NETPLAYER* player = slot >= 0 && slot < kPlayers ? GetPlayer(slot) : nullptr;
    r.SetBool(player && player->IsReady());
}

// True once after the lobby changed, so the menu refreshes its player cards.
void NETMANXA::NeedToUpdateGamerCardMenu(SRESULT& r, const CMDARGS&)
{
    r.SetBool(lobbyChanged);
    lobbyChanged = false;
}

// On the host of an online session, the player in the slot is handed to the AI: its peers are
// told, then the game takes over the player's character.
void NETMANXA::CmdTurnPlayerIntoAI(SRESULT& r, const CMDARGS& a)
{
    r.SetBool(false);
    const int32_t slot = IntArg(a, 1, -1);
    VERURE* game = Game();
    if (!IsLocalPeerHost() || !game || sessionType != LIVE || slot < 0 || slot >= kPlayers || !GetPlayer(slot))
        return;
    SendPlayerToAI(slot);
    game->TurnPlayerIntoAI(ProfileIndexOf(GetPlayer(slot)->profile));
}

void NETMANXA::CmdStartLoadingProcess(SRESULT& r, const CMDARGS&)
{
    StartLoadingProcess();
    r.SetBool(true);
}

void NETMANXA::IsInvitationPending(SRESULT& r, const CMDARGS&) { r.SetBool(invitationPending); }

void NETMANXA::MarkInvitationPending(SRESULT& r, const CMDARGS&)
{
    invitationPending = true;
    r.SetBool(true);
}

} // namespace vossik

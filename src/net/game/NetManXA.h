#pragma once
// The game's network manager: the engine's manager without a transport, for at most four peers
// and four players. It keeps the front end's session attributes, a queue of state changes for the
// menus, and the game's side of a session: per-frame duties (invitation prompt, auto-kick of an
// idle player, the synchronised start of a level) and the reactions to players coming and going.
// Under the empty transport it never becomes active, so the state stays IDLE and no duty runs; a
// transport derived from it raises the events. Main thread only.
#include "Scene/net/NetMan.h"
#include "core/base/Players.h"
#include "game/common/GameClassType.h"
#include "game/common/GameProfiles.h"
#include "net/game/LeaderboardViewer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vossik {

class VERURE;
class NETTRANSPORTUDP;
class NETPLAYERPROFILE;
class NETPLAYERPROFILEXA;
class LEADERBOARDMASTER;
class GUICONTROL;

class NETMANXA : public NETMANEMPTY {
public:
    // The machines of a session: each brings at least one player, so no more than the players.
    static constexpr uint8_t kMaxPeers = kPlayers;
    static constexpr int32_t kTextUnits = 512;
    static constexpr int32_t kListedSessions = 5;
    static constexpr int32_t kLeaderboardRows = 50;
    static constexpr uint32_t kAllPeersLoaded = (1u << kMaxPeers) - 1; // a bit for each peer
    static constexpr float kStartDelay = 1.0f; // seconds between the start message and play
    static constexpr float kAxisFull = 32000.0f;
    static constexpr float kAxisActivity = 0.5f;
    VSK_GAME_RUNNER_TYPE(s_runner, NETMANEMPTY)
    // Handed to the game's class list at start-up.
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static constexpr int32_t kMaxSearchResults = 5;
    static constexpr int32_t kLeaderboardReadRows = 50;
    static constexpr int32_t kLeaderboardColumnBytes = 400;
    // Session flags the match commands touch.
    static constexpr uint32_t kSessionFlagInvites = 1u;
    static constexpr uint32_t kSessionFlagPrivate = 8u;

    struct STATECHANGE {
        int32_t previous = NS_IDLE;
        int32_t next = NS_IDLE;
        NETRESULT result = NR_OK;
    };
    struct SEARCHRESULT {
        int32_t session = 0;
        int32_t map = 0; // the level id it plays
    };

    NETMANXA();
    ~NETMANXA() override;

    // Lowers the limits (refused once a manager exists) and puts the game's manager and
    // profile kind in the factory table, the profiles' frame update in the kernel, and the first
    // profile's record as the source of the level unlocked. With VOSSIK_NET=udp the manager it
    // makes carries the UDP transport; without one every session call fails and the game plays
    // locally.
    static void Install();

    // ---- the transport ----
    // The transport operations go to it once installed (before the kernel's Init); without one,
    // and in LIVE sessions, they answer as the empty transport.
    void InstallTransport(std::unique_ptr<NETTRANSPORTUDP> transport);
    NETTRANSPORTUDP* Transport() const { return m_transport.get(); }
    bool Init() override;
    bool TransportSendStep() override;
    NETRESULT OnSessionTypeChanged() override;
    NETRESULT OnSessionFlagsChanged() override;
    NETRESULT BeginSession() override;
    NETRESULT DropPeer(int32_t peer) override;
    // While this peer loads a session's level, kLoadingTimeout: every peer loads then, and a load
    // holds a peer's frame loop (so its datagrams) for long stretches on a busy machine; the
    // peers wait for each other's loads anyway. Otherwise the engine's 15 s.
    float GetTimeout() override;
    static constexpr float kLoadingTimeout = 120.0f;
    // Measured while a transport holds a session (not LIVE): each peer's round trip.
    bool IsMeasuringQuality() override;
    int32_t GetPeerQualityValue(int32_t peer) override;

    // ---- attributes ----
    int32_t GetNextSessionType() const { return m_nextSessionType; }
    virtual void SetNextSessionType(int32_t v) { m_nextSessionType = v; }
    const char16_t* GetPlayerNames(int32_t i) const;
    virtual void SetPlayerNames(int32_t i, const char16_t* text);
    const char16_t* GetNetPlayerColor() const { return m_netPlayerColor.c_str(); }
    virtual void SetNetPlayerColor(const char16_t* text) { Assign(m_netPlayerColor, text); }
    const char16_t* GetStateString() const { return m_stateString.c_str(); }
    virtual void SetStateString(const char16_t* text) { Assign(m_stateString, text); }
    int32_t GetViewerGamepad() const { return m_viewerGamepad; }
    virtual void SetViewerGamepad(int32_t v) { m_viewerGamepad = v; }
    int32_t GetMatchingResultCount() const { return m_matchingResultCount; }
    virtual void SetMatchingResultCount(int32_t v) { m_matchingResultCount = v; }
    const char16_t* GetSessionOwner(int32_t i) const;
    virtual void SetSessionOwner(int32_t i, const char16_t* text);
    const char16_t* GetSessionMap(int32_t i) const;
    virtual void SetSessionMap(int32_t i, const char16_t* text);
    const char16_t* GetLeadNameResults(int32_t i) const;
    virtual void SetLeadNameResults(int32_t i, const char16_t* text);
    const char16_t* GetLeadPosResults(int32_t i) const;
    virtual void SetLeadPosResults(int32_t i, const char16_t* text);
    const char16_t* GetLeadScoreResults(int32_t i) const;
    virtual void SetLeadScoreResults(int32_t i, const char16_t* text);
    const char16_t* GetLeadTimeResults(int32_t i) const;
    virtual void SetLeadTimeResults(int32_t i, const char16_t* text);
    int32_t GetNewQueueState() const { return m_newQueueState; }
    virtual void SetNewQueueState(int32_t v) { m_newQueueState = v; }
    int32_t GetPrevQueueState() const { return m_prevQueueState; }
    virtual void SetPrevQueueState(int32_t v) { m_prevQueueState = v; }
    int32_t GetErrorQueueState() const { return m_errorQueueState; }
    virtual void SetErrorQueueState(int32_t v) { m_errorQueueState = v; }
    const char16_t* GetKickFromGameTimer() const { return m_kickFromGameTimer.c_str(); }
    virtual void SetKickFromGameTimer(const char16_t* text) { Assign(m_kickFromGameTimer, text); }
    bool CopyFrom(CMDBASE* source) override;

    // ---- state changes ----
    // Queues the change for the menus (PopStateChange), then runs the manager's own reactions.
    // Not queued: a quick match's search end that goes straight on to a join, and the leave that
    // ends a search or a join. In a session (not LOCAL): a failed start is logged, a lobby entered
    // from anything but ENDING recounts its players, and IDLE from anything but a search returns
    // to a LOCAL session.
    void OnStateChanged(int32_t previous, int32_t next, NETRESULT result) override;
    // The oldest queued change into the three queue attributes; false when none is queued. A
    // change from LEAVING that ended a search or a join shows as from that search or join.
    bool PopStateChange();
    const std::deque<STATECHANGE>& StateQueue() const { return m_stateQueue; }
    // Joins the next stored search result, from nextSearchResult on, whose level is known here,
    // and publishes the count of results left for the menus. False when none is left or the join
    // fails.
    bool JoinQuickSearch();

    // ---- frame ----
    // Once a frame: the transport's receive step, then the achievements won by messages, the
    // invitation prompt once loading is over, the idle kick and the synchronised start of a
    // level. False without a transport.
    bool TransportReceiveStep() override;
    void UpdateLobby() override;
    void MarkLobbyChanged() override { lobbyChanged = true; }
    void UpdatePlaying() override;
    void UpdateAutoKick();
    void ResetAutoKick() override;
    void UpdateSynchronisedStart();
    // The game's end of loading in a session: peer slots without a peer count as loaded, so the
    // host never waits for them.
    void SetAbsentPeersLoaded() override;
    // The local peer's level has loaded: its bit is set and a client tells everyone (the host
    // only sets its own bit). Once per load.
    void ReportFinishedLoading() override;

    // ---- events a transport raises ----
    // A search ended: a quick match starts again from the first result.
    virtual void OnSearchFinished();
    virtual void OnPlayerJoined(int32_t slot);
    virtual void OnPlayerLeft(int32_t slot);
    virtual void OnPeerConnected(int32_t peer);
    virtual void OnPeerLeave(int32_t peer);
    // Another player's invitation arrived: the interface's "invitationReceived" notice comes up
    // at the top of its main layer, over the screen shown.
    virtual void OnInvitationReceived();
    virtual void OnInvitationAccepted();
    virtual void OnHostMigrated(int32_t oldHost);
    void OnMsgFromPeer(int32_t peer, NETMSG& message) override;
    // A profile data request (NMT_PROFILE_DATA_REQUEST) names the profile by its index on this
    // machine, which answers it; the rest goes to the base.
    void OnBaseMsgFromPeer(int32_t peer, NETMSG& message) override;
    // The authority's part when a peer left the game: its characters and other replicated actors
    // pass to the host, every character's tree starts afresh and every blackboard re-reads who
    // owns it.
    virtual void OnPeerLeft(int32_t peer);
    // Every replicated actor the peer owned now belongs to the host peer.
    void GiveActorsToHost(int32_t peer);

    // ---- transport operations of the game layer (all fail without a transport) ----
    virtual int32_t GetSearchResultCount();
    virtual NETRESULT JoinGame(int32_t session);
    virtual NETRESULT LeaveSession();
    // The host's session: CREATING, then LOBBY with this machine in slot 0.
    virtual NETRESULT CreateSession();
    // SEARCHING; OnSearchFinished and IDLE follow with the sessions found in searchResults.
    virtual NETRESULT SearchSessions();
    virtual NETRESULT StopSearch();
    // Nothing to prepare on a LAN: OK with the transport.
    virtual NETRESULT InitServerList();
    // Session 0 with the transport: a quick match, which searches and then joins the first
    // offer of a known level (PENDING until the search ends); else the session of that id.
    // FAILED on LIVE or without a profile.
    virtual NETRESULT JoinSession(NETPLAYERPROFILE* profile, int32_t session, int32_t flags);
    // Search result `index` (0-4); false for none. `flags` means nothing on a LAN.
    virtual bool GetSessionInfo(int32_t index, int32_t flags, SEARCHRESULT& out);
    // The slot of this machine whose profile is the given one; null for none.
    virtual NETPLAYER* FindPlayer(INETPLAYERPROFILE* profile);
    virtual NETRESULT SetPlayerReady(NETPLAYER* player, bool ready);
    // Every occupied slot ready (and at least one); false without a transport.
    virtual bool AreAllPlayersReady();
    // No board service on this platform: false, and nothing arrives.
    virtual bool ReadLeaderboard(int32_t board, const uint8_t* columns, int32_t, LEADERBOARDSTORE& store,
                                 int32_t rows, int32_t filter, NETPLAYERPROFILE* profile);
    virtual void ResetStatsState() { SetStatsState(0); }
    virtual bool ShowGamercard(int32_t gamepad, uint64_t player) { return false; }
    // No matchmaking screen on this platform, with a transport or without: FAILED.
    virtual NETRESULT ShowMatchmakingUI() { return NR_FAILED; }

    // ---- senders of the game's kinds ----
    // Only while connected: the level-loaded flag, the players' count to the interface, a game
    // object unless one exists (reported), then the host tells everyone to load.
    void StartLoadingProcess();
    // The script command TurnPlayerIntoAI: PLAYERTOIA to every peer.
    virtual NETRESULT SendPlayerToAI(int32_t slot);

    // ---- script commands (one row each, in table order) ----
    // Hosts a match with profile 0 (logged in, for an online session) and the level the
    // interface chose: drops the invites-only flag, makes the session private when argument 3 is
    // true, then creates the session. The result: the session is being created.
    virtual void CreateMatch(SRESULT& r, const CMDARGS& a);
    virtual void QuickMatch(SRESULT& r, const CMDARGS& a);
    virtual void LeaveMatch(SRESULT& r, const CMDARGS& a);
    virtual void SetLocalReady(SRESULT& r, const CMDARGS& a);
    virtual void LaunchGame(SRESULT& r, const CMDARGS& a);
    virtual void GetMaxSearchResult(SRESULT& r, const CMDARGS& a);
    virtual void LogIn(SRESULT& r, const CMDARGS& a);
    virtual void IsLoggedIn(SRESULT& r, const CMDARGS& a);
    virtual void LoadGameList(SRESULT& r, const CMDARGS& a);
    virtual void StopGameList(SRESULT& r, const CMDARGS& a);
    virtual void SelectGame(SRESULT& r, const CMDARGS& a);
    virtual void Invite(SRESULT& r, const CMDARGS& a);
    virtual void CancelPendingInvitation(SRESULT& r, const CMDARGS& a);
    virtual void ClearStateString(SRESULT& r, const CMDARGS& a);
    virtual void CheckStateChange(SRESULT& r, const CMDARGS& a);
    virtual void GetPlayersCount(SRESULT& r, const CMDARGS& a);
    virtual void AreAllUsersReady(SRESULT& r, const CMDARGS& a);
    virtual void IsGameJoinable(SRESULT& r, const CMDARGS& a);
    virtual void IsJoinedMapAvailable(SRESULT& r, const CMDARGS& a);
    virtual void BindGamepadToMainProfile(SRESULT& r, const CMDARGS& a);
    virtual void IsXboxLiveAvailable(SRESULT& r, const CMDARGS& a);
    virtual void IsLocalUserLogged(SRESULT& r, const CMDARGS& a);
    virtual void ShowSignInUI(SRESULT& r, const CMDARGS& a);
    virtual void CmdDropPeer(SRESULT& r, const CMDARGS& a);
    virtual void IsOnLobbyState(SRESULT& r, const CMDARGS& a);
    virtual void NextLBPage(SRESULT& r, const CMDARGS& a);
    virtual void PrevLBPage(SRESULT& r, const CMDARGS& a);
    virtual void NextLBFilter(SRESULT& r, const CMDARGS& a);
    virtual void PrevLBFilter(SRESULT& r, const CMDARGS& a);
    virtual void NextLBTimeFrame(SRESULT& r, const CMDARGS& a);
    virtual void NextLBDataType(SRESULT& r, const CMDARGS& a);
    virtual void ShowLeaderboardGamercard(SRESULT& r, const CMDARGS& a);
    virtual void ShowSearchGamercard(SRESULT& r, const CMDARGS& a);
    virtual void ShowLocalLeaderboardGamercard(SRESULT& r, const CMDARGS& a);
    virtual void InitLeaderboard(SRESULT& r, const CMDARGS& a);
    virtual void ScrollUpLeaderboard(SRESULT& r, const CMDARGS& a);
    virtual void ScrollDownLeaderboard(SRESULT& r, const CMDARGS& a);
    virtual void ViewerHasContent(SRESULT& r, const CMDARGS& a);
    virtual void RegisterLeaderboardViewer(SRESULT& r, const CMDARGS& a);
    virtual void UnregisterLeaderboardViewer(SRESULT& r, const CMDARGS& a);
    virtual void GetPlayerSlot(SRESULT& r, const CMDARGS& a);
    virtual void IsPlayerReady(SRESULT& r, const CMDARGS& a);
    virtual void NeedToUpdateGamerCardMenu(SRESULT& r, const CMDARGS& a);
    virtual void CmdTurnPlayerIntoAI(SRESULT& r, const CMDARGS& a);
    virtual void CmdStartLoadingProcess(SRESULT& r, const CMDARGS& a);
    virtual void IsInvitationPending(SRESULT& r, const CMDARGS& a);
    virtual void MarkInvitationPending(SRESULT& r, const CMDARGS& a);

    // ---- the leaderboard viewer ----
    // The group becomes the viewer: its "message" and "title" labels, its "info" rows. A group
    // without an "info" group is reported and gets no rows.
    void RegisterScrollingViewer(const SAFEID& group);
    // The rows of the viewer's "info" group: its leading "row..." groups, each of its leading
    // "col..." labels, in order. A "row..." that is not a group is reported and drops every row;
    // a "col..." that is not a label ends the rows there.
    void RegisterScrollingViewerInfoPane();
    // Asks for the board's entries with the filter; a missing board loads nothing.
    void LoadLeaderboard(const LEADERBOARDMASTER* board, int32_t filter);
    // The transport's answer to ReadLeaderboard: the message label shows an error, nothing (rows
    // arrived) or why the list is empty for the filter; a reload moves the cursor to the last
    // entry.
    virtual void OnLeaderboardRead(NETRESULT result);
    // Leave script on the old row, the new top and cursor, select script on the new row.
    void MoveViewerCursor(int32_t top, int32_t cursor);
    LEADERBOARDVIEWER viewer;
    LEADERBOARDSTORE leaderboardResults;

    // Occupied player slots, and of those the ready ones.
    int32_t PlayerCount() const;
    int32_t ReadyCount() const;

    // ---- session bookkeeping ----
    bool invitationPending = false;
    bool leaving = false;
    bool quickMatch = false;
    int32_t nextSearchResult = 0;
    uint32_t finishedLoadingMask = 0; // one bit per peer slot
    float startTime = -1.0f;          // network clock; -1: none
    int32_t lobbyPlayers = 0;
    int32_t lobbyReady = 0;
    bool lobbyForce = false;
    bool lobbyChanged = false;
    float idleTimer = 0.0f;
    bool kickWarning = false;
    float kickCountdown = 0.0f;
    int32_t lastSecondShown = -1;
    std::vector<SEARCHRESULT> searchResults;
    bool levelLoadedFlag = false;
    // Game messages refused for a bad sender, a short payload or values out of range.
    int32_t refusedMessages = 0;

protected:
    friend class NETTRANSPORTUDP;
    // What the manager reaches of the game and the front end; tests replace them.
    struct PADREADING {
        bool anyButton = false;
        int32_t axes[5] = {};
    };
    virtual VERURE* Game() const;
    virtual void ShowMessage(const char* key);
    virtual void RemoveMessage(const char* key);
    virtual bool IsMessageShown(const char* key);
    // The interface's main pad: any button down and the five axes. False when the pad is missing
    // or not active (the idle kick then sees no activity).
    virtual bool ReadPad(PADREADING& out);
    virtual void QuitToMainMenu();
    virtual void RunLua(const char* text);
    virtual float FrameStep() const;
    virtual float AutoKickTimeout() const;
    virtual float AutoKickWarningTime() const;
    virtual bool IsKnownLevel(int32_t levelId) const;
    virtual int32_t CurrentLevelId() const;
    // The game object through the game's factory slot; null without one.
    virtual VERURE* CreateGame();
    // Network player profile `index` (0-3); null outside or without one.
    virtual NETPLAYERPROFILE* Profile(int32_t index) const;
    // The interface's user and the pad it plays with (one user on this platform).
    virtual int32_t ActiveUser() const { return 0; }
    virtual int32_t ActiveGamepad() const;
    // The level the interface chose to play; false when none is chosen.
    virtual bool LevelToPlay(int32_t& levelId) const;
    virtual void SetScreen(const char* name);
    // Localised text of a key ("leaderboards/..."), the key itself when there is none.
    virtual std::u16string Localised(const char* key) const;
    virtual void RunViewerScript(const SCRIPTVALUE& script, const SAFEID& context);
    // The interface's level to play (LEVELTOPLAY).
    virtual void SelectLevelToPlay(int32_t levelId);
    virtual float HumanReviveBonus() const;
    // The configuration's "OnHumanRevive" with the slot's character as context.
    virtual void RunHumanReviveScript(int32_t slot);
    // The profile's achievements won and its record written, once for the list.
    virtual void WinAchievements(INETPLAYERPROFILE* profile, const std::vector<int32_t>& list);

private:
    bool LoggedIn(NETPLAYERPROFILE* profile);
    void ClearQueue() { m_stateQueue.clear(); }
    void SetViewerMessage(const std::u16string& text);
    GUICONTROL* ViewerControl(const SAFEID& id) const;
    // The scroll commands: one step (argument 1, default 1) in a direction, within the loaded
    // entries. False with no viewer registered or a step outside 0-kMaxScrollStep (reported).
    void ScrollViewer(SRESULT& r, const CMDARGS& a, bool down);
    void CycleFilter(SRESULT& r, bool next);

    // The kinds' handlers; each reads its whole payload before it changes anything.
    // True when the sender is the host and not this peer; else the message is refused.
    bool FromHost(int32_t peer, const NETMSG& message);
    void Refuse(int32_t peer, const NETMSG& message, const char* why);
    void OnLobbyMessage(int32_t peer, NETMSG& message);
    void OnScoreMessage(int32_t peer, NETMSG& message);
    void SendCharacterAnswer(int32_t peer, bool answer);
    static void Assign(std::u16string& out, const char16_t* text);
    static const char16_t* Element(const std::vector<std::u16string>& list, int32_t i);
    static void SetElement(std::vector<std::u16string>& list, int32_t rows, int32_t i, const char16_t* text);
    bool AutoKickHolds();
    // Achievements received for this machine's profiles, won together after the receive step, so
    // a burst of messages writes a profile once. One already won or already queued is skipped.
    void QueueAchievement(INETPLAYERPROFILE* profile, ACHIEVEMENT index);
    void WinQueuedAchievements();

    int32_t m_nextSessionType = LAN;
    std::vector<std::u16string> m_playerNames;
    std::u16string m_netPlayerColor;
    std::u16string m_stateString;
    int32_t m_viewerGamepad = 0;
    int32_t m_matchingResultCount = 0;
    std::vector<std::u16string> m_sessionOwner;
    std::vector<std::u16string> m_sessionMap;
    std::vector<std::u16string> m_leadName;
    std::vector<std::u16string> m_leadPos;
    std::vector<std::u16string> m_leadScore;
    std::vector<std::u16string> m_leadTime;
    int32_t m_newQueueState = NS_IDLE;
    int32_t m_prevQueueState = NS_IDLE;
    int32_t m_errorQueueState = NR_OK;
    std::u16string m_kickFromGameTimer;
    std::deque<STATECHANGE> m_stateQueue;
    bool m_autoKickHeld = false; // the conditions held last frame
    int32_t m_lastAxes[5] = {};
    std::unique_ptr<NETTRANSPORTUDP> m_transport;
    std::vector<std::pair<NETPLAYERPROFILEXA*, std::vector<int32_t>>> m_achievementsDue;
};

} // namespace vossik

#pragma once
// The online game service as the game reaches it: user statistics with achievements, a logged-on
// user and callbacks delivered inside RunOnlineCallbacks on the calling thread. This is a
// stand-in with no network: the achievements won are kept in a text store in the per-user folder
// ("Online/achievements.txt", readable by the user only). The store holds achievement names and
// nothing else: no account, no user name, no token. Main thread only.
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace vossik {

// Ids of the callbacks the service delivers.
enum ONLINECALLBACKID : int32_t {
    ONLINE_OVERLAY_ACTIVATED = 331,
    ONLINE_USER_STATS_RECEIVED = 1101,
    ONLINE_USER_STATS_STORED = 1102,
    ONLINE_USER_ACHIEVEMENT_STORED = 1103,
};

// Result codes carried by the answers.
enum ONLINERESULT : int32_t {
    ONLINE_RESULT_OK = 1,
    ONLINE_RESULT_FAIL = 2,
};

struct ONLINEOVERLAYACTIVATED {
    uint8_t active = 0;
};
struct ONLINEUSERSTATSRECEIVED {
    uint64_t gameId = 0;
    int32_t result = 0;
    uint64_t userId = 0;
};
struct ONLINEUSERSTATSSTORED {
    uint64_t gameId = 0;
    int32_t result = 0;
};
struct ONLINEUSERACHIEVEMENTSTORED {
    uint64_t gameId = 0;
    bool groupAchievement = false;
    char name[128] = {};
    uint32_t current = 0;
    uint32_t maximum = 0;
};

// What the service calls back: an id and a handler the owner binds.
class ONLINECALLBACKBASE {
public:
    static constexpr uint8_t kRegistered = 1 << 0;
    virtual ~ONLINECALLBACKBASE() = default;
    virtual void Run(const void* data) = 0;
    virtual int32_t GetCallbackSizeBytes() const = 0;
    uint8_t flags = 0;
    int32_t id = 0;
};

class ONLINESERVICE {
public:
    static constexpr uint32_t kAppId = 368420;
    static constexpr size_t kMaxLine = 256; // longer store lines are skipped whole

    // The user-statistics and user interfaces: null while the service is not running.
    static ONLINESERVICE* UserStats();
    static ONLINESERVICE* User();

    bool BLoggedOn() const { return m_loggedOn; }
    // Loads the store; the answer (ONLINE_USER_STATS_RECEIVED) arrives in the next
    // RunOnlineCallbacks and tells whether it loaded. False when nobody is logged on.
    bool RequestCurrentStats();
    // False when the statistics were never requested or the name is not a valid name.
    bool GetAchievement(const char* name, bool* won) const;
    // Adds the achievement to the list in memory, which StoreStats writes out. False when the
    // statistics were never requested or the name is not a valid name.
    bool SetAchievement(const char* name);
    // Writes the store; its answer (ONLINE_USER_STATS_STORED) arrives in the next
    // RunOnlineCallbacks. False when the statistics were never requested or the save failed.
    bool StoreStats();
    uint32_t GetAppID() const { return kAppId; }
    static uint64_t GameId() { return kAppId; }

    void RegisterCallback(ONLINECALLBACKBASE* callback, int32_t id);
    void UnregisterCallback(ONLINECALLBACKBASE* callback);
    // Delivers the answers queued before the call, in order, each to every callback of its id
    // registered when it is delivered: a handler may register, unregister or post (a posted
    // answer waits for the next call).
    void RunCallbacks();
    // Queues an answer as the service would send it (the stand-in's own answers and tests).
    void Post(int32_t id, const void* data, size_t size);

    // "<per-user folder>Online/achievements.txt"; empty when the folder is unknown.
    static std::string StorePath();
    void SetLoggedOn(bool on) { m_loggedOn = on; }
    const std::set<std::string>& Won() const { return m_won; }

private:
    struct EVENT {
        int32_t id;
        std::vector<uint8_t> data;
    };
    // Reads the store into m_won: one name a line after "achievement "; other lines, lines with
    // NUL bytes and lines longer than kMaxLine are skipped whole. False when it exists but cannot
    // be read (or is not a regular file).
    bool LoadStore();
    bool SaveStore() const;

    bool m_loggedOn = true;
    bool m_statsLoaded = false;
    std::set<std::string> m_won;
    std::vector<ONLINECALLBACKBASE*> m_callbacks;
    std::deque<EVENT> m_events;
};

// Start and end of the service: the application starts it before the profiles exist and ends it
// last at shutdown. The stand-in always starts (true).
bool OnlineServiceInit();
void OnlineServiceShutdown();
bool IsOnlineServiceStarted();
// Delivers the queued answers; the user interface's frame update calls it, once a frame.
void RunOnlineCallbacks();

} // namespace vossik

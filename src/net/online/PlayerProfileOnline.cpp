// The desktop profile whose achievements are also won on the online service.
#include "net/online/PlayerProfileOnline.h"

#include "core/base/ErrorLog.h"
#include "net/online/OnlineCallbacks.h"
#include "net/online/OnlineService.h"

namespace vossik {

// The service's names of the achievements, in record flag order.
const char* const kAchievementNames[ACHIEVEMENT_COUNT] = {
    "AID_ROOKIES",    "AID_MARSHAL",        "AID_ARCHAEOLOGIST",   "AID_HERO",
    "AID_SPEEDDEMON", "AID_STORYTELLER",    "AID_TEAMOFFOUR",      "AID_ROCKSTAR",
    "AID_COLORBLIND", "AID_DRIVERSLICENSE", "AID_RUSHHOURREVENGE", "AID_DONTTOUCHTHECAR",
};

// Only the first profile built in the program talks to the online service.
namespace {
bool g_firstProfileBuilt = false;
} // namespace

void PLAYERPROFILEONLINE::ResetFirstProfileSwitch() { g_firstProfileBuilt = false; }

// The first profile asks the service for the user's stats and listens for the answer; later
// profiles stay offline.
PLAYERPROFILEONLINE::PLAYERPROFILEONLINE()
{
    if (g_firstProfileBuilt)
        return;
    g_firstProfileBuilt = true;
    if (RequestStats())
        m_callbacks = std::make_unique<ONLINECALLBACKS>(this);
}

// Stops listening before the profile goes.
PLAYERPROFILEONLINE::~PLAYERPROFILEONLINE() { m_callbacks.reset(); }

// Asks the service for the current user's stats; false when the service is not loaded or the
// user is not logged on.
bool PLAYERPROFILEONLINE::RequestStats()
{
    ONLINESERVICE* stats = ONLINESERVICE::UserStats();
    ONLINESERVICE* user = ONLINESERVICE::User();
    if (!stats || !user) {
        ERRORLOG::LogError("%s> Can't get online stats becuase online is not loaded",
                           "PLAYERPROFILEONLINE::RequestStats");
        return false;
    }
    if (!user->BLoggedOn()) {
        ERRORLOG::LogError("%s> Can't get online stats becuase the user is not logged",
                           "PLAYERPROFILEONLINE::RequestStats");
        return false;
    }
    return stats->RequestCurrentStats();
}

// Whether the service says the achievement is won; false until the stats arrived.
bool PLAYERPROFILEONLINE::GetAchievement(const char* name) const
{
    ONLINESERVICE* stats = ONLINESERVICE::UserStats();
    if (!m_statsReceived || !stats)
        return false;
    bool won = false;
    stats->GetAchievement(name, &won);
    return won;
}

// Marks the achievement won on the service and stores the stats there.
bool PLAYERPROFILEONLINE::StoreAchievement(const char* name)
{
    ONLINESERVICE* stats = ONLINESERVICE::UserStats();
    if (!m_statsReceived || !stats)
        return false;
    stats->SetAchievement(name);
    return stats->StoreStats();
}

void PLAYERPROFILEONLINE::OnStatsReceived()
{
    m_statsReceived = true;
    InitInternalAchivementInfo();
}

// Flags are only ever set here: one won in the record but not on the service stays won.
void PLAYERPROFILEONLINE::InitInternalAchivementInfo()
{
    PROFILERECORD* record = GetProfileRecord();
    if (!record) {
        ERRORLOG::LogError("%s> Can't get profile data", "PLAYERPROFILEONLINE::InitInternalAchivementInfo");
        return;
    }
    for (int32_t i = 0; i < ACHIEVEMENT_COUNT; ++i)
        if (GetAchievement(kAchievementNames[i]))
            record->achievements[i] = 1;
}

bool PLAYERPROFILEONLINE::WinAchievements(int32_t count, const int32_t* list, PROFILERECORD*)
{
    if (!list) {
        ERRORLOG::LogError("%s> invalid achievement list!", "PLAYERPROFILEONLINE::WinAchievements");
        return false;
    }
    if (!m_record) {
        ERRORLOG::LogError("%s> Can't get profile data", "PLAYERPROFILEONLINE::WinAchievements");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = list[i];
        if (index >= ACHIEVEMENT_COUNT)
            continue;
        if (index < 0) {
            ERRORLOG::LogError("%s> invalid index %d", "PLAYERPROFILEONLINE::WinAchievements", int(index));
            continue;
        }
        if (StoreAchievement(kAchievementNames[index]))
            m_record->achievements[index] = 1;
        else
            ERRORLOG::LogError("%s> Can't win online achievement %s", "PLAYERPROFILEONLINE::WinAchievements",
                               kAchievementNames[index]);
    }
    return Write(*m_record);
}

} // namespace vossik

// The desktop profile whose achievements are also won on the online service.
#include "net/online/PlayerProfileOnline.h"

#include "core/ErrorLog.h"
#include "net/online/OnlineCallbacks.h"
#include "net/online/OnlineService.h"
#include "net/profile/ProfileRecord.h"

namespace vossik {

const char* const kAchievementNames[kAchievementNameCount] = {
    "AID_ROOKIES",    "AID_MARSHAL",        "AID_ARCHAEOLOGIST",   "AID_HERO",
    "AID_SPEEDDEMON", "AID_STORYTELLER",    "AID_TEAMOFFOUR",      "AID_ROCKSTAR",
    "AID_COLORBLIND", "AID_DRIVERSLICENSE", "AID_RUSHHOURREVENGE", "AID_DONTTOUCHTHECAR",
};

namespace {
bool g_firstProfileBuilt = false;
} // namespace

void PLAYERPROFILEONLINE::ResetFirstProfileSwitch() { g_firstProfileBuilt = false; }

PLAYERPROFILEONLINE::PLAYERPROFILEONLINE()
{
    if (g_firstProfileBuilt)
        return;
    g_firstProfileBuilt = true;
    if (RequestStats())
        m_callbacks = std::make_unique<ONLINECALLBACKS>(this);
}

PLAYERPROFILEONLINE::~PLAYERPROFILEONLINE() { m_callbacks.reset(); }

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

bool PLAYERPROFILEONLINE::GetAchievement(const char* name) const
{
    ONLINESERVICE* stats = ONLINESERVICE::UserStats();
    if (!m_statsReceived || !stats)
        return false;
    bool won = false;
    stats->GetAchievement(name, &won);
    return won;
}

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
    uint8_t* record = GetProfileRecord();
    if (!record) {
        ERRORLOG::LogError("%s> Can't get profile data", "PLAYERPROFILEONLINE::InitInternalAchivementInfo");
        return;
    }
    for (int32_t i = 0; i < kAchievementNameCount; ++i)
        if (GetAchievement(kAchievementNames[i]))
            record[PROFILERECORD::kAchievementFlags + i] = 1;
}

bool PLAYERPROFILEONLINE::WinAchievements(int32_t count, const int32_t* list, uint8_t*, int32_t)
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
        if (index >= kAchievementNameCount)
            continue;
        if (index < 0) {
            ERRORLOG::LogError("%s> invalid index %d", "PLAYERPROFILEONLINE::WinAchievements", int(index));
            continue;
        }
        if (StoreAchievement(kAchievementNames[index]))
            m_record[PROFILERECORD::kAchievementFlags + index] = 1;
        else
            ERRORLOG::LogError("%s> Can't win online achievement %s", "PLAYERPROFILEONLINE::WinAchievements",
                               kAchievementNames[index]);
    }
    return Write(m_record, m_recordSize);
}

} // namespace vossik

// The holder of the online service's answers for the profile that asked for statistics.
#include "net/online/OnlineCallbacks.h"

#include "core/base/ErrorLog.h"
#include "net/online/PlayerProfileOnline.h"

namespace vossik {

// Listens for the service's answers about this game (its app id) on behalf of one profile.
ONLINECALLBACKS::ONLINECALLBACKS(PLAYERPROFILEONLINE* owner) : m_owner(owner)
{
    if (ONLINESERVICE* service = ONLINESERVICE::UserStats())
        gameId = uint64_t(service->GetAppID());
    m_overlay.Register(this, &ONLINECALLBACKS::OnGameOverlayActivated);
    m_statsReceived.Register(this, &ONLINECALLBACKS::OnUserStatsReceived);
    m_statsStored.Register(this, &ONLINECALLBACKS::OnUserStatsStored);
    m_achievementStored.Register(this, &ONLINECALLBACKS::OnUserAchievementStored);
}

ONLINECALLBACKS::~ONLINECALLBACKS()
{
    m_achievementStored.Unregister();
    m_statsStored.Unregister();
    m_statsReceived.Unregister();
    m_overlay.Unregister();
}

void ONLINECALLBACKS::OnGameOverlayActivated(const ONLINEOVERLAYACTIVATED&) {}

// A successful stats answer lets the profile sync its achievements; a failure is logged.
void ONLINECALLBACKS::OnUserStatsReceived(const ONLINEUSERSTATSRECEIVED& data)
{
    if (!IsOurGame(data.gameId))
        return;
    if (data.result == ONLINE_RESULT_OK)
        m_owner->OnStatsReceived();
    else
        ERRORLOG::LogError("%s> RequestStats - failed, %d", "ONLINECALLBACKS::OnUserStatsReceived", int(data.result));
}

// Only a failed store is of interest (logged).
void ONLINECALLBACKS::OnUserStatsStored(const ONLINEUSERSTATSSTORED& data)
{
    if (!IsOurGame(data.gameId))
        return;
    if (data.result != ONLINE_RESULT_OK)
        ERRORLOG::LogError("%s> StatsStored - failed, %d", "ONLINECALLBACKS::OnUserStatsStored", int(data.result));
}

void ONLINECALLBACKS::OnUserAchievementStored(const ONLINEUSERACHIEVEMENTSTORED&) {}

} // namespace vossik

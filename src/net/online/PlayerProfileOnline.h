#pragma once
// The desktop profile whose achievements are also won on the online service. Only the first one
// built in the process asks the service for statistics and keeps the callbacks; until the
// statistics have arrived achievements can be neither read nor stored there. Main thread only.
#include "game/common/GameProfiles.h"
#include "net/profile/PlayerProfile.h"

#include <memory>

namespace vossik {

class ONLINECALLBACKS;

// The service's names of the achievements, by ACHIEVEMENT.
extern const char* const kAchievementNames[ACHIEVEMENT_COUNT];

class PLAYERPROFILEONLINE : public PLAYERPROFILEPC {
public:
    PLAYERPROFILEONLINE();
    ~PLAYERPROFILEONLINE() override;

    // Listed indices below 12 are stored on the service and flagged in the own record when the
    // service took them; the record is then written whatever happened.
    bool WinAchievements(int32_t count, const int32_t* list, PROFILERECORD* record) override;
    // The record this profile writes; none here, the owning game profile's in the game.
    virtual PROFILERECORD* GetProfileRecord() { return nullptr; }

    bool RequestStats();
    bool GetAchievement(const char* name) const;
    bool StoreAchievement(const char* name);
    // The service's statistics arrived: record flags are set for every achievement won there.
    void OnStatsReceived();
    void InitInternalAchivementInfo();
    bool StatsReceived() const { return m_statsReceived; }
    bool HasCallbacks() const { return m_callbacks != nullptr; }

    // Tests: the next profile built asks the service again.
    static void ResetFirstProfileSwitch();

private:
    std::unique_ptr<ONLINECALLBACKS> m_callbacks; // only on the profile that asked
    bool m_statsReceived = false;
};

} // namespace vossik

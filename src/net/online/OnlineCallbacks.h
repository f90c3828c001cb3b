#pragma once
// The holder of the service's answers for the profile that asked for statistics: four callback
// objects bound to its handlers, registered at construction and unregistered at destruction
// (achievement stored, statistics stored, statistics received, overlay). Each handler ignores an
// answer for another game. Main thread only.
#include "net/online/OnlineService.h"

#include <cstring>

namespace vossik {

class PLAYERPROFILEONLINE;

// A callback object bound to one member of its object; Register does nothing when either is
// missing and registers afresh when already registered.
template <class OBJECT, class DATA, int32_t SIZE>
class ONLINECALLBACK : public ONLINECALLBACKBASE {
    static_assert(sizeof(DATA) == SIZE, "an answer is delivered as the bytes of its record");

public:
    using HANDLER = void (OBJECT::*)(const DATA&);
    ONLINECALLBACK(int32_t callbackId) { id = callbackId; }
    ~ONLINECALLBACK() override { Unregister(); }
    void Register(OBJECT* object, HANDLER handler)
    {
        if (!object || !handler)
            return;
        Unregister();
        m_object = object;
        m_handler = handler;
        if (ONLINESERVICE* service = ONLINESERVICE::UserStats())
            service->RegisterCallback(this, id);
    }
    void Unregister()
    {
        if (!(flags & kRegistered))
            return;
        if (ONLINESERVICE* service = ONLINESERVICE::UserStats())
            service->UnregisterCallback(this);
        flags &= uint8_t(~kRegistered);
    }
    void Run(const void* data) override
    {
        DATA copy;
        std::memcpy(static_cast<void*>(&copy), data, sizeof copy);
        (m_object->*m_handler)(copy);
    }
    int32_t GetCallbackSizeBytes() const override { return SIZE; }

private:
    OBJECT* m_object = nullptr;
    HANDLER m_handler = nullptr;
};

class ONLINECALLBACKS {
public:
    explicit ONLINECALLBACKS(PLAYERPROFILEONLINE* owner);
    ~ONLINECALLBACKS();
    ONLINECALLBACKS(const ONLINECALLBACKS&) = delete;
    ONLINECALLBACKS& operator=(const ONLINECALLBACKS&) = delete;

    void OnGameOverlayActivated(const ONLINEOVERLAYACTIVATED& data);
    void OnUserStatsReceived(const ONLINEUSERSTATSRECEIVED& data);
    void OnUserStatsStored(const ONLINEUSERSTATSSTORED& data);
    void OnUserAchievementStored(const ONLINEUSERACHIEVEMENTSTORED& data);

    uint64_t gameId = 0;

private:
    bool IsOurGame(uint64_t id) const
    {
        return uint32_t(id) == uint32_t(gameId) && uint32_t(id >> 32) == uint32_t(gameId >> 32);
    }

    PLAYERPROFILEONLINE* m_owner; // not owned
    ONLINECALLBACK<ONLINECALLBACKS, ONLINEOVERLAYACTIVATED, 1> m_overlay{ONLINE_OVERLAY_ACTIVATED};
    ONLINECALLBACK<ONLINECALLBACKS, ONLINEUSERSTATSRECEIVED, 24> m_statsReceived{ONLINE_USER_STATS_RECEIVED};
    ONLINECALLBACK<ONLINECALLBACKS, ONLINEUSERSTATSSTORED, 16> m_statsStored{ONLINE_USER_STATS_STORED};
    ONLINECALLBACK<ONLINECALLBACKS, ONLINEUSERACHIEVEMENTSTORED, 152> m_achievementStored{
        ONLINE_USER_ACHIEVEMENT_STORED};
};

} // namespace vossik

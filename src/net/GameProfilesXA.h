#pragma once
// The player profiles as the front end uses them: the network manager's four game profiles by
// slot. Only slot 0, the first local player, is read, saved and linked to the online service;
// reads and writes finish at once, so their states are only ever idle. Main thread.
#include "game/common/GameProfiles.h"

namespace vossik {

class NETPLAYERPROFILEXA;

class GAMEPROFILESXA : public GAMEPROFILES {
public:
    // Installs one instance as the game's profiles (once per process).
    static void Install();

    bool Exists(int32_t slot) const override { return Profile(slot) != nullptr; }
    bool IsRemote(int32_t slot) const override;
    int32_t PeerIndex(int32_t slot) const override;
    PROFILERECORD* Record(int32_t slot) override;
    bool Write(int32_t slot) override;
    bool Read(int32_t slot) override;
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t slot, int32_t index) const override;
    bool WinAchievement(int32_t slot, ACHIEVEMENT achievement) override;
    bool GetLevelStats(int32_t slot, int32_t level, float out[STATS_COUNT]) const override;
    std::u16string Name(int32_t slot) const override;
    // Kept in the record and saved.
    void SetVolumes(int32_t slot, float sound, float music) override;
    void DispatchCallbacks() override;
    void SetLevelStats(int32_t slot, int32_t level, const float stats[STATS_COUNT]) override;
    void CountRevive(int32_t slot) override;
    void ResetLocalToSinglePlayer() override;
    bool InNetworkSession() const override;
    int32_t InputDevice(int32_t slot) const override;
    std::u16string PeerProfileName(int32_t index) const override;

    // The manager's game profile of a slot 0-3; null without one.
    static NETPLAYERPROFILEXA* Profile(int32_t slot);
};

} // namespace vossik

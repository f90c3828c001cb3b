#pragma once
// The player profiles the front end uses: the local player's profile (slot 0) while the online
// service runs, its 600-byte record kept in "profile.sav" of the profile folder (or a file of the caller's). Reads and writes
// finish at once, so their states are only ever idle. Main thread.
#include "game/GameProfiles.h"

#include <array>
#include <string>

namespace vossik {

class GAMEPROFILESXA : public GAMEPROFILES {
public:
    static constexpr int32_t kAchievements = 64;

    // Installs one instance as the game's profiles (once per process).
    static void Install();
    // The file the record lives in; empty: kept in memory only.
    explicit GAMEPROFILESXA(std::string path = {});

    bool Exists(int32_t slot) const override;
    bool IsRemote(int32_t) const override { return false; }
    uint8_t* Record(int32_t slot) override { return Exists(slot) ? m_record.data() : nullptr; }
    bool Write(int32_t slot, const uint8_t* record, int32_t size) override;
    bool Read(int32_t slot) override;
    int32_t ReadState(int32_t) const override { return 0; }
    int32_t WriteState(int32_t) const override { return 0; }
    int32_t CheckAchievement(int32_t slot, int32_t index) const override;
    bool WinAchievements(int32_t slot, const int32_t* indices, int32_t count, uint8_t* record, int32_t size) override;
    bool GetLevelStats(int32_t, int32_t, float*) const override { return false; }
    std::u16string Name(int32_t slot) const override { return Exists(slot) ? u"Player" : u""; }
    void SetVolumes(int32_t slot, float sound, float music) override;
    bool InNetworkSession() const override { return false; }
    std::u16string PeerProfileName(int32_t) const override { return {}; }

    float soundVolume = 1.0f;
    float musicVolume = 1.0f;

private:
    std::string Path() const;

    std::string m_path;
    bool m_inProfileFolder = false; // the program's: the folder is known once the application exists
    std::array<uint8_t, kRecordSize> m_record{};
    std::array<bool, kAchievements> m_achievements{};
};

} // namespace vossik

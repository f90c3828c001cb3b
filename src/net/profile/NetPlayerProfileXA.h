#pragma once
// The game's player profile: the network profile and the online profile in one object that owns
// the player's 600-byte record. Everything the game knows of saved progress (achievements, level
// results, volumes, the revive counter) is reached through profile 0. Main thread only.
#include "net/online/PlayerProfileOnline.h"
#include "net/profile/NetPlayerProfile.h"
#include "game/common/ProfileRecord.h"

namespace vossik {

class NETPLAYERPROFILEXA : public NETPLAYERPROFILE, public PLAYERPROFILEONLINE {
public:
    NETPLAYERPROFILEXA();

    bool IsLoggedIntoServer() override { return true; }
    void OnProfileChanged() override;
    void SetLocalIndex(int32_t index) override;
    PROFILERECORD* GetProfileRecord() override { return &record; }

    // The record reset, then read from the file; OnFinishedReading takes the result.
    void ReadProfile() override;
    void ResetProfile() override { record.Reset(); }
    // Only local index 0 is saved; false for the others.
    bool SaveProfile();
    // 1-2 (missing, wrong size) keep the reset record, the defaults; other failures are logged and
    // change nothing. 0-2 then apply the music and the effects volume to the mixer (a volume
    // outside 0..1 in a file read takes the default, and the mended record is saved).
    void OnFinishedReading(int32_t result) override;
    // 0 shows nothing, 3 "profile/no_space", others "profile/save_error".
    void OnFinishedSaving(int32_t result) override;

    // Level 1-12: the score pair is replaced by a larger sum, the time by a lower one; other ids
    // are reported and change nothing. Saving is the caller's.
    void SetLevelStats(int32_t level, const LEVELSTATS& result);
    // False (reported) for ids outside 1-12, the entry untouched.
    bool GetLevelStats(LEVELSTATS& out, int32_t level) const;
    // Counts one revive up to the configured number; reaching it wins the revive achievement.
    void CountRevive();
    void WriteOnlineStats();

    PROFILERECORD record;

protected:
    // What the profile reaches of the front end; tests replace them.
    virtual void ShowMessage(const char* key);
    virtual void ApplyVolumes(float music, float sound);
    virtual int32_t ReviveCountForAchievement() const;
};

} // namespace vossik

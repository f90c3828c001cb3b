#pragma once
// What the user interface and the global commands use of the four player profiles and of the
// network session. The networking layer installs the real one; tests install fakes.
#include <cstdint>
#include <string>

namespace vossik {

class GAMEPROFILES {
public:
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kRecordSize = 600;
    static constexpr int32_t kStats = 8;
    // Bytes of the profile record.
    static constexpr int32_t kNextLevelByte = 536;
    static constexpr int32_t kCharactersPlayedByte = 541; // 4 bytes
    static constexpr int32_t kRelicsByte = 545;           // 30 bytes, one per relic
    static constexpr int32_t kLevelsWatchedByte = 575;    // 12 bytes, levels 1-12
    static constexpr int32_t kEndingWatchedByte = 587;
    static constexpr int32_t kFlagsByte = 588;
    // Read and write states.
    static constexpr int32_t kReading = 1;
    static constexpr int32_t kWriting = 2;

    virtual ~GAMEPROFILES() = default;

    // Profile objects: slot 0 is the local player's. Every call with a slot outside 0-3 or
    // without that profile answers the neutral result.
    virtual bool Exists(int32_t slot) const = 0;
    virtual bool IsRemote(int32_t slot) const = 0;
    // The peer the profile's player plays on (this machine's for a local one); -1 for none.
    virtual int32_t PeerIndex(int32_t slot) const { return -1; }
    // The 600-byte record; null without the profile.
    virtual uint8_t* Record(int32_t slot) = 0;
    virtual bool Write(int32_t slot, const uint8_t* record, int32_t size) = 0;
    virtual bool Read(int32_t slot) = 0;
    virtual int32_t ReadState(int32_t slot) const = 0;
    virtual int32_t WriteState(int32_t slot) const = 0;
    // 1 won, 0 not won, 2 invalid index.
    virtual int32_t CheckAchievement(int32_t slot, int32_t index) const = 0;
    // Marks each listed achievement won and stores the profile; true when stored.
    virtual bool WinAchievements(int32_t slot, const int32_t* indices, int32_t count, uint8_t* record,
                                 int32_t size) = 0;
    // The eight statistics recorded for a level 1-12; false when none.
    virtual bool GetLevelStats(int32_t slot, int32_t level, float out[kStats]) const = 0;
    virtual std::u16string Name(int32_t slot) const = 0;
    virtual void SetVolumes(int32_t slot, float sound, float music) = 0;
    // The online service's callbacks, once a frame while the local profile exists.
    virtual void DispatchCallbacks() {}
    // A level's results (the eight statistics) kept when better: the larger score sum, the lower
    // time. Saving is the caller's.
    virtual void SetLevelStats(int32_t slot, int32_t level, const float stats[kStats]) {}
    // One revive counted towards the revive achievement.
    virtual void CountRevive(int32_t slot) {}
    // The local profile (slot 0) leaves the session's slot table: not remote, no player slot.
    virtual void ResetLocalToSinglePlayer() {}

    // The network session: connected and not a local one.
    virtual bool InNetworkSession() const = 0;
    // In a network session, the input device of a player of this machine; -1 when none.
    virtual int32_t InputDevice(int32_t slot) const { return -1; }
    // The name of a peer-table entry (0-31); empty for none.
    virtual std::u16string PeerProfileName(int32_t index) const = 0;
};

// The installed profiles; null when none.
GAMEPROFILES* GameProfiles();
// Not owned; null removes them.
void SetGameProfiles(GAMEPROFILES* profiles);

} // namespace vossik

#pragma once
// What the user interface and the global commands use of the four player profiles and of the
// network session. The networking layer installs the real one; tests install fakes.
#include "core/base/Players.h"
#include "game/common/GamePlay.h"

#include <cstdint>
#include <string>

namespace vossik {

struct PROFILERECORD;

// The achievements: the index of each one's flag in the profile record (which has room for 128)
// and of its name on the online service.
enum ACHIEVEMENT : int32_t {
    ACHIEVEMENT_ROOKIES = 0,          // the first level finished
    ACHIEVEMENT_MARSHAL = 1,          // the last story level finished
    ACHIEVEMENT_ARCHAEOLOGIST = 2,    // every idol found
    ACHIEVEMENT_HERO = 3,             // the configured number of revives
    ACHIEVEMENT_SPEEDDEMON = 4,       // a script's, for the capturing player
    ACHIEVEMENT_STORYTELLER = 5,      // every cinematic watched
    ACHIEVEMENT_TEAMOFFOUR = 6,       // each of the four characters played
    ACHIEVEMENT_ROCKSTAR = 7,         // a script's, unless the level was restarted
    ACHIEVEMENT_COLORBLIND = 8,       // a kill with the wrong colour
    ACHIEVEMENT_DRIVERSLICENSE = 9,   // levels 4 and 8 finished
    ACHIEVEMENT_RUSHHOURREVENGE = 10, // level 5 finished
    ACHIEVEMENT_DONTTOUCHTHECAR = 11, // a level finished with the players' vehicle above 3/4 life
    ACHIEVEMENT_COUNT = 12,
};

class GAMEPROFILES {
public:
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
    // The profile's record; null without the profile.
    virtual PROFILERECORD* Record(int32_t slot) = 0;
    // Saves the slot's record (only the first local profile is ever written); true when saved.
    virtual bool Write(int32_t slot) = 0;
    virtual bool Read(int32_t slot) = 0;
    virtual int32_t ReadState(int32_t slot) const = 0;
    virtual int32_t WriteState(int32_t slot) const = 0;
    // A record flag (0-127): 1 won, 0 not won, 2 invalid index.
    virtual int32_t CheckAchievement(int32_t slot, int32_t index) const = 0;
    // Marks the achievement won in the slot's record and stores the profile; true when stored.
    virtual bool WinAchievement(int32_t slot, ACHIEVEMENT achievement) = 0;
    // The eight statistics recorded for a level 1-12; false when none.
    virtual bool GetLevelStats(int32_t slot, int32_t level, float out[STATS_COUNT]) const = 0;
    virtual std::u16string Name(int32_t slot) const = 0;
    virtual void SetVolumes(int32_t slot, float sound, float music) = 0;
    // The online service's callbacks, once a frame while the local profile exists.
    virtual void DispatchCallbacks() {}
    // A level's results (the eight statistics) kept when better: the larger score sum, the lower
    // time. Saving is the caller's.
    virtual void SetLevelStats(int32_t slot, int32_t level, const float stats[STATS_COUNT]) {}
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

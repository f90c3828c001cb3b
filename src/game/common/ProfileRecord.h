#pragma once
// The 600-byte record of a player's progress and settings, as named fields. FromBytes and ToBytes
// are the one place that knows where each field sits in the file (little-endian, packed); every
// byte of the file has a field, so a record read and written again gives the same bytes.
#include "game/common/GamePlay.h"

#include <array>
#include <cstdint>

namespace vossik {

// One level's results: the eight player statistics of the best run, indexed by STATSTYPE. Only
// the two score components and the best time are used; the rest is kept as stored.
struct LEVELSTATS {
    float values[STATS_COUNT] = {};
};

struct PROFILERECORD {
    static constexpr int32_t kSize = 600;
    static constexpr int32_t kLevels = 12;
    static constexpr int32_t kAchievements = 128;
    static constexpr int32_t kRelics = 30;
    static constexpr float kDefaultVolume = 0.7f;
    static constexpr float kUnclearedTime = 10000.0f; // a level's best time until it is cleared

    uint16_t screenWidth = 0;  // stamped on every write
    uint16_t screenHeight = 0; // stamped on every write
    uint8_t fullScreen = 0;   // 1 full screen, 0 window
    uint8_t achievements[kAchievements] = {}; // by achievement index, 1 = won
    uint8_t spare = 0;        // one byte nothing reads, kept as read
    int16_t reserved = 0;
    float thirdVolume = 0.0f; // kept for the front end
    float soundVolume = 0.0f; // 0..1
    float musicVolume = 0.0f; // 0..1
    LEVELSTATS levels[kLevels]; // level n at n - 1
    // The profile flags: bit k set once this player picked up an item carrying unlock bit k
    // (a relic). VERURE::SetProfileFlag sets them, AllProfilesHaveFlags reads them.
    uint32_t profileFlags = 0;
    int32_t nextLevel = 0;       // the next level to clear
    int8_t reviveCounter = 0;    // towards the revive achievement
    uint8_t charactersPlayed[kCharacters] = {};
    uint8_t relicsFound[kRelics] = {}; // idol n at n - 1
    uint8_t levelsWatched[kLevels] = {}; // level n's cinematic at n - 1
    uint8_t endingWatched = 0;
    int32_t frontEndSetting = 0; // kept for the front end
    int32_t lastSetting = 0;
    uint8_t untouched[4] = {}; // the reset leaves them alone

    // The record a file's kSize bytes hold, field by field, and the bytes of this one.
    static PROFILERECORD FromBytes(const uint8_t* bytes);
    std::array<uint8_t, kSize> ToBytes() const;

    // Volumes 0.7, every level at zeros with the best time 10000, the next level 1, the profile
    // flags and everything from the revive counter to the last setting cleared; the screen stamp,
    // the achievements, the spare and reserved bytes and the untouched tail stay.
    void Reset();
    // The owner clears the stamp, the achievement flags and the reserved word once when it is
    // built; Reset never touches them.
    void ClearOwnerFields();
    // The sound and music volumes put back to the default where the file held a value outside
    // 0..1 or none at all (a NaN); true when one was.
    bool MendVolumes();
    // Level 1-12; the caller checks the id.
    LEVELSTATS& Level(int32_t level) { return levels[level - 1]; }
    const LEVELSTATS& Level(int32_t level) const { return levels[level - 1]; }
    static bool IsLevelId(int32_t level) { return level >= 1 && level <= kLevels; }
};

} // namespace vossik

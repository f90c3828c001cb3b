#pragma once
// The 600-byte record of a player's progress and settings, kept as the bytes the file holds: every
// field is read and written at its offset, little-endian, so the record never depends on the
// compiler's layout.
#include <array>
#include <cstdint>

namespace vossik {

// One level's results: the eight player statistics of the best run, as floats. Only the two score
// components and the best time are used here; the rest is kept as stored.
struct LEVELSTATS {
    static constexpr int32_t kSize = 32;
    static constexpr int32_t kScoreA = 5; // the SCORE statistic of the best run
    static constexpr int32_t kScoreB = 6;
    static constexpr int32_t kBestTime = 7; // seconds; 10000 until a level is cleared
    float values[8] = {};
};

class PROFILERECORD {
public:
    static constexpr int32_t kSize = 600;
    static constexpr int32_t kLevels = 12;
    static constexpr int32_t kAchievements = 128;
    // Field offsets.
    static constexpr int32_t kScreenWidth = 0;        // int16, stamped on every write
    static constexpr int32_t kScreenHeight = 2;       // int16, stamped on every write
    static constexpr int32_t kFullScreen = 4;         // 1 full screen, 0 window
    static constexpr int32_t kAchievementFlags = 5;   // 128 bytes, 1 = won
    static constexpr int32_t kReserved = 134;         // int16
    static constexpr int32_t kThirdVolume = 136;      // float, kept for the front end
    static constexpr int32_t kSoundVolume = 140;      // float 0..1
    static constexpr int32_t kMusicVolume = 144;      // float 0..1
    static constexpr int32_t kLevelStats = 148;       // 12 x 32 bytes, level n at 148 + 32 (n - 1)
    static constexpr int32_t kCollectedItems = 532;   // uint32 mask of unlock bits
    static constexpr int32_t kNextLevel = 536;        // int32: next level to clear
    static constexpr int32_t kReviveCounter = 540;    // int8, towards the revive achievement
    static constexpr int32_t kCharactersPlayed = 541; // 4 bytes
    static constexpr int32_t kRelicsFound = 545;      // 30 bytes
    static constexpr int32_t kLevelsWatched = 575;    // 12 bytes, levels 1-12
    static constexpr int32_t kEndingWatched = 587;
    static constexpr int32_t kProfileFlags = 588; // int32 bits
    static constexpr int32_t kLastSetting = 592;  // int32
    static constexpr int32_t kUntouched = 596;    // 4 bytes the reset leaves alone

    uint8_t* Data() { return m_bytes.data(); }
    const uint8_t* Data() const { return m_bytes.data(); }

    // Volumes 0.7, every level at zeros with the best time 10000, the next level 1, bytes 532
    // and 540-595 cleared; bytes 0-135 and 596-599 stay as they are.
    void Reset();
    // The owner clears the stamp, the achievement flags and the reserved word once when it is
    // built; Reset never touches them.
    void ClearOwnerFields();

    static constexpr float kDefaultVolume = 0.7f;
    // The sound and music volumes put back to the default where the file held a value outside
    // 0..1 or none at all (a NaN); true when one was.
    bool MendVolumes();
    float GetFloat(int32_t offset) const;
    void SetFloat(int32_t offset, float value);
    int32_t GetInt(int32_t offset) const;
    void SetInt(int32_t offset, int32_t value);
    // Level 1-12; the caller checks the id.
    LEVELSTATS GetLevel(int32_t level) const;
    void SetLevel(int32_t level, const LEVELSTATS& stats);
    static bool IsLevelId(int32_t level) { return level >= 1 && level <= kLevels; }

private:
    std::array<uint8_t, kSize> m_bytes{};
};

} // namespace vossik

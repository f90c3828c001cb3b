// The 600-byte record of a player's progress and settings, each field read and written at its
// offset.
#include "net/profile/ProfileRecord.h"

#include "platform/ByteOrder.h"

#include <cstring>

namespace vossik {

void PROFILERECORD::Reset()
{
    // The defaults fill bytes 136-595 in one run: built once, then copied (every manager makes
    // four profiles, each reset when made and on every reread).
    static const PROFILERECORD defaults = [] {
        PROFILERECORD r;
        r.SetFloat(kThirdVolume, kDefaultVolume);
        r.SetFloat(kSoundVolume, kDefaultVolume);
        r.SetFloat(kMusicVolume, kDefaultVolume);
        LEVELSTATS fresh;
        fresh.values[LEVELSTATS::kBestTime] = 10000.0f;
        for (int32_t level = 1; level <= kLevels; ++level)
            r.SetLevel(level, fresh);
        r.SetInt(kCollectedItems, 0);
        r.SetInt(kNextLevel, 1);
        std::memset(&r.m_bytes[kReviveCounter], 0, size_t(kUntouched - kReviveCounter));
        return r;
    }();
    std::memcpy(&m_bytes[kThirdVolume], &defaults.m_bytes[kThirdVolume], size_t(kUntouched - kThirdVolume));
}

void PROFILERECORD::ClearOwnerFields()
{
    std::memset(&m_bytes[kScreenWidth], 0, size_t(kAchievementFlags + kAchievements));
    StoreLE16(&m_bytes[kReserved], 0);
}

bool PROFILERECORD::MendVolumes()
{
    bool mended = false;
    for (int32_t offset : {kSoundVolume, kMusicVolume}) {
        const float v = GetFloat(offset);
        if (!(v >= 0.0f && v <= 1.0f)) {
            SetFloat(offset, kDefaultVolume);
            mended = true;
        }
    }
    return mended;
}

// Fields are little-endian 32-bit values at their byte offsets.
float PROFILERECORD::GetFloat(int32_t offset) const { return BitsToFloat(LoadLE32(&m_bytes[size_t(offset)])); }
void PROFILERECORD::SetFloat(int32_t offset, float value) { StoreLE32(&m_bytes[size_t(offset)], FloatToBits(value)); }
int32_t PROFILERECORD::GetInt(int32_t offset) const { return int32_t(LoadLE32(&m_bytes[size_t(offset)])); }
void PROFILERECORD::SetInt(int32_t offset, int32_t value) { StoreLE32(&m_bytes[size_t(offset)], uint32_t(value)); }

LEVELSTATS PROFILERECORD::GetLevel(int32_t level) const
{
    LEVELSTATS out;
    const int32_t at = kLevelStats + LEVELSTATS::kSize * (level - 1);
    for (int32_t i = 0; i < 8; ++i)
        out.values[i] = GetFloat(at + 4 * i);
    return out;
}

void PROFILERECORD::SetLevel(int32_t level, const LEVELSTATS& stats)
{
    const int32_t at = kLevelStats + LEVELSTATS::kSize * (level - 1);
    for (int32_t i = 0; i < 8; ++i)
        SetFloat(at + 4 * i, stats.values[i]);
}

} // namespace vossik

#include "net/GameProfilesXA.h"

#include "core/App.h"
#include "net/PlayerProfile.h"
#include "platform/Utf.h"

#include <cstdio>
#include <cstring>

namespace vossik {

void GAMEPROFILESXA::Install()
{
    static GAMEPROFILESXA* s_profiles = nullptr;
    if (!s_profiles) {
        s_profiles = new GAMEPROFILESXA();
        s_profiles->m_inProfileFolder = true;
    }
    SetGameProfiles(s_profiles);
}

GAMEPROFILESXA::GAMEPROFILESXA(std::string path) : m_path(std::move(path)) {}

std::string GAMEPROFILESXA::Path() const
{
    if (!m_inProfileFolder || !g_App)
        return m_path;
    const std::u16string folder = g_App->GetProfileFolder();
    return folder.empty() ? std::string() : ToUtf8(folder) + "profile.sav";
}

bool GAMEPROFILESXA::Exists(int32_t slot) const { return slot == 0 && IsOnlineServiceStarted(); }

bool GAMEPROFILESXA::Write(int32_t slot, const uint8_t* record, int32_t size)
{
    if (!Exists(slot) || !record || size != kRecordSize)
        return false;
    if (record != m_record.data())
        std::memcpy(m_record.data(), record, kRecordSize);
    const std::string path = Path();
    if (path.empty())
        return true;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(m_record.data(), 1, kRecordSize, file) == size_t(kRecordSize);
    return std::fclose(file) == 0 && written;
}

bool GAMEPROFILESXA::Read(int32_t slot)
{
    const std::string path = Path();
    if (!Exists(slot) || path.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::array<uint8_t, kRecordSize> data{};
    // A short or long file is not a record: the one in memory stays.
    const bool whole = std::fread(data.data(), 1, kRecordSize, file) == size_t(kRecordSize) && std::fgetc(file) == EOF;
    std::fclose(file);
    if (whole)
        m_record = data;
    return whole;
}

int32_t GAMEPROFILESXA::CheckAchievement(int32_t slot, int32_t index) const
{
    if (!Exists(slot) || index < 0 || index >= kAchievements)
        return 2;
    return m_achievements[size_t(index)] ? 1 : 0;
}

bool GAMEPROFILESXA::WinAchievements(int32_t slot, const int32_t* indices, int32_t count, uint8_t* record, int32_t size)
{
    if (!Exists(slot) || !indices)
        return false;
    for (int32_t i = 0; i < count; ++i)
        if (indices[i] >= 0 && indices[i] < kAchievements)
            m_achievements[size_t(indices[i])] = true;
    return Write(slot, record, size);
}

void GAMEPROFILESXA::SetVolumes(int32_t slot, float sound, float music)
{
    if (!Exists(slot))
        return;
    soundVolume = sound;
    musicVolume = music;
}

} // namespace vossik

// A player's saved profile: the registry of live profiles, achievements, and the desktop profile's
// record file.
#include "net/profile/PlayerProfile.h"

#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "platform/RegularFile.h"
#include "platform/Utf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vossik {

namespace {

// Every live profile, in creation order; profiles add and remove themselves.
std::vector<PLAYERPROFILE*>& Registry()
{
    static std::vector<PLAYERPROFILE*> s_profiles;
    return s_profiles;
}

// Tests may replace the profile folder and the write call (to simulate a full disk).
std::string g_userFolderOverride;
PLAYERPROFILEPC::WRITEFUNCTION g_write = &::write;

// Achievement indexes the record has a flag for.
bool IsRecordIndex(int32_t index) { return index >= 0 && index < PROFILERECORD::kAchievements; }

const char kLocalOnly[] = "%s> m_playerProfLocalIdx == %d can't perform this operation. must be 0";

// Every byte written, or the errno of the first failure.
int WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = g_write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno ? errno : EIO;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

} // namespace

// A profile is registered for the per-frame update from its creation to its deletion.
PLAYERPROFILE::PLAYERPROFILE() { Registry().push_back(this); }

PLAYERPROFILE::~PLAYERPROFILE()
{
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void UpdateAllProfiles()
{
    // A profile's update may build or delete profiles: walk a copy, skipping the ones gone.
    const std::vector<PLAYERPROFILE*> now = Registry();
    for (PLAYERPROFILE* profile : now)
        if (std::find(Registry().begin(), Registry().end(), profile) != Registry().end())
            profile->Update();
}

// The table serves tests and profiles without a record; 2 sends derived classes to theirs.
int32_t PLAYERPROFILE::CheckAchievement(int32_t index, const PROFILERECORD*)
{
    if (!m_achievementTableOn)
        return 2;
    if (!IsRecordIndex(index)) {
        ERRORLOG::LogError("%s> invalid idx %d", "PLAYERPROFILE::CheckAchievement", int(index));
        return 2;
    }
    return m_achievementTable[index] ? 1 : 0;
}

bool PLAYERPROFILE::WinAchievements(int32_t count, const int32_t* list, PROFILERECORD*)
{
    if (!m_achievementTableOn)
        return false;
    for (int32_t i = 0; list && i < count; ++i) {
        if (!IsRecordIndex(list[i])) {
            ERRORLOG::LogError("%s> invalid idx %d", "PLAYERPROFILE::WinAchievements", int(list[i]));
            continue;
        }
        m_achievementTable[list[i]] = 1;
    }
    return true;
}

// ---- desktop profile ----

// The desktop profile keeps its data under the user's profile folder.
PLAYERPROFILEPC::PLAYERPROFILEPC() { m_dataFolder = GetDataFolder(); }

void PLAYERPROFILEPC::SetUserFolderOverride(const std::string& folder)
{
    g_userFolderOverride = folder;
    if (!g_userFolderOverride.empty() && g_userFolderOverride.back() != '/')
        g_userFolderOverride += '/';
}

void PLAYERPROFILEPC::SetWriteFunction(WRITEFUNCTION write) { g_write = write ? write : &::write; }

std::string PLAYERPROFILEPC::UserFolder()
{
    if (!g_userFolderOverride.empty())
        return g_userFolderOverride;
    if (!g_App)
        return {};
    std::string folder = ToUtf8(g_App->GetProfileFolder());
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The "Data" folder under the user folder, or the profile's own override folder. Every profile
// asks when it is made (a session makes four per manager), so the conversion is kept for the user
// folder it was made from. Main thread only, as the registry.
std::u16string PLAYERPROFILEPC::GetDataFolder() const
{
    if (m_useOverrideFolder)
        return m_overrideFolder;
    static std::string s_madeFrom;
    static std::u16string s_made;
    const std::string folder = UserFolder();
    if (folder.empty())
        return {};
    if (folder != s_madeFrom) {
        s_made = FromUtf8(folder + "Data");
        s_madeFrom = folder;
    }
    return s_made;
}

std::string PLAYERPROFILEPC::GetProfileFilePath() const
{
    const std::string folder = m_useOverrideFolder ? ToUtf8(m_overrideFolder) : UserFolder();
    if (folder.empty())
        return {};
    return folder + (folder.back() == '/' ? "" : "/") + "Preferences/Preferences.dat";
}

// The record is copied only after the whole file was read: a failure never leaves part of it.
// Opened without blocking, so a pipe of that name is refused instead of waiting for a writer.
// A file that is missing, not a regular file, of another size or short to read is reported as
// missing or of the wrong size; the result goes to OnFinishedReading too.
bool PLAYERPROFILEPC::Read(PROFILERECORD& record)
{
    const std::string path = GetProfileFilePath();
    FILEOPEN outcome = FILEOPEN::MISSING;
    const int fd = path.empty() ? -1 : OpenRegularFileDescriptor(path.c_str(), outcome);
    if (fd < 0) {
        if (outcome == FILEOPEN::NOT_REGULAR)
            ERRORLOG::LogError("%s> %s is not a regular file and is not read", "PLAYERPROFILEPC::Read", path.c_str());
        OnFinishedReading(PROFILE_MISSING);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        OnFinishedReading(PROFILE_MISSING);
        return false;
    }
    if (info.st_size != off_t(PROFILERECORD::kSize)) {
        ::close(fd);
        OnFinishedReading(PROFILE_WRONGSIZE);
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(PROFILERECORD::kSize));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    if (got != data.size()) {
        OnFinishedReading(PROFILE_MISSING);
        return false;
    }
    record = PROFILERECORD::FromBytes(data.data());
    OnFinishedReading(PROFILE_OK);
    return true;
}

// Saves the record with the current screen size and mode in it, written to a temporary file in
// full, synced and renamed over the old one so a failure never leaves half a file. A full disk
// is reported as no space, any other failure as not writable.
bool PLAYERPROFILEPC::Write(PROFILERECORD& record)
{
    // Another local player's record would replace the first player's file.
    if (m_playerProfLocalIdx != 0) {
        ERRORLOG::LogError(kLocalOnly, "PLAYERPROFILEPC::Write", int(m_playerProfLocalIdx));
        return false;
    }
    const std::string path = GetProfileFilePath();
    if (path.empty()) {
        OnFinishedSaving(PROFILE_NOTWRITABLE);
        return false;
    }
    if (g_Renderer) {
        record.screenWidth = g_Renderer->width;
        record.screenHeight = g_Renderer->height;
        record.fullScreen = g_Renderer->fullscreen ? 1 : 0;
    }
    const std::array<uint8_t, PROFILERECORD::kSize> bytes = record.ToBytes();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);

    const std::string temporary = path + ".tmp";
    int error = 0;
    // Readable by the user alone, even where an older temporary file was left with other rights.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        error = ::fchmod(fd, 0600) == 0 ? 0 : errno;
        if (error == 0)
            error = WriteAll(fd, bytes.data(), bytes.size());
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
            error = errno;
        if (error != 0)
            ::unlink(temporary.c_str());
    }
    if (error != 0) {
        OnFinishedSaving(error == ENOSPC || error == EDQUOT ? PROFILE_NOSPACE : PROFILE_NOTWRITABLE);
        return false;
    }
    OnFinishedSaving(PROFILE_OK);
    return true;
}

// Reads an achievement from the record's flag bytes when the in-memory table does not answer;
// 2 for an invalid request.
int32_t PLAYERPROFILEPC::CheckAchievement(int32_t index, const PROFILERECORD* record)
{
    if (m_playerProfLocalIdx != 0) {
        ERRORLOG::LogError(kLocalOnly, "PLAYERPROFILEPC::CheckAchievement", int(m_playerProfLocalIdx));
        return 2;
    }
    const int32_t base = PLAYERPROFILE::CheckAchievement(index, record);
    if (base != 2)
        return base;
    if (!record) {
        ERRORLOG::LogError("%s> invalid data type!", "PLAYERPROFILEPC::CheckAchievement");
        return 2;
    }
    if (!IsRecordIndex(index)) {
        ERRORLOG::LogError("%s> invalid index %d", "PLAYERPROFILEPC::CheckAchievement", int(index));
        return 2;
    }
    return record->achievements[index] != 0 ? 1 : 0;
}

// Sets the achievements' flags in the record and saves it, unless the in-memory table took them.
// Invalid indexes are logged and skipped.
bool PLAYERPROFILEPC::WinAchievements(int32_t count, const int32_t* list, PROFILERECORD* record)
{
    if (m_playerProfLocalIdx != 0) {
        ERRORLOG::LogError(kLocalOnly, "PLAYERPROFILEPC::WinAchievements", int(m_playerProfLocalIdx));
        return false;
    }
    if (PLAYERPROFILE::WinAchievements(count, list, record))
        return true;
    if (!record) {
        ERRORLOG::LogError("%s> invalid data type!", "PLAYERPROFILEPC::WinAchievements");
        return false;
    }
    if (!list) {
        ERRORLOG::LogError("%s> invalid achievement list!", "PLAYERPROFILEPC::WinAchievements");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!IsRecordIndex(list[i])) {
            ERRORLOG::LogError("%s> invalid index %d", "PLAYERPROFILEPC::WinAchievements", int(list[i]));
            continue;
        }
        record->achievements[list[i]] = 1;
    }
    return Write(*record);
}

} // namespace vossik

// The file-backed stand-in for the online game service: user statistics with achievements, a
// logged-on user and callbacks run on the calling thread.
#include "net/online/OnlineService.h"

#include "core/base/ErrorLog.h"
#include "net/profile/PlayerProfile.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vossik {

namespace {

// The single service instance, present between init and shutdown.
std::unique_ptr<ONLINESERVICE> g_service;

constexpr char kAchievementKey[] = "achievement ";

// Achievement names are short words of capitals, digits and underscores.
bool IsValidName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

} // namespace

ONLINESERVICE* ONLINESERVICE::UserStats() { return g_service.get(); }
ONLINESERVICE* ONLINESERVICE::User() { return g_service.get(); }

bool OnlineServiceInit()
{
    if (!g_service)
        g_service = std::make_unique<ONLINESERVICE>();
    return true;
}

void OnlineServiceShutdown() { g_service.reset(); }
bool IsOnlineServiceStarted() { return g_service != nullptr; }

void RunOnlineCallbacks()
{
    if (g_service)
        g_service->RunCallbacks();
}

std::string ONLINESERVICE::StorePath()
{
    const std::string folder = PLAYERPROFILEPC::UserFolder();
    return folder.empty() ? std::string() : folder + "Online/achievements.txt";
}

bool ONLINESERVICE::RequestCurrentStats()
{
    if (!m_loggedOn)
        return false;
    ONLINEUSERSTATSRECEIVED answer;
    answer.gameId = GameId();
    answer.result = LoadStore() ? ONLINE_RESULT_OK : ONLINE_RESULT_FAIL;
    m_statsLoaded = answer.result == ONLINE_RESULT_OK;
    Post(ONLINE_USER_STATS_RECEIVED, &answer, sizeof answer);
    return true;
}

bool ONLINESERVICE::GetAchievement(const char* name, bool* won) const
{
    if (!m_statsLoaded || !name || !won || !IsValidName(name))
        return false;
    *won = m_won.count(name) != 0;
    return true;
}

bool ONLINESERVICE::SetAchievement(const char* name)
{
    if (!m_statsLoaded || !name || !IsValidName(name))
        return false;
    m_won.insert(name);
    return true;
}

// The save happens here, not in the queued answer, so a caller never counts a lost store as
// taken.
bool ONLINESERVICE::StoreStats()
{
    if (!m_statsLoaded)
        return false;
    const bool saved = SaveStore();
    ONLINEUSERSTATSSTORED answer;
    answer.gameId = GameId();
    answer.result = saved ? ONLINE_RESULT_OK : ONLINE_RESULT_FAIL;
    Post(ONLINE_USER_STATS_STORED, &answer, sizeof answer);
    return saved;
}

// A callback is registered once, for one answer id.
void ONLINESERVICE::RegisterCallback(ONLINECALLBACKBASE* callback, int32_t id)
{
    if (!callback)
        return;
    callback->id = id;
    callback->flags |= ONLINECALLBACKBASE::kRegistered;
    if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
        m_callbacks.push_back(callback);
}

void ONLINESERVICE::UnregisterCallback(ONLINECALLBACKBASE* callback)
{
    if (!callback)
        return;
    callback->flags &= uint8_t(~ONLINECALLBACKBASE::kRegistered);
    m_callbacks.erase(std::remove(m_callbacks.begin(), m_callbacks.end(), callback), m_callbacks.end());
}

void ONLINESERVICE::Post(int32_t id, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_events.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
}

void ONLINESERVICE::RunCallbacks()
{
    VSK_ASSERT(OnMainThread(), "online answers delivered off the main thread");
    size_t count = m_events.size();
    while (count-- > 0 && !m_events.empty()) {
        const EVENT event = std::move(m_events.front());
        m_events.pop_front();
        const std::vector<ONLINECALLBACKBASE*> now = m_callbacks;
        for (ONLINECALLBACKBASE* callback : now) {
            if (std::find(m_callbacks.begin(), m_callbacks.end(), callback) == m_callbacks.end())
                continue;
            if (callback->id == event.id && size_t(callback->GetCallbackSizeBytes()) <= event.data.size())
                callback->Run(event.data.data());
        }
    }
}

bool ONLINESERVICE::LoadStore()
{
    m_won.clear();
    const std::string path = StorePath();
    if (path.empty())
        return true;
    // Only a plain file is read: a pipe of that name must not stall the start.
    FILEOPEN outcome = FILEOPEN::MISSING;
    std::FILE* file = OpenRegularFile(path.c_str(), outcome);
    if (outcome == FILEOPEN::NOT_REGULAR)
        ERRORLOG::LogError("%s> %s is not a regular file and is not read", "ONLINESERVICE::LoadStore", path.c_str());
    if (!file)
        return outcome == FILEOPEN::MISSING;
    std::string line;
    bool skipping = false;
    bool clean = true;
    for (int c = std::fgetc(file);; c = std::fgetc(file)) {
        if (c == EOF || c == '\n') {
            if (!skipping && clean && line.rfind(kAchievementKey, 0) == 0) {
                std::string name = line.substr(sizeof kAchievementKey - 1);
                if (!name.empty() && name.back() == '\r')
                    name.pop_back();
                if (IsValidName(name))
                    m_won.insert(name);
            }
            line.clear();
            skipping = false;
            clean = true;
            if (c == EOF)
                break;
            continue;
        }
        if (skipping)
            continue;
        if (c == 0)
            clean = false;
        if (line.size() >= kMaxLine)
            skipping = true;
        else
            line.push_back(char(c));
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// Writes the list to a temporary file and renames it over the old one.
bool ONLINESERVICE::SaveStore() const
{
    const std::string path = StorePath();
    if (path.empty())
        return false;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string text = "# achievements won\n";
    for (const std::string& name : m_won)
        text += kAchievementKey + name + "\n";
    const std::string temporary = path + ".tmp";
    // The user's alone, even where an older temporary file was left with other rights; synced
    // before the rename, so a crash leaves the old list or the new one whole.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace vossik

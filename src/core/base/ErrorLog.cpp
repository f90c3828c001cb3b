// The one channel for failures, warnings and diagnostics.
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace vossik {

namespace {
std::atomic<bool> g_logSwitch{false};
std::atomic<bool> g_hookSet{false};
std::mutex g_mutex; // serialises formatting, the hook and the file when output is on
ERRORLOG::Hook g_hook;

// A failed assert reaches the test hook and the log like any other failure before it stops.
void ReportAssert(const char* message) { ERRORLOG::LogError("%s", message); }
[[maybe_unused]] const bool g_assertsReported = (SetAssertReporter(&ReportAssert), true);
} // namespace

// Output is off unless the developer switch or a test turns it on; a test hook sees every
// message either way.
bool ERRORLOG::LogSwitch() { return g_logSwitch.load(std::memory_order_relaxed); }
void ERRORLOG::SetLogSwitch(bool on) { g_logSwitch = on; }

void ERRORLOG::ReadDeveloperSwitch()
{
    const char* v = std::getenv("VOSSIK_LOG");
    if (v && v[0] && v[0] != '0')
        g_logSwitch = true;
}

// A test's hook receives every message, formatted, under the log's lock.
void ERRORLOG::SetTestHook(Hook hook)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = std::move(hook);
    g_hookSet = static_cast<bool>(g_hook);
}

std::string ERRORLOG::TemporaryFolder()
{
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
        const char* v = std::getenv(name);
        if (v && v[0])
            return std::string(v).substr(0, kMaxMessage);
    }
    return {};
}

// "[dd/mm/yyyy hh:mm:ss] " in local time, before each line of the file.
std::string ERRORLOG::FormatStamp(long long calendarTime)
{
    std::time_t t = static_cast<std::time_t>(calendarTime);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%02d/%02d/%4d %02d:%02d:%02d] ", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

void ERRORLOG::LogError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogErrorV(format, args);
    va_end(args);
}

// Formats the message (cut at kMaxMessage), hands it to the test hook, and with the output on
// writes it to stderr and appends it with a time stamp to logerrorvossik.txt in the temporary
// folder. Safe from any thread: the hook and the file are written under one mutex. Nothing is
// formatted when no one would see it.
void ERRORLOG::LogErrorV(const char* format, va_list args)
{
    const bool on = LogSwitch();
    if (!on && !g_hookSet.load(std::memory_order_relaxed))
        return;

    char message[kMaxMessage + 1];
    std::vsnprintf(message, sizeof message, format, args);

    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hook)
        g_hook(message);
    if (!on)
        return;

    std::fprintf(stderr, "%s\n", message);

    std::string folder = TemporaryFolder();
    if (folder.empty())
        return;
    std::string path = folder + "/logerrorvossik.txt";
    if (path.size() >= kMaxMessage)
        return;
    FILE* f = std::fopen(path.c_str(), "a");
    if (!f)
        return;
    std::string stamp = FormatStamp(static_cast<long long>(std::time(nullptr)));
    std::fprintf(f, "%s%s\n", stamp.c_str(), message);
    std::fclose(f);
}

} // namespace vossik

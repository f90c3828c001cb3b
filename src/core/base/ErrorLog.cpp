// The one channel for failures, warnings and diagnostics.
#include "core/base/ErrorLog.h"
#include "core/base/LogLimiter.h"
#include "platform/Assert.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>

namespace vossik {

namespace {
std::atomic<bool> g_logSwitch{false};
std::atomic<bool> g_hookSet{false};
std::mutex g_mutex; // serialises formatting, the hook and the file when output is on
ERRORLOG::Hook g_hook;

// The output while the switch is on: the repeat counter in front of stderr and the log file, which
// stays open (line-buffered) while its path stays the same. Made on first use and never freed, so
// reports from other objects' static destructors still find it; the counts still held are written
// at exit.
struct OUTPUT {
    LOGLIMITER limiter;
    FILE* file = nullptr;
    std::string path; // of the open file
    long size = 0;    // bytes in it

    void Close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        path.clear();
    }
    // The file at `wanted`, opened for appending when it is not the one open; null when it cannot be.
    FILE* File(const std::string& wanted)
    {
        if (file && path == wanted)
            return file;
        Close();
        file = std::fopen(wanted.c_str(), "a");
        if (!file)
            return nullptr;
        std::setvbuf(file, nullptr, _IOLBF, 0);
        path = wanted;
        size = std::ftell(file);
        return file;
    }
    // A line to stderr and, with its stamp, to the file; a file that would pass its limit is moved
    // to the old file's name first (replacing it) and a new one begun.
    void Write(const std::string& line)
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        const std::string folder = ERRORLOG::TemporaryFolder();
        if (folder.empty())
            return;
        const std::string wanted = folder + "/" + ERRORLOG::kFileName;
        if (wanted.size() >= ERRORLOG::kMaxMessage)
            return;
        if (!File(wanted))
            return;
        const std::string stamped = ERRORLOG::FormatStamp(static_cast<long long>(std::time(nullptr))) + line + "\n";
        if (size > 0 && size + long(stamped.size()) > long(ERRORLOG::kMaxFileBytes)) {
            Close();
            std::rename(wanted.c_str(), (folder + "/" + ERRORLOG::kOldFileName).c_str());
            if (!File(wanted))
                return;
        }
        if (std::fputs(stamped.c_str(), file) >= 0)
            size += long(stamped.size());
    }
};
OUTPUT* g_output = nullptr; // under g_mutex
// The limiter's next due time, read without the lock by the frame's Pump; written under it.
std::atomic<double> g_nextDue{std::numeric_limits<double>::infinity()};

OUTPUT& Output()
{
    if (!g_output) {
        g_output = new OUTPUT;
        std::atexit([] { ERRORLOG::Flush(); });
    }
    return *g_output;
}

std::atomic<ERRORLOG::Clock> g_clock{nullptr};

double SteadySeconds()
{
    if (const ERRORLOG::Clock clock = g_clock.load(std::memory_order_relaxed))
        return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A failed assert reaches the test hook and the log like any other failure before it stops.
void ReportAssert(const char* message) { ERRORLOG::LogError("%s", message); }
[[maybe_unused]] const bool g_assertsReported = (SetAssertReporter(&ReportAssert), true);
} // namespace

// Output is off unless the developer switch or a test turns it on; a test hook sees every
// message either way.
bool ERRORLOG::LogSwitch() { return g_logSwitch.load(std::memory_order_relaxed); }
void ERRORLOG::SetLogSwitch(bool on)
{
    if (!on)
        Flush();
    g_logSwitch = on;
}

void ERRORLOG::Flush()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_output)
        return;
    g_output->limiter.Flush([](const std::string& line) { g_output->Write(line); });
    g_nextDue.store(g_output->limiter.NextDue(), std::memory_order_relaxed);
    g_output->Close();
}

void ERRORLOG::Pump()
{
    const double now = SteadySeconds();
    if (now < g_nextDue.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_output)
        return;
    g_output->limiter.Pump(now, [](const std::string& line) { g_output->Write(line); });
    g_nextDue.store(g_output->limiter.NextDue(), std::memory_order_relaxed);
}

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

void ERRORLOG::SetClock(Clock clock) { g_clock = clock; }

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
// passes it through the repeat counter to stderr and, with a time stamp, to logerrorvossik.txt in
// the temporary folder. Safe from any thread: the hook and the output are used under one mutex.
// Nothing is formatted when no one would see it.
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

    OUTPUT& output = Output();
    output.limiter.Report(message, SteadySeconds(), [&](const std::string& line) { output.Write(line); });
    g_nextDue.store(output.limiter.NextDue(), std::memory_order_relaxed);
}

} // namespace vossik

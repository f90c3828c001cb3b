#pragma once
#include <cstdarg>
#include <functional>
#include <string>

namespace vossik {

// The one channel for failures, warnings and diagnostics. Output is off unless a developer
// turns it on (VOSSIK_LOG=1 in the environment, or SetLogSwitch); a test hook, when installed,
// receives every message whether or not the switch is on. With both off nothing is formatted.
// A line repeated within a second is counted and written once a second with its count, and a
// flood of different lines writes at most LOGLIMITER::kLines of them a second (LOGLIMITER); the
// file stays open and is kept under kMaxFileBytes.
class ERRORLOG {
public:
    static constexpr size_t kMaxMessage = 511;
    static constexpr const char* kFileName = "logerrorvossik.txt";
    // At this size the file becomes kOldFileName (an older one is replaced) and a new one begins.
    static constexpr size_t kMaxFileBytes = 1 << 20;
    static constexpr const char* kOldFileName = "logerrorvossik.old.txt";

    static void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void LogErrorV(const char* format, va_list args);

    static bool LogSwitch();
    // Switching off flushes, as below.
    static void SetLogSwitch(bool on);
    // Writes the repeat counts still held and closes the log file (it opens again on the next
    // report); runs at exit too.
    static void Flush();
    // Writes the repeat counts whose second has passed, so a count comes out when no other line
    // follows to bring it; the kernel calls it each frame. Costs an atomic read when none is due.
    static void Pump();
    // Reads VOSSIK_LOG once (set to anything but "" or "0": output on); called when the
    // reporter object is created.
    static void ReadDeveloperSwitch();

    using Hook = std::function<void(const char* message)>;
    static void SetTestHook(Hook hook);
    // The seconds the repeat counting reads (any thread may call it); null: the steady clock.
    // For tests.
    using Clock = double (*)();
    static void SetClock(Clock clock);

    // Folder of the log file: TEMP, else TMP, else TMPDIR; empty when none is set.
    static std::string TemporaryFolder();
    static std::string FormatStamp(long long calendarTime);
};

} // namespace vossik

// The failure path of VSK_ASSERT: one line to stderr and to the installed reporter, then a stop
// that a death test or a debugger sees.
#include "platform/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace vossik {

namespace {
std::atomic<ASSERTREPORTER> g_reporter{nullptr};
} // namespace

void SetAssertReporter(ASSERTREPORTER reporter) { g_reporter = reporter; }

void AssertFailed(const char* file, int line, const char* condition, const char* why)
{
    char message[512];
    std::snprintf(message, sizeof message, "%s:%d: assertion failed: %s (%s)", file, line, condition, why ? why : "");
    std::fprintf(stderr, "%s\n", message);
    if (ASSERTREPORTER reporter = g_reporter.load())
        reporter(message);
    std::abort();
}

} // namespace vossik

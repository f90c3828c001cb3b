#pragma once

// VSK_ASSERT(condition, why): states an invariant the code relies on, one that no input can
// break (bad input goes to the error reporter and the program goes on). In a build configured
// with VOSSIK_ASSERTS (the test build) a false condition is reported and the program stops; in
// the players' build the condition is not evaluated. `why` is a short literal: what broke.
namespace vossik {

// Receives "file:line: assertion failed: condition (why)" before the program stops; the
// engine's core installs one that sends it through its error reporter. Null: stderr only.
using ASSERTREPORTER = void (*)(const char* message);
void SetAssertReporter(ASSERTREPORTER reporter);
[[noreturn]] void AssertFailed(const char* file, int line, const char* condition, const char* why);

} // namespace vossik

#if defined(VOSSIK_ASSERTS) && VOSSIK_ASSERTS
#define VSK_ASSERTS_ON 1
#define VSK_ASSERT(condition, why) \
    ((condition) ? static_cast<void>(0) : ::vossik::AssertFailed(__FILE__, __LINE__, #condition, why))
#else
#define VSK_ASSERTS_ON 0
// Still parsed, so a check cannot rot in the build that skips it.
#define VSK_ASSERT(condition, why) static_cast<void>(sizeof(!(condition)))
#endif

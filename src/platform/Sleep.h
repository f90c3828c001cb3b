#pragma once

namespace vossik {

// Pauses the calling thread. Tests install a hook that records the pause instead of taking it.
void SleepMilliseconds(int milliseconds);

// Replaces the pause; null restores the real one.
void SetSleepHookForTests(void (*hook)(int milliseconds));

} // namespace vossik

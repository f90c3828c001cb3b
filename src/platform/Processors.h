#pragma once
#include <thread>
#include <vector>

// Which processors each thread may run on. The main thread is pinned to the first processor at
// start-up and threads inherit their creator's mask, so every thread the engine starts sets its
// own mask explicitly when it is created.
namespace vossik {

// Asks for every processor the process could use at start-up.
inline constexpr int kAllProcessors = -1;

// The processors the process could use when it started (before any pinning), ascending; never
// empty (processor 0 when the mask cannot be read).
const std::vector<int>& StartupProcessors();

// Restricts a thread to one start-up processor: `index` counts StartupProcessors() and wraps
// past its end; kAllProcessors gives all of them. False when the system refuses.
bool SetThreadProcessor(std::thread& thread, int index);
bool SetCurrentThreadProcessor(int index);

} // namespace vossik

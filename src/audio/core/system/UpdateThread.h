#pragma once
#include "audio/api/SonoResult.h"

namespace SONO {

class SystemI;

// The non-real-time outputs' updates (each mixes and writes a block) can run behind the caller on
// a thread of their own: System::updateBehind queues one and returns, and every other entry point
// first waits until the queued ones have run. The engine so meets the calls in the order the
// caller made them and makes the same blocks as when each update ran inside its call, while the
// caller's own work between its audio calls overlaps the mix. One thread for the process (a
// process records through one system); it starts on the first queued update and ends when a
// system closes.
namespace UpdateThread {

// Queues an update of the system. The answer is the failure of a queued update that has run
// since the last answer, else RESULT_OK.
Result queue(SystemI* system);
// Returns once no queued update is left: at once when none is, and on the thread itself.
void wait();
// Waits, then ends the thread.
void stop();
// Whether an update of the system may run here now: none of its updates is queued, or the caller
// is the update thread (for the asserting build).
bool caughtUp(const SystemI* system);

} // namespace UpdateThread

} // namespace SONO

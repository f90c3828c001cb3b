#pragma once

namespace vossik {

// The thread that runs the frame, for asserts in what is main-thread only. The kernel marks the
// thread that initialises it and clears the mark when it shuts down; while no thread is marked
// (tools, tests without a kernel, start-up and exit) every thread passes.
void MarkMainThread();
void ClearMainThread();
bool OnMainThread();

} // namespace vossik

#pragma once

namespace vossik {

// Makes the C heap keep what is freed for the next allocation instead of handing it back to
// the system: a mesh or texture load frees megabytes of scratch, and faulting those pages in
// again on every load cost many times the load's own work. Called once, first thing in main.
void KeepFreedHeapMemory();

} // namespace vossik

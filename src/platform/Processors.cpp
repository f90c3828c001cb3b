// Which processors each thread may run on: the start-up set read once, and the masks threads set
// for themselves.
#include "platform/Processors.h"

#include <pthread.h>
#include <sched.h>

namespace vossik {

namespace {

// The processors this process may run on at start, in ascending order; at least processor 0.
std::vector<int> ReadStartupProcessors()
{
    std::vector<int> processors;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                processors.push_back(cpu);
    if (processors.empty())
        processors.push_back(0);
    return processors;
}

// Read during static initialisation, on the main thread before anything pins it.
[[maybe_unused]] const bool g_readAtStartup = !StartupProcessors().empty();

// Index -1 allows every start-up processor; any other index picks one of them, wrapping round.
cpu_set_t MaskFor(int index)
{
    const std::vector<int>& processors = StartupProcessors();
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (index < 0) {
        for (int cpu : processors)
            CPU_SET(cpu, &mask);
    } else {
        CPU_SET(processors[size_t(index) % processors.size()], &mask);
    }
    return mask;
}

bool SetMask(pthread_t thread, int index)
{
    const cpu_set_t mask = MaskFor(index);
    return pthread_setaffinity_np(thread, sizeof mask, &mask) == 0;
}

} // namespace

const std::vector<int>& StartupProcessors()
{
    // Never destroyed: threads still running while the process exits (a loader of a registry
    // that lives to the end) may pin themselves after static destructors have run.
    static const std::vector<int>* const processors = new std::vector<int>(ReadStartupProcessors());
    return *processors;
}

bool SetThreadProcessor(std::thread& thread, int index)
{
    return thread.joinable() && SetMask(thread.native_handle(), index);
}

bool SetCurrentThreadProcessor(int index) { return SetMask(pthread_self(), index); }

} // namespace vossik

#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

// The audio engine's one door to the operating system: memory, files, clocks, threads,
// critical sections, semaphores, libraries and the sound-device list.
namespace SONO {

class MeteredSection;
struct OsCriticalSection;
struct OsThread;

using OsFileHandle = intptr_t;
inline constexpr OsFileHandle kInvalidFile = -1;
using OsThreadEntry = void (*)(void* arg);

void* osMemoryAlloc(uint32_t size);
// Zero-filled; pages fresh from the system are not written.
void* osMemoryCalloc(uint32_t size);
void* osMemoryRealloc(void* block, uint32_t size);
void osMemoryFree(void* block);

// Opens a regular file read-only and gives its size; a directory or device is refused as bad,
// a missing path reported as not found. name is UTF-8, or UTF-16 (char16_t) when unicode is set.
Result osFileOpen(const void* name, const char* mode, bool unicode, uint32_t* size, OsFileHandle* handle);
Result osFileClose(OsFileHandle handle);
Result osFileRead(OsFileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead);
Result osFileSeek(OsFileHandle handle, uint32_t position);

Result osGetTimeUs(uint32_t* us);
Result osGetTimeMs(uint32_t* ms);
Result osSleep(uint32_t ms);
Result osGetCurrentThreadId(uint64_t* id);

// Tells the processor this thread is in a spin loop (spares the other hardware thread of its core).
inline void osSpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Tests replace the clocks and the device count; null restores the system's.
void osSetTimeSourceMs(uint32_t (*source)());
void osSetTimeSourceUs(uint32_t (*source)());
void osSetDeviceCountSource(int (*source)());

Result osThreadCreate(const char* name, OsThreadEntry entry, void* arg, int priority, void* ignored,
                      uint32_t stackSize, OsThread** handle);
Result osThreadDestroy(OsThread* handle);
// Calls fn(arg) with the calling thread allowed on every processor the process could use at
// start-up, then gives the thread its own mask back: a thread that a library starts inside fn
// takes that mask, not the one processor a host may have pinned the caller to.
void osCallOnAllProcessors(void (*fn)(void* arg), void* arg);

Result osCriticalSectionCreate(OsCriticalSection** section, bool memoryManagerLock = false);
Result osCriticalSectionFree(OsCriticalSection* section, bool memoryManagerLock = false);
Result osCriticalSectionEnter(OsCriticalSection* section);
// Enters only when no other thread holds the section.
bool osCriticalSectionTryEnter(OsCriticalSection* section);
Result osCriticalSectionLeave(OsCriticalSection* section);
// Whether the calling thread holds the section (for stated lock orders; null: false).
bool osCriticalSectionHeldByCaller(const OsCriticalSection* section);

Result osSemaphoreCreate(MeteredSection** semaphore);
Result osSemaphoreFree(MeteredSection* semaphore);
Result osSemaphoreWait(MeteredSection* semaphore);
Result osSemaphoreSignal(MeteredSection* semaphore, bool ignored = false);

Result osLibraryLoad(const char* file, void** handle);
Result osLibraryGetProcAddress(void* handle, const char* symbol, void** address);
Result osLibraryFree(void* handle);

Result osCheckDriverListChanged(bool* changed);
void osResetDriverListCount(); // forget the stored count (tests)

// Scoped enter/leave of a critical section (null is allowed and does nothing).
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(OsCriticalSection* s) : section_(s) { if (section_) osCriticalSectionEnter(section_); }
    ~CriticalSectionLock() { if (section_) osCriticalSectionLeave(section_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    OsCriticalSection* section_;
};

} // namespace SONO

// The audio engine's one door to the operating system: memory, disk files, clocks, sleeping,
// threads and their processors, critical sections, semaphores, libraries and the sound-device
// count.
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/MeteredSection.h"
#include "platform/Assert.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace SONO {

// A recursive mutex with the depth, holder and a held hint kept beside it, so the engine can spin
// briefly before sleeping and assert its lock order.
struct OsCriticalSection {
    std::recursive_mutex mutex;
    int depth = 0;                  // entries of the holder; under the mutex
    std::atomic<bool> held{false};  // a hint for waiters: they spin on reading it, not on the mutex
    std::atomic<std::thread::id> owner{}; // the holder, for lock-order checks; empty when free
};

// A thread's handle: the system thread and what it runs.
struct OsThread {
    pthread_t thread;
    OsThreadEntry entry;
    void* arg;
};

namespace {

// 8-48 KB stacks are too small for sanitizer builds on 64-bit.
constexpr uint32_t kMinStack = 256 * 1024;

// The processors the process could use at start-up. Read during static initialisation, before a
// host pins its main thread to one processor: threads made later would inherit that one.
const cpu_set_t& startupProcessors()
{
    static const cpu_set_t mask = [] {
        cpu_set_t m;
        CPU_ZERO(&m);
        if (sched_getaffinity(0, sizeof m, &m) != 0 || CPU_COUNT(&m) == 0) {
            CPU_ZERO(&m);
            for (long cpu = 0, n = sysconf(_SC_NPROCESSORS_ONLN); cpu < n && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(int(cpu), &m);
        }
        return m;
    }();
    return mask;
}
[[maybe_unused]] const bool gStartupProcessorsRead = CPU_COUNT(&startupProcessors()) >= 0;

// The memory manager's own lock lives in static storage: it cannot come from the memory it guards.
alignas(OsCriticalSection) unsigned char gManagerLockStorage[sizeof(OsCriticalSection)];
OsCriticalSection* const gManagerLock = reinterpret_cast<OsCriticalSection*>(gManagerLockStorage);

// Tests replace the clocks and the device count; null uses the system's.
std::atomic<uint32_t (*)()> gTimeMs{nullptr};
std::atomic<uint32_t (*)()> gTimeUs{nullptr};
std::atomic<int (*)()> gDeviceCount{nullptr};
std::atomic<int> gLastDeviceCount{-1};

// The monotonic clock in microseconds.
uint64_t monotonicUs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Wide names to UTF-8 for the system's open: surrogate pairs are joined into one code point.
std::string utf16ToUtf8(const char16_t* s)
{
    std::string out;
    for (; *s; ++s) {
        uint32_t c = *s;
        if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[1]) - 0xDC00);
            ++s;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// ALSA exposes one node per PCM device and direction: pcmC<card>D<device>p / c.
int countPcmDevices()
{
    DIR* dir = opendir("/dev/snd");
    if (!dir)
        return 0;
    int count = 0;
    while (dirent* e = readdir(dir)) {
        const char* n = e->d_name;
        if (n[0] == 'p' && n[1] == 'c' && n[2] == 'm' && n[3] == 'C') {
            size_t len = std::char_traits<char>::length(n);
            char last = n[len - 1];
            if (last == 'p' || last == 'c')
                ++count;
        }
    }
    closedir(dir);
    return count;
}

// The system thread's body: the engine's entry with its argument.
void* threadTrampoline(void* p)
{
    OsThread* t = static_cast<OsThread*>(p);
    t->entry(t->arg);
    return nullptr;
}

} // namespace

// The engine's memory from the system heap, when the caller gave no pool or callbacks.
void* osMemoryAlloc(uint32_t size) { return std::malloc(size); }
void* osMemoryCalloc(uint32_t size) { return std::calloc(1, size); }
void* osMemoryRealloc(void* block, uint32_t size) { return std::realloc(block, size); }
void osMemoryFree(void* block) { std::free(block); }

Result osFileOpen(const void* name, const char* mode, bool unicode, uint32_t* size, OsFileHandle* handle)
{
    (void)mode;
    if (handle)
        *handle = kInvalidFile;
    if (!name || !handle)
        return ERR_INVALID_PARAM;
    std::string path = unicode ? utf16ToUtf8(static_cast<const char16_t*>(name)) : std::string(static_cast<const char*>(name));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) ? ERR_FILE_NOTFOUND : ERR_FILE_BAD;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ERR_FILE_BAD;
    }
    *handle = fd;
    if (size)
        *size = uint32_t(st.st_size);
    return RESULT_OK;
}

// Closing an invalid handle is refused as bad.
Result osFileClose(OsFileHandle handle)
{
    if (handle == kInvalidFile)
        return ERR_FILE_BAD;
    ::close(int(handle));
    return RESULT_OK;
}

// Reads until count bytes or the file's end; interrupted reads are retried.
Result osFileRead(OsFileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    uint32_t done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = ::read(int(handle), out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (bytesRead)
                *bytesRead = done;
            return ERR_FILE_BAD;
        }
        if (n == 0)
            break;
        done += uint32_t(n);
    }
    if (bytesRead)
        *bytesRead = done;
    return done == count ? RESULT_OK : ERR_FILE_EOF;
}

// Absolute seeks only, in bytes from the start.
Result osFileSeek(OsFileHandle handle, uint32_t position)
{
    return ::lseek(int(handle), off_t(position), SEEK_SET) == off_t(-1) ? ERR_FILE_BAD : RESULT_OK;
}

// Both clocks wrap with their 32 bits; callers take differences.
Result osGetTimeUs(uint32_t* us)
{
    if (auto src = gTimeUs.load())
        *us = src();
    else
        *us = uint32_t(monotonicUs());
    return RESULT_OK;
}

// Milliseconds since an arbitrary start, or from the test's time source when one is set.
Result osGetTimeMs(uint32_t* ms)
{
    if (auto src = gTimeMs.load())
        *ms = src();
    else
        *ms = uint32_t(monotonicUs() / 1000u);
    return RESULT_OK;
}

void osSetTimeSourceMs(uint32_t (*source)()) { gTimeMs = source; }
void osSetTimeSourceUs(uint32_t (*source)()) { gTimeUs = source; }
void osSetDeviceCountSource(int (*source)()) { gDeviceCount = source; }

// Sleeps the calling thread for at least ms milliseconds.
Result osSleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return RESULT_OK;
}

// The calling thread's id, comparable with the ids the engine stored before.
Result osGetCurrentThreadId(uint64_t* id)
{
    if (id)
        *id = uint64_t(pthread_self());
    return RESULT_OK;
}

// Every thread of the engine gets at least kMinStack of stack and the processors the process had
// at start-up.
Result osThreadCreate(const char* name, OsThreadEntry entry, void* arg, int priority, void* ignored,
                      uint32_t stackSize, OsThread** handle)
{
    (void)name;
    (void)ignored;
    (void)priority; // priorities are requests; an ordinary user process may not raise them
    if (!handle)
        return ERR_INVALID_PARAM;
    *handle = nullptr;
    OsThread* t = static_cast<OsThread*>(SONO_Memory_Alloc(sizeof(OsThread), __FILE__, __LINE__));
    if (!t)
        return ERR_MEMORY;
    t->entry = entry;
    t->arg = arg;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackSize > kMinStack ? stackSize : kMinStack);
    pthread_attr_setaffinity_np(&attr, sizeof(cpu_set_t), &startupProcessors());
    int rc = pthread_create(&t->thread, &attr, threadTrampoline, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        SONO_Memory_Free(t, __FILE__, __LINE__);
        return ERR_MEMORY;
    }
    *handle = t;
    return RESULT_OK;
}

void osCallOnAllProcessors(void (*fn)(void* arg), void* arg)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    const bool saved = pthread_getaffinity_np(pthread_self(), sizeof own, &own) == 0;
    pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &startupProcessors());
    fn(arg);
    if (saved)
        pthread_setaffinity_np(pthread_self(), sizeof own, &own);
}

// The thread has signalled that it is done; joining reaps it.
Result osThreadDestroy(OsThread* handle)
{
    if (!handle)
        return RESULT_OK;
    pthread_join(handle->thread, nullptr);
    SONO_Memory_Free(handle, __FILE__, __LINE__);
    return RESULT_OK;
}

// The memory manager's lock is made in its static storage; every other lock on the engine's heap.
Result osCriticalSectionCreate(OsCriticalSection** section, bool memoryManagerLock)
{
    if (!section)
        return ERR_INVALID_PARAM;
    if (memoryManagerLock) {
        *section = new (gManagerLockStorage) OsCriticalSection;
        return RESULT_OK;
    }
    void* block = SONO_Memory_Alloc(sizeof(OsCriticalSection), __FILE__, __LINE__);
    if (!block) {
        *section = nullptr;
        return ERR_MEMORY;
    }
    *section = new (block) OsCriticalSection;
    return RESULT_OK;
}

// Destroys a critical section and frees its memory.
Result osCriticalSectionFree(OsCriticalSection* section, bool memoryManagerLock)
{
    if (!section)
        return ERR_INVALID_PARAM;
    VSK_ASSERT(!section->held.load(std::memory_order_relaxed), "a critical section freed while a thread holds it");
    section->~OsCriticalSection();
    // The memory manager's own lock is not freed through the manager it guards.
    if (!memoryManagerLock && section != gManagerLock)
        SONO_Memory_Free(section, __FILE__, __LINE__);
    return RESULT_OK;
}

Result osCriticalSectionEnter(OsCriticalSection* section)
{
    if (!section)
        return ERR_INVALID_PARAM;
    // Sections are held briefly: spin a little before sleeping. A spinning thread only reads
    // while the section looks held, so it does not take the lock's line from the holder.
    bool taken = false;
    // Up to 200 tries, each reading the held flag before trying the lock.
    for (int i = 0; i < 200 && !taken; ++i) {
        if (!section->held.load(std::memory_order_relaxed))
            taken = section->mutex.try_lock();
#if defined(__x86_64__) || defined(__i386__)
        if (!taken)
            __builtin_ia32_pause();
#endif
    }
    if (!taken)
        section->mutex.lock();
    if (section->depth++ == 0) {
        section->held.store(true, std::memory_order_relaxed);
        section->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return RESULT_OK;
}

bool osCriticalSectionTryEnter(OsCriticalSection* section)
{
    if (!section || !section->mutex.try_lock())
        return false;
    if (section->depth++ == 0) {
        section->held.store(true, std::memory_order_relaxed);
        section->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    return true;
}

bool osCriticalSectionHeldByCaller(const OsCriticalSection* section)
{
    // Only the holder itself can read its own id here; another thread's answer is false either way.
    return section && section->owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// The last leave of the holder clears the owner and the held hint before the mutex opens.
Result osCriticalSectionLeave(OsCriticalSection* section)
{
    if (!section)
        return ERR_INVALID_PARAM;
    VSK_ASSERT(osCriticalSectionHeldByCaller(section) && section->depth > 0,
               "a critical section left by a thread that does not hold it");
    if (--section->depth == 0) {
        section->owner.store(std::thread::id(), std::memory_order_relaxed);
        section->held.store(false, std::memory_order_relaxed);
    }
    section->mutex.unlock();
    return RESULT_OK;
}

// -1 marks a semaphore handle that was never made.
namespace {
bool isInvalidSemaphore(MeteredSection* s) { return reinterpret_cast<intptr_t>(s) == -1; }
} // namespace

// A counting semaphore starting at 0.
Result osSemaphoreCreate(MeteredSection** semaphore)
{
    if (!semaphore)
        return ERR_INVALID_PARAM;
    *semaphore = MeteredSection::create(0, 65535, nullptr);
    return *semaphore ? RESULT_OK : ERR_MEMORY;
}

// Closes a semaphore made by osSemaphoreCreate.
Result osSemaphoreFree(MeteredSection* semaphore)
{
    if (isInvalidSemaphore(semaphore))
        return ERR_INVALID_PARAM;
    MeteredSection::close(semaphore);
    return RESULT_OK;
}

// Blocks until the semaphore is signalled.
Result osSemaphoreWait(MeteredSection* semaphore)
{
    if (isInvalidSemaphore(semaphore))
        return ERR_INVALID_PARAM;
    semaphore->wait(MeteredSection::kInfinite);
    return RESULT_OK;
}

// Releases one waiter (or banks one count for the next wait).
Result osSemaphoreSignal(MeteredSection* semaphore, bool)
{
    if (isInvalidSemaphore(semaphore))
        return ERR_INVALID_PARAM;
    semaphore->release(1, nullptr);
    return RESULT_OK;
}

// Plugins as shared libraries, resolved at once and kept local to their handle.
Result osLibraryLoad(const char* file, void** handle)
{
    if (!file || !handle)
        return ERR_INVALID_PARAM;
    *handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    return *handle ? RESULT_OK : ERR_FILE_NOTFOUND;
}

// A symbol of a loaded plugin; ERR_FILE_BAD when the library lacks it.
Result osLibraryGetProcAddress(void* handle, const char* symbol, void** address)
{
    if (!handle || !address)
        return ERR_INVALID_PARAM;
    *address = dlsym(handle, symbol);
    return *address ? RESULT_OK : ERR_FILE_BAD;
}

// Unloads a plugin library.
Result osLibraryFree(void* handle)
{
    if (!handle || dlclose(handle) != 0)
        return ERR_INVALID_PARAM;
    return RESULT_OK;
}

// Compares the device count with the last one seen; the first look only records it.
Result osCheckDriverListChanged(bool* changed)
{
    auto src = gDeviceCount.load();
    int count = src ? src() : countPcmDevices();
    int last = gLastDeviceCount.exchange(count);
    if (changed)
        *changed = last != -1 && last != count;
    return RESULT_OK;
}

void osResetDriverListCount() { gLastDeviceCount = -1; }

} // namespace SONO

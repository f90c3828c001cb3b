// Scratch buffer shared by reference count.
#include "audio/core/base/RefCountedBuffer.h"
#include "audio/core/base/SonoMemoryManager.h"

namespace SONO {

// The first user allocates the buffer at size; later users share it whatever size they ask, so
// the first must ask for the largest. Null when the allocation fails.
void* RefCountedBuffer::acquire(uint32_t size, const char* file, int line)
{
    if (references == 0) {
        buffer = SONO_Memory_Alloc(size, file, line);
        if (!buffer)
            return nullptr;
    }
    ++references;
    return buffer;
}

// The last user frees the buffer; a release without an acquire is ignored.
void RefCountedBuffer::release()
{
    if (references == 0)
        return;
    if (--references == 0) {
        SONO_FREE(buffer);
        buffer = nullptr;
    }
}

} // namespace SONO

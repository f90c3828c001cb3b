// Scratch buffer shared by reference count.
#include "audio/core/base/RefCountedBuffer.h"
#include "audio/core/base/SonoMemoryManager.h"

namespace SONO {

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

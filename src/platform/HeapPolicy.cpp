// Makes the C heap keep freed memory for the next allocation rather than give it back to the
// system.
#include "platform/HeapPolicy.h"

#include <malloc.h>

namespace vossik {

void KeepFreedHeapMemory()
{
    // Blocks up to 32 MB come from the heap, not from mappings of their own, and up to 256 MB
    // free at the heap's top stays there. Fixed values also stop the C library's own threshold
    // creeping, which trimmed after every load that freed more than twice its largest block.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
}

} // namespace vossik

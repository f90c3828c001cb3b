#pragma once
#include <cstdint>

namespace SONO {

// Scratch buffer shared by reference count.
class RefCountedBuffer {
public:
    ~RefCountedBuffer() { release(); }
    void* acquire(uint32_t size, const char* file, int line);
    void release();

    void* buffer = nullptr;
    uint32_t references = 0;
};

} // namespace SONO

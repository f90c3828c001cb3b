#pragma once
#include "core/memory/MemoryManager.h"

#include <cstdint>
#include <cstring>

namespace vossik {

// A growable array whose buffer is a block of a fixed-block pool while it fits in one, else a
// heap buffer. Used for the token indexes of the working strings.
template <class T>
class SAFEARRAYS {
public:
    explicit SAFEARRAYS(MEMORYMANAGER* pool = nullptr) : m_pool(pool) {}
    SAFEARRAYS(const SAFEARRAYS&) = delete;
    SAFEARRAYS& operator=(const SAFEARRAYS&) = delete;
    virtual ~SAFEARRAYS() { Release(); }

    // Room for at least n elements; the elements kept. False when no memory could be had.
    bool Reserve(uint32_t n)
    {
        if (n <= m_capacity)
            return true;
        T* data = nullptr;
        bool heap = false;
        uint32_t capacity = 0;
        if (m_pool && n * sizeof(T) <= m_pool->BlockSize())
            data = static_cast<T*>(m_pool->Alloc());
        if (data) {
            capacity = uint32_t(m_pool->BlockSize() / sizeof(T));
        } else {
            capacity = n < 2 * m_capacity ? 2 * m_capacity : n;
            data = new T[capacity];
            heap = true;
        }
        if (m_data)
            std::memcpy(data, m_data, m_size * sizeof(T));
        const uint32_t size = m_size;
        Release();
        m_data = data;
        m_heap = heap;
        m_capacity = capacity;
        m_size = size;
        return true;
    }

    bool Add(const T& value)
    {
        if (m_size == m_capacity && !Reserve(m_size + 1))
            return false;
        m_data[m_size++] = value;
        return true;
    }

    // A heap buffer is deleted, a pool block returned (while its pool is alive).
    void Release()
    {
        if (m_data) {
            if (m_heap)
                delete[] m_data;
            else if (m_pool && m_pool->IsAlive())
                m_pool->Dealloc(m_data);
        }
        m_data = nullptr;
        m_heap = false;
        m_size = 0;
        m_capacity = 0;
    }

    void Clear() { m_size = 0; }
    // Drops the elements from n on.
    void Truncate(uint32_t n)
    {
        if (n < m_size)
            m_size = n;
    }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    bool OwnsHeapBuffer() const { return m_heap; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }

private:
    T* m_data = nullptr;
    bool m_heap = false;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    MEMORYMANAGER* m_pool;
};

} // namespace vossik

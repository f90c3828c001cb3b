#pragma once
// Room for one object that a fuzz target makes afresh for each input, always in the same bytes.
// A large object from the heap is, under the address sanitizer, a fresh mapping on every input
// (freed blocks wait in quarantine), whose pages all fault in again: for the network manager or
// the scene that cost more than the input's own work. Between inputs the bytes are poisoned,
// so a pointer kept from the last input's object is still caught when it is used.
#include <cstddef>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_REUSE_ASAN 1
#endif
#endif
#if !defined(FUZZ_REUSE_ASAN) && defined(__SANITIZE_ADDRESS__)
#define FUZZ_REUSE_ASAN 1
#endif
#if defined(FUZZ_REUSE_ASAN)
#include <sanitizer/asan_interface.h>
#endif

template <class T> class FUZZREUSE {
public:
    FUZZREUSE() { Poison(); }
    ~FUZZREUSE() { Drop(); }
    FUZZREUSE(const FUZZREUSE&) = delete;
    FUZZREUSE& operator=(const FUZZREUSE&) = delete;

    // A new object in place of the old one (destroyed first).
    template <class... ARGS> T& Make(ARGS&&... args)
    {
        Drop();
#if defined(FUZZ_REUSE_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(m_bytes, sizeof(T));
#endif
        m_object = ::new (static_cast<void*>(m_bytes)) T(std::forward<ARGS>(args)...);
        return *m_object;
    }
    void Drop()
    {
        if (!m_object)
            return;
        m_object->~T();
        m_object = nullptr;
        Poison();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    void Poison()
    {
#if defined(FUZZ_REUSE_ASAN)
        ASAN_POISON_MEMORY_REGION(m_bytes, sizeof(T));
#endif
    }

    alignas(T) unsigned char m_bytes[sizeof(T)];
    T* m_object = nullptr; // null while there is none
};

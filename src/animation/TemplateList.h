#pragma once
// The per-element records of a template (attack phases, combo steps, camera slots, query
// primitives, ragdoll bodies and joints): a count and one array taken from the shared pool of
// the record's size. A write at or past the count grows the array to the smallest multiple of 4
// above the index, capped at the key's element count; the count is that capacity, not the
// highest index written. A read at or past the count answers a new record's values, and the
// characters' code relies on that instead of checking the count.
#include "core/objects/AttInfo.h"

#include <cstdint>
#include <new>
#include <utility>

namespace vossik {

class CMDBASE;

// Arrays in and out of the record pools since start-up, over every template list. Main thread.
struct TEMPLATELISTCOUNTS {
    uint64_t takes = 0;
    uint64_t returns = 0;
};
const TEMPLATELISTCOUNTS& TemplateListCounts();

// n records of recordSize bytes from the pool of that size; null (reported) when it has none.
void* TakeRecordArray(uint32_t recordSize, uint32_t n);
void ReturnRecordArray(void* array, uint32_t recordSize, uint32_t n);
// Reports a write to an element outside 0..capacity-1, which only a setter called from code can
// ask for (the object model refuses such indices before the setter runs); the write is dropped.
void ReportElementOutOfRange(const char* where, int32_t index, int32_t capacity);

// Sets element `index` of `row` on target from the same element of source, through the row's
// getter and setter. Both objects are of the row's class.
void CopyAttributeElement(CMDBASE* target, CMDBASE* source, const ATTINFO& row, int32_t index);
// The rows of an end-terminated table whose element count is at most 1, in table order.
void CopySingleRows(CMDBASE* target, CMDBASE* source, const ATTINFO* table);
// For each element 0..count-1 in turn, every row of [begin, end) with an element count above 1.
void CopyElementRows(CMDBASE* target, CMDBASE* source, const ATTINFO* begin, const ATTINFO* end, uint32_t count);

template <class RECORD, int32_t kCapacity>
class TEMPLATELIST {
public:
    static constexpr int32_t kMaxCount = kCapacity;

    TEMPLATELIST() = default;
    TEMPLATELIST(const TEMPLATELIST&) = delete;
    TEMPLATELIST& operator=(const TEMPLATELIST&) = delete;
    ~TEMPLATELIST() { Clear(); }

    uint32_t Count() const { return m_count; }
    // The pooled array; null while the list is empty.
    const RECORD* Data() const { return m_items; }
    // Element i; a new record's values for any i outside the list.
    const RECORD& At(int32_t i) const
    {
        return i >= 0 && uint32_t(i) < m_count ? m_items[i] : Default();
    }
    // Element i for writing, the list grown first; null (reported) for i outside 0..kCapacity-1.
    RECORD* Grow(int32_t i, const char* where)
    {
        if (i < 0 || i >= kCapacity) {
            ReportElementOutOfRange(where, i, kCapacity);
            return nullptr;
        }
        if (uint32_t(i) >= m_count && !Resize(uint32_t(i)))
            return nullptr;
        return &m_items[i];
    }
    // Destroys the records and returns the array to its pool.
    void Clear()
    {
        if (!m_items)
            return;
        for (uint32_t k = 0; k < m_count; ++k)
            m_items[k].~RECORD();
        ReturnRecordArray(m_items, sizeof(RECORD), m_count);
        m_items = nullptr;
        m_count = 0;
    }
    static const RECORD& Default()
    {
        static const RECORD s_default;
        return s_default;
    }

private:
    bool Resize(uint32_t index)
    {
        uint32_t capacity = (index + 4) & ~3u;
        if (capacity > uint32_t(kCapacity))
            capacity = uint32_t(kCapacity);
        auto* grown = static_cast<RECORD*>(TakeRecordArray(sizeof(RECORD), capacity));
        if (!grown)
            return false;
        for (uint32_t k = 0; k < m_count; ++k)
            new (&grown[k]) RECORD(std::move(m_items[k]));
        for (uint32_t k = m_count; k < capacity; ++k)
            new (&grown[k]) RECORD();
        Clear();
        m_items = grown;
        m_count = capacity;
        return true;
    }

    RECORD* m_items = nullptr;
    uint32_t m_count = 0;
};

} // namespace vossik

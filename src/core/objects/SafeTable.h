#pragma once
#include "core/base/ErrorLog.h"
#include "core/objects/SafeId.h"
#include "core/objects/SafeUsedList.h"

#include <cstdint>
#include <cstdio>

namespace vossik {

// A fixed-capacity table of values that hands out handles kept in the table's entries (type -1:
// a table whose handles nobody resolves). Same slot policy as SAFEINDEX, no names.
template <class V, int TYPE, int CAPACITY>
class SAFETABLE {
    static_assert(CAPACITY > 0 && CAPACITY <= 0x4000);

public:
    // valueName names the instance in reports ("SAFETABLE<class NETACTOR *,11,6000>").
    // The entries start empty (their own initialisers), so nothing is wiped twice.
    explicit SAFETABLE(const char* valueName = "void *") : m_valueName(valueName) {}
    SAFETABLE(const SAFETABLE&) = delete;
    SAFETABLE& operator=(const SAFETABLE&) = delete;

    SAFEID Push(const V& value, int type = TYPE)
    {
        int slot;
        if (m_freeCount > 0)
            slot = m_freeStack[--m_freeCount];
        else if (m_highWater < CAPACITY)
            slot = m_highWater++;
        else {
            ReportNamed("Push", "Table is full!");
            return SAFEID();
        }
        ENTRY& e = m_entries[slot];
        e.value = value;
        e.id = SAFEID(m_nextSerial++, int16_t(slot), int16_t(type));
        e.used = true;
        m_used.Append(m_entries, int16_t(slot));
        ++m_count;
        return e.id;
    }

    // The value of a live handle; null otherwise.
    V* Find(const SAFEID& id)
    {
        if (id.index < 0 || id.index >= CAPACITY)
            return nullptr;
        ENTRY& e = m_entries[id.index];
        return (e.used && e.id == id) ? &e.value : nullptr;
    }
    V GetObject(const SAFEID& id)
    {
        const V* v = Find(id);
        return v ? *v : V{};
    }

    // Takes a live value out and answers it; a default value for a stale handle.
    V Remove(const SAFEID& id)
    {
        V* v = Find(id);
        if (!v)
            return V{};
        V out = *v;
        const int16_t slot = id.index;
        m_used.Unlink(m_entries, slot);
        FreePos(slot);
        --m_count;
        return out;
    }

    // Slots at and above the high-water mark have been empty since the table was made or last
    // cleared (only taken slots are written, and a freed one is emptied at once), so only those
    // below it are emptied.
    void Clear()
    {
        const int made = m_highWater < CAPACITY ? m_highWater : CAPACITY;
        for (int s = 0; s < made; ++s)
            m_entries[s] = ENTRY{};
        m_nextSerial = 0;
        m_highWater = 0;
        m_freeCount = 0;
        m_used = SAFEUSEDLIST();
        m_count = 0;
    }

    int Count() const { return m_count; }

    // Whether the links are whole: the used list (SAFEUSEDLIST::Check), every entry's handle
    // naming its own slot, and the free stack holding each free slot below the high-water mark
    // once. A fault is reported with the table's name; *why names it for a caller.
    bool Validate(const char** why = nullptr) const
    {
        const char* fault = Fault();
        if (fault) {
            char where[96];
            std::snprintf(where, sizeof where, "SAFETABLE<%s,%d,%d>::Validate", m_valueName, TYPE, CAPACITY);
            ERRORLOG::LogError("%s> %s", where, fault);
        }
        if (why)
            *why = fault;
        return !fault;
    }

    // Handles in the used list's order: FirstId, then NextId of the previous one.
    SAFEID FirstId() const { return m_used.first >= 0 ? m_entries[m_used.first].id : SAFEID(); }
    SAFEID NextId(const SAFEID& id) const
    {
        if (id.index < 0 || id.index >= CAPACITY || !m_entries[id.index].used)
            return SAFEID();
        const int16_t n = m_entries[id.index].nextUsed;
        return n >= 0 ? m_entries[n].id : SAFEID();
    }

private:
    const char* Fault() const
    {
        const char* fault = nullptr;
        if (!m_used.Check(m_entries, CAPACITY, m_count, &fault))
            return fault;
        if (m_freeCount < 0 || m_highWater > CAPACITY || m_count + m_freeCount != m_highWater)
            return "used and free slots do not add up to the high-water mark";
        for (int s = 0; s < m_highWater; ++s)
            if (m_entries[s].used && m_entries[s].id.index != s)
                return "a handle names another slot";
        bool listed[CAPACITY] = {};
        for (int i = 0; i < m_freeCount; ++i) {
            const int s = m_freeStack[i];
            if (s < 0 || s >= m_highWater || m_entries[s].used || listed[s])
                return "the free stack holds a used, unknown or repeated slot";
            listed[s] = true;
        }
        return nullptr;
    }

    struct ENTRY {
        V value{};
        int16_t nextUsed = -1, prevUsed = -1;
        bool used = false;
        SAFEID id;
    };

    void ReportNamed(const char* operation, const char* what)
    {
        char where[96];
        std::snprintf(where, sizeof where, "SAFETABLE<%s,%d,%d>::%s", m_valueName, TYPE, CAPACITY, operation);
        ERRORLOG::LogError("%s> SAFETABLE (%s) %s", where, m_valueName, what);
    }

    void FreePos(int slot)
    {
        if (slot < 0 || slot >= CAPACITY) {
            ReportNamed("FreePos", "Position not valid");
            return;
        }
        m_entries[slot] = ENTRY{};
        if (m_freeCount >= CAPACITY) {
            ReportNamed("FreePos", "Invalid delete item list");
            return;
        }
        m_freeStack[m_freeCount++] = int16_t(slot);
    }

    const char* m_valueName;
    ENTRY m_entries[CAPACITY];
    int16_t m_freeStack[CAPACITY];
    int32_t m_nextSerial = 0;
    int32_t m_highWater = 0;
    int32_t m_freeCount = 0;
    SAFEUSEDLIST m_used;
    int32_t m_count = 0;
};

} // namespace vossik

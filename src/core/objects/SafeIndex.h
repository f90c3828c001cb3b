#pragma once
#include "core/base/ErrorLog.h"
#include "core/objects/SafeId.h"
#include "core/objects/SafeUsedList.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vossik {

// Bucket hash of a key name: the ELF hash over at most 513 bytes, each byte below 96 raised by
// 32 (so letters fold to lower case). A null name hashes to 0.
uint32_t SafeIndexHash(const char* name);
// The same, with the hash of the first kSafeIndexNameCompare bytes alone: two names that the
// table's case-blind compare finds equal always have equal fingerprints.
uint32_t SafeIndexHash(const char* name, uint32_t& fingerprint);

inline constexpr int kSafeIndexNameCompare = 511;
inline constexpr int kSafeIdMaxIndex = 0x3fff;

// A fixed-capacity table of objects that hands out handles and files each object under its key
// name. T has the fields `id` (SAFEID) and `keyName` (LITESTRING); a filed object's keyName
// changes only through ChangeName, which refiles it (the table keeps the text's address).
// Slots are reused last-freed first; a reused slot's new serial makes old handles resolve to
// null. Main thread only.
template <class T, int TYPE, int CAPACITY, int DISPERSION>
class SAFEINDEX {
    static_assert(CAPACITY > 0 && CAPACITY <= 0x4000 && DISPERSION > 0);

public:
    // className names the instance in reports ("SAFEINDEX<class ACTOR,1,6000,569>").
    // keepSerials: Clear goes on counting serials, so a handle kept across a clear never
    // resolves to a later object.
    explicit SAFEINDEX(const char* className = "CMDBASE", bool keepSerials = false)
        : m_className(className), m_keepSerials(keepSerials)
    {
        m_nextSerial = 0;
        m_highWater = CAPACITY; // every slot is emptied once
        Reset();
    }
    SAFEINDEX(const SAFEINDEX&) = delete;
    SAFEINDEX& operator=(const SAFEINDEX&) = delete;

    SAFEID New(T* object)
    {
        const int16_t slot = TakeSlot();
        if (slot < 0) {
            ERRORLOG::LogError("SAFEINDEX::Insert> ERROR!!! Table is full");
            return SAFEID();
        }
        ENTRY& e = m_entries[slot];
        e.object = object;
        object->id = SAFEID(m_nextSerial++, slot, int16_t(TYPE));
        ++m_count;
        LinkBucket(slot, object->keyName.CStr());
        if (!LinkUsed(slot))
            ERRORLOG::LogError("could not add to used list object %s", object->keyName.CStr());
        return object->id;
    }

    // The object of a live handle; null otherwise. maxIndex narrows the accepted slots.
    T* GetObject(const SAFEID& id, int maxIndex = kSafeIdMaxIndex) const
    {
        if (id.index < 0 || id.index > maxIndex || id.index >= CAPACITY)
            return nullptr;
        T* o = m_entries[id.index].object;
        return (o && o->id == id) ? o : nullptr;
    }

    T* FindByName(const char* name) const
    {
        if (!name)
            return nullptr;
        uint32_t fingerprint;
        const uint32_t bucket = SafeIndexHash(name, fingerprint) % uint32_t(DISPERSION);
        const uint64_t key = ProbeKey(fingerprint, bucket);
        const uint16_t tag = ProbeTag(key);
        // The name index holds, per name and bucket, the slot the bucket walk would reach first;
        // it is at most half full, so the probe ends at a free position within a few steps.
        for (uint32_t p = ProbeHome(key);; p = (p + 1) & kProbeMask) {
            const PROBE probe = m_probe[p];
            if (probe.slot < 0)
                return nullptr;
            if (probe.tag == tag && SlotHasName(probe.slot, name, bucket))
                return m_objects[probe.slot];
        }
    }

    // Refiles a live object under a new key name; refused when another object has that name.
    bool ChangeName(const SAFEID& id, const char* newName)
    {
        T* o = GetObject(id);
        if (!o)
            return false;
        T* other = FindByName(newName);
        if (other && other != o) {
            ERRORLOG::LogError("SAFEINDEX::ChangeName> ERROR, an object with the target name %s already exists",
                               newName ? newName : "");
            return false;
        }
        UnlinkBucket(id.index);
        UnlinkUsed(id.index);
        o->keyName.Assign(newName);
        LinkBucket(id.index, o->keyName.CStr());
        LinkUsed(id.index);
        return true;
    }

    // Takes a live object out and answers it (null for a stale handle); the owner decides
    // whether to delete it. The object keeps its (now dead) handle.
    T* Delete(const SAFEID& id)
    {
        T* o = GetObject(id);
        if (!o)
            return nullptr;
        UnlinkBucket(id.index);
        UnlinkUsed(id.index);
        FreePos(id.index);
        --m_count;
        return o;
    }

    // Empties the table and deletes every object it held.
    void Clear()
    {
        std::vector<T*> objects;
        objects.reserve(size_t(m_count));
        for (int16_t s = m_used.first; s >= 0 && objects.size() < size_t(CAPACITY); s = m_entries[s].nextUsed)
            objects.push_back(m_entries[s].object);
        const int32_t serial = m_nextSerial;
        Reset();
        if (m_keepSerials)
            m_nextSerial = serial;
        for (T* o : objects)
            delete o;
    }

    int Count() const { return m_count; }

    // Whether the links are whole: the used list (SAFEUSEDLIST::Check); each filed object under
    // its own slot's handle, in the bucket its entry names, found again by its name; bucket
    // chains whose links agree both ways; the free stack holding each free slot once. A fault
    // is reported with the table's name; *why names it for a caller.
    bool Validate(const char** why = nullptr) const
    {
        const char* fault = Fault();
        if (fault) {
            char where[112];
            std::snprintf(where, sizeof where, "SAFEINDEX<class %s,%d,%d,%d>::Validate", m_className, TYPE, CAPACITY,
                          DISPERSION);
            ERRORLOG::LogError("%s> %s", where, fault);
        }
        if (why)
            *why = fault;
        return !fault;
    }

    // Iteration along the used list: First, then Next of the previous answer's handle.
    T* First() const { return m_used.first >= 0 ? m_entries[m_used.first].object : nullptr; }
    T* Next(const T* object) const
    {
        const int16_t s = object->id.index;
        if (s < 0 || s >= CAPACITY || m_entries[s].object != object)
            return nullptr;
        const int16_t n = m_entries[s].nextUsed;
        return n >= 0 ? m_entries[n].object : nullptr;
    }

    // The same walk by position, for loops that read per-position data before the object:
    // FirstPosition, then NextPosition of the previous answer; -1 at the end.
    int16_t FirstPosition() const { return m_used.first; }
    int16_t NextPosition(int16_t position) const { return m_entries[position].nextUsed; }
    T* ObjectAt(int16_t position) const { return m_entries[position].object; }

private:
    const char* Fault() const
    {
        const char* fault = nullptr;
        if (!m_used.Check(m_entries, CAPACITY, m_count, &fault))
            return fault;
        if (m_freeCount < 0 || m_highWater > CAPACITY || m_count + m_freeCount != m_highWater)
            return "used and free slots do not add up to the high-water mark";
        for (int16_t s = m_used.first; s >= 0; s = m_entries[s].nextUsed) {
            const ENTRY& e = m_entries[s];
            if (!e.object || e.object->id.index != s || m_objects[s] != e.object)
                return "a filed object does not name its own slot";
            if (e.bucket < 0 || e.bucket >= DISPERSION)
                return "a filed object lies in no bucket";
            if (FindByName(e.key) == nullptr)
                return "a filed object's name is not found again";
        }
        int filed = 0;
        for (int b = 0; b < DISPERSION; ++b) {
            int16_t before = -1;
            for (int16_t s = m_buckets[b].first; s >= 0; before = s, s = m_entries[s].nextInBucket) {
                if (s >= CAPACITY || ++filed > m_count)
                    return "a bucket chain runs past the count";
                if (m_entries[s].bucket != b || m_entries[s].prevInBucket != before)
                    return "a bucket chain's links disagree";
            }
            if (m_buckets[b].last != before)
                return "a bucket chain does not end at its last";
        }
        if (filed != m_count)
            return "the buckets hold another number of objects than the count";
        for (const PROBE& p : m_probe)
            if (p.slot >= 0 && (p.slot >= CAPACITY || !m_entries[p.slot].used))
                return "the name index holds a slot that is not filed";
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
        T* object;
        const char* key;      // the object's keyName text while filed in a bucket
        uint32_t fingerprint; // of the key name, see SafeIndexHash
        int16_t nextInBucket, prevInBucket, bucket, nextUsed, prevUsed;
        bool used;
    };
    struct BUCKET {
        int16_t first, last;
    };
    // What a name search reads: one position of the name index (16 to a cache line), then for
    // a matching tag the slot's name line (a copy of a short key name; else the entry's key is
    // read) and, in its own dense array, its object.
    struct PROBE {
        uint16_t tag;
        int16_t slot; // -1: free
    };
    static constexpr uint32_t kProbeSize = std::bit_ceil(uint32_t(2 * CAPACITY));
    static constexpr uint32_t kProbeMask = kProbeSize - 1;
    static constexpr int kProbeShift = 64 - std::countr_zero(kProbeSize);
    // A copy of a key name shorter than the line, zero-filled; a longer name leaves its first
    // bytes and no terminator, and is compared from the entry.
    struct alignas(32) NAMELINE {
        char text[32];
        bool Inlined() const { return text[sizeof text - 1] == 0; }
    };

    // Names that compare equal share the fingerprint; long names that differ past the compared
    // bytes may still lie in other buckets, where the walk would not meet, so the bucket is
    // part of the key.
    static uint64_t ProbeKey(uint32_t fingerprint, uint32_t bucket)
    {
        return ((uint64_t(bucket) << 32) | fingerprint) * 0x9E3779B97F4A7C15ull;
    }
    static uint32_t ProbeHome(uint64_t key) { return uint32_t(key >> kProbeShift) & kProbeMask; }
    static uint16_t ProbeTag(uint64_t key) { return uint16_t(key >> 20); }
    uint32_t ProbeHomeOf(int16_t slot) const
    {
        return ProbeHome(ProbeKey(m_entries[slot].fingerprint, uint32_t(m_entries[slot].bucket)));
    }

    // Whether the filed slot's key name equals the name as the bucket walk compares them.
    bool SlotHasName(int16_t slot, const char* name, uint32_t bucket) const
    {
        const NAMELINE& k = m_names[slot];
        if (k.Inlined())
            return strncasecmp(k.text, name, kSafeIndexNameCompare) == 0;
        const ENTRY& e = m_entries[slot];
        return uint32_t(e.bucket) == bucket && strncasecmp(e.key, name, kSafeIndexNameCompare) == 0;
    }
    bool SameName(int16_t a, int16_t b) const
    {
        const ENTRY& x = m_entries[a];
        const ENTRY& y = m_entries[b];
        return x.bucket == y.bucket && x.fingerprint == y.fingerprint &&
               strncasecmp(x.key, y.key, kSafeIndexNameCompare) == 0;
    }

    // Indexes a slot just appended to its bucket, unless an earlier slot of the bucket has the
    // same name: the walk meets that one first.
    void IndexName(int16_t slot)
    {
        const ENTRY& e = m_entries[slot];
        const uint64_t key = ProbeKey(e.fingerprint, uint32_t(e.bucket));
        const uint16_t tag = ProbeTag(key);
        uint32_t p = ProbeHome(key);
        for (; m_probe[p].slot >= 0; p = (p + 1) & kProbeMask)
            if (m_probe[p].tag == tag && SameName(m_probe[p].slot, slot))
                return;
        m_probe[p] = PROBE{tag, slot};
    }

    // Before a slot leaves its bucket: when the index names it, the next slot of the bucket
    // with the same name takes its place, or the position is freed (later positions of its
    // run move back, so every probe still ends at the first free position).
    void UnindexName(int16_t slot)
    {
        uint32_t p = ProbeHomeOf(slot);
        for (; m_probe[p].slot != slot; p = (p + 1) & kProbeMask)
            if (m_probe[p].slot < 0)
                return;
        for (int16_t s = m_entries[slot].nextInBucket; s >= 0; s = m_entries[s].nextInBucket)
            if (SameName(s, slot)) {
                m_probe[p].slot = s;
                return;
            }
        for (uint32_t q = (p + 1) & kProbeMask; m_probe[q].slot >= 0; q = (q + 1) & kProbeMask)
            if (((q - ProbeHomeOf(m_probe[q].slot)) & kProbeMask) >= ((q - p) & kProbeMask)) {
                m_probe[p] = m_probe[q];
                p = q;
            }
        m_probe[p] = PROBE{0, -1};
    }

    void ClearNameLine(int16_t slot)
    {
        m_objects[slot] = nullptr;
        memset(m_names[slot].text, 0, sizeof m_names[slot].text);
    }

    // Slots at and above the high-water mark have been empty since the last reset (the
    // constructor empties them all), so only those below it are emptied again, with the buckets
    // and name index positions they were filed in. Every taken position of the name index holds
    // a filed slot and lies in the run that starts at that slot's home, so emptying each filed
    // slot's run from its home to the first free position empties them all (a run another slot
    // emptied earlier ends before this one's positions only when it took them along).
    void Reset()
    {
        const int made = m_highWater < CAPACITY ? m_highWater : CAPACITY;
        const bool whole = made == CAPACITY;
        for (int16_t s = 0; s < made; ++s) {
            if (!whole && m_entries[s].bucket >= 0) {
                m_buckets[m_entries[s].bucket] = BUCKET{-1, -1};
                for (uint32_t p = ProbeHomeOf(s); m_probe[p].slot >= 0; p = (p + 1) & kProbeMask)
                    m_probe[p] = PROBE{0, -1};
            }
            m_entries[s] = ENTRY{nullptr, "", 0, -1, -1, -1, -1, -1, false};
            ClearNameLine(s);
        }
        if (whole) {
            for (BUCKET& b : m_buckets)
                b = BUCKET{-1, -1};
            for (PROBE& p : m_probe)
                p = PROBE{0, -1};
        }
        m_nextSerial = 0;
        m_highWater = 0;
        m_freeCount = 0;
        m_used = SAFEUSEDLIST();
        m_count = 0;
    }

    int16_t TakeSlot()
    {
        if (m_freeCount > 0)
            return m_freeStack[--m_freeCount];
        if (m_highWater < CAPACITY)
            return int16_t(m_highWater++);
        return -1;
    }

    void FreePos(int slot)
    {
        if (slot < 0 || slot >= CAPACITY) {
            char where[96];
            std::snprintf(where, sizeof where, "SAFEINDEX<class %s,%d,%d,%d>::FreePos", m_className, TYPE, CAPACITY,
                          DISPERSION);
            ERRORLOG::LogError("%s> SAFEINDEX::FreePos> Error - position not valid", where);
            return;
        }
        m_entries[slot] = ENTRY{nullptr, "", 0, -1, -1, -1, -1, -1, false};
        ClearNameLine(int16_t(slot));
        if (m_freeCount >= CAPACITY) {
            ERRORLOG::LogError("SAFEINDEX:FreePos> Invalid delete item list");
            return;
        }
        m_freeStack[m_freeCount++] = int16_t(slot);
    }

    void LinkBucket(int16_t slot, const char* keyName)
    {
        ENTRY& e = m_entries[slot];
        e.key = keyName ? keyName : "";
        const uint32_t bucket = SafeIndexHash(keyName, e.fingerprint) % uint32_t(DISPERSION);
        m_objects[slot] = e.object;
        NAMELINE& k = m_names[slot];
        memset(k.text, 0, sizeof k.text);
        memcpy(k.text, e.key, strnlen(e.key, sizeof k.text));
        BUCKET& b = m_buckets[bucket];
        e.bucket = int16_t(bucket);
        e.nextInBucket = -1;
        e.prevInBucket = b.last;
        if (b.last >= 0)
            m_entries[b.last].nextInBucket = slot;
        else
            b.first = slot;
        b.last = slot;
        IndexName(slot);
    }

    void UnlinkBucket(int16_t slot)
    {
        ENTRY& e = m_entries[slot];
        if (e.bucket < 0)
            return;
        UnindexName(slot);
        BUCKET& b = m_buckets[e.bucket];
        if (e.prevInBucket >= 0)
            m_entries[e.prevInBucket].nextInBucket = e.nextInBucket;
        else
            b.first = e.nextInBucket;
        if (e.nextInBucket >= 0)
            m_entries[e.nextInBucket].prevInBucket = e.prevInBucket;
        else
            b.last = e.prevInBucket;
        e.nextInBucket = e.prevInBucket = e.bucket = -1;
        ClearNameLine(slot);
    }

    bool LinkUsed(int16_t slot)
    {
        ENTRY& e = m_entries[slot];
        if (e.used) {
            ERRORLOG::LogError("SAFEINDEX trying to add to used list slot %d but slot is already used by object %s!",
                               int(slot), e.object ? e.object->keyName.CStr() : "");
            return false;
        }
        e.used = true;
        m_used.Append(m_entries, slot);
        return true;
    }

    void UnlinkUsed(int16_t slot)
    {
        ENTRY& e = m_entries[slot];
        if (!e.used)
            return;
        m_used.Unlink(m_entries, slot);
        e.used = false;
    }

    const char* m_className;
    bool m_keepSerials;
    ENTRY m_entries[CAPACITY];
    T* m_objects[CAPACITY];
    NAMELINE m_names[CAPACITY];
    alignas(64) PROBE m_probe[kProbeSize];
    BUCKET m_buckets[DISPERSION];
    int16_t m_freeStack[CAPACITY];
    int32_t m_nextSerial;
    int32_t m_highWater;
    int32_t m_freeCount;
    SAFEUSEDLIST m_used;
    int32_t m_count;
};

} // namespace vossik

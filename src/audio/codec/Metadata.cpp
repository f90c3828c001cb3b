// A list of tags (metadata) found by a codec; the head is a node of the same kind.
#include "audio/codec/Metadata.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"

#include <cstring>
#include <new>

namespace SONO {

namespace {
// Text gets its terminator stored with it.
uint32_t storedLength(uint32_t length, int dataType)
{
    // Narrow text takes one byte of terminator, wide text (4 and 5) two.
    if (dataType == 3)
        return length + 1;
    if (dataType == 4 || dataType == 5)
        return length + 2;
    return length;
}
} // namespace

// A new, empty tag that is its own list head.
Result Metadata::create(Metadata** out)
{
    void* p = SONO_CALLOC(sizeof(Metadata));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) Metadata;
    (*out)->data = *out;
    return RESULT_OK;
}

// Frees the name and value copies.
void Metadata::freeData()
{
    if (name)
        SONO_FREE(name);
    if (value)
        SONO_FREE(value);
    name = nullptr;
    value = nullptr;
}

// Fills a tag with copies of its name and data; it starts updated and not unique.
Result Metadata::set(int t, const char* n, const void* d, uint32_t len, int dt)
{
    uint32_t stored = storedLength(len, dt);
    // Both copies are made before anything is freed, so a failure leaves the tag as it was.
    char* nameCopy = SONO_strdup(n ? n : "");
    void* copy = SONO_CALLOC(stored ? stored : 1);
    if (!nameCopy || !copy) {
        SONO_FREE(nameCopy);
        SONO_FREE(copy);
        return ERR_MEMORY;
    }
    // The terminator bytes stay zero from the cleared allocation.
    if (d && len)
        std::memcpy(copy, d, len);
    freeData();
    type = t;
    dataType = dt;
    name = nameCopy;
    value = copy;
    length = stored;
    updated = true;
    unique = false;
    return RESULT_OK;
}

// A new value for the tag, in its own data type; marks the tag as updated.
Result Metadata::update(const void* d, uint32_t len)
{
    uint32_t stored = storedLength(len, dataType);
    // Only a value that differs is copied again; the mark is set either way.
    if (stored != length || (d && std::memcmp(d, value, len) != 0)) {
        void* copy = SONO_CALLOC(stored ? stored : 1);
        if (!copy)
            return ERR_MEMORY;
        if (d && len)
            std::memcpy(copy, d, len);
        SONO_FREE(value);
        value = copy;
        length = stored;
    }
    updated = true;
    return RESULT_OK;
}

// Adds a tag to the list, or updates it in place when it is unique and already present.
Result Metadata::addTag(int t, const char* n, const void* d, uint32_t len, int dt, bool uniqueTag)
{
    // A unique tag replaces the value of the tag of the same type and name, if there is one.
    if (uniqueTag) {
        for (LinkedListNode* p = next; p != this; p = p->next) {
            Metadata* m = static_cast<Metadata*>(p);
            if (m->type == t && osStrcmp(m->name, n ? n : "") == 0) {
                m->unique = true;
                return m->update(d, len);
            }
        }
    }
    Metadata* node;
    Result r = create(&node);
    if (r != RESULT_OK)
        return r;
    // A node that cannot take its data is freed before the error returns.
    if ((r = node->set(t, n, d, len, dt)) != RESULT_OK) {
        node->~Metadata();
        SONO_FREE(node);
        return r;
    }
    node->unique = uniqueTag;
    node->addToTail(*this);
    return RESULT_OK;
}

Result Metadata::add(Metadata* other)
{
    // Each of the other list's tags moves here, emptying that list.
    while (!other->isEmpty()) {
        Metadata* m = static_cast<Metadata*>(other->next);
        m->removeNode();
        m->data = m;
        Metadata* match = nullptr;
        if (m->unique)
            for (LinkedListNode* p = next; p != this && !match; p = p->next)
                if (osStrcmp(static_cast<Metadata*>(p)->name, m->name) == 0)
                    match = static_cast<Metadata*>(p);
        // A unique tag already here takes the new value; the incoming node is freed.
        if (match) {
            match->update(m->value, m->length);
            m->freeData();
            m->~Metadata();
            SONO_FREE(m);
        } else {
            m->addToTail(*this);
        }
    }
    return RESULT_OK;
}

// How many tags the list holds, and how many changed since they were last read.
Result Metadata::getNumTags(int* total, int* numUpdated) const
{
    int t = 0, u = 0;
    for (const LinkedListNode* p = next; p != this; p = p->next) {
        ++t;
        if (static_cast<const Metadata*>(p)->updated)
            ++u;
    }
    if (total)
        *total = t;
    if (numUpdated)
        *numUpdated = u;
    return RESULT_OK;
}

// One tag by name (null: any) and index; ERR_TAGNOTFOUND when there is none.
Result Metadata::getTag(const char* n, int index, TagRecord* out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    int seen = 0;
    for (LinkedListNode* p = next; p != this; p = p->next) {
        Metadata* m = static_cast<Metadata*>(p);
        bool nameOk = !n || osStrcmp(m->name, n) == 0;
        // Index -1 asks for the next updated tag of the name; otherwise the index-th of the name.
        bool hit = index < 0 ? (m->updated && nameOk) : (nameOk && seen++ == index);
        if (!hit)
            continue;
        // Reading a tag clears its updated mark.
        *out = {m->type, m->dataType, m->name, m->value, m->length, m->updated};
        m->updated = false;
        return RESULT_OK;
    }
    return ERR_TAGNOTFOUND;
}

const Metadata* Metadata::find(const char* n) const
{
    for (const LinkedListNode* p = next; p != this; p = p->next)
        if (osStrcmp(static_cast<const Metadata*>(p)->name, n) == 0)
            return static_cast<const Metadata*>(p);
    return nullptr;
}

void Metadata::releaseAll()
{
    while (!isEmpty()) {
        Metadata* m = static_cast<Metadata*>(next);
        m->removeNode();
        m->freeData();
        m->~Metadata();
        SONO_FREE(m);
    }
    freeData();
    this->~Metadata();
    SONO_FREE(this);
}

} // namespace SONO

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
    if (dataType == 3)
        return length + 1;
    if (dataType == 4 || dataType == 5)
        return length + 2;
    return length;
}
} // namespace

Result Metadata::create(Metadata** out)
{
    void* p = SONO_CALLOC(sizeof(Metadata));
    if (!p)
        return ERR_MEMORY;
    *out = new (p) Metadata;
    (*out)->data = *out;
    return RESULT_OK;
}

void Metadata::freeData()
{
    if (name)
        SONO_FREE(name);
    if (value)
        SONO_FREE(value);
    name = nullptr;
    value = nullptr;
}

Result Metadata::set(int t, const char* n, const void* d, uint32_t len, int dt)
{
    uint32_t stored = storedLength(len, dt);
    char* nameCopy = SONO_strdup(n ? n : "");
    void* copy = SONO_CALLOC(stored ? stored : 1);
    if (!nameCopy || !copy) {
        SONO_FREE(nameCopy);
        SONO_FREE(copy);
        return ERR_MEMORY;
    }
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

Result Metadata::update(const void* d, uint32_t len)
{
    uint32_t stored = storedLength(len, dataType);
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

Result Metadata::addTag(int t, const char* n, const void* d, uint32_t len, int dt, bool uniqueTag)
{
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
    while (!other->isEmpty()) {
        Metadata* m = static_cast<Metadata*>(other->next);
        m->removeNode();
        m->data = m;
        Metadata* match = nullptr;
        if (m->unique)
            for (LinkedListNode* p = next; p != this && !match; p = p->next)
                if (osStrcmp(static_cast<Metadata*>(p)->name, m->name) == 0)
                    match = static_cast<Metadata*>(p);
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

Result Metadata::getTag(const char* n, int index, TagRecord* out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    int seen = 0;
    for (LinkedListNode* p = next; p != this; p = p->next) {
        Metadata* m = static_cast<Metadata*>(p);
        bool nameOk = !n || osStrcmp(m->name, n) == 0;
        bool hit = index < 0 ? (m->updated && nameOk) : (nameOk && seen++ == index);
        if (!hit)
            continue;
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

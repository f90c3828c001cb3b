/*
 * Creates sound groups and takes them apart. Releasing a group detaches its sounds without
 * destroying them or moving them to another group. The group then frees its own memory, so it must
 * come from create and must not be used afterwards.
 */
#include "audio/core/SoundGroupI.h"
#include "audio/core/MemoryManager.h"
#include "audio/core/SonoString.h"
#include "audio/core/SoundI.h"

#include <new>

namespace SONO {

Result SoundGroupI::create(SystemI* system, const char* name, SoundGroupI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_CALLOC(sizeof(SoundGroupI));
    if (!p)
        return ERR_MEMORY;
    SoundGroupI* g = new (p) SoundGroupI;
    g->data = g;
    g->system = system;
    if (name) {
        g->name = SONO_strdup(name);
        if (!g->name) {
            g->~SoundGroupI();
            SONO_FREE(g);
            return ERR_MEMORY;
        }
    }
    *out = g;
    return RESULT_OK;
}

Result SoundGroupI::releaseInternal()
{
    while (!sounds.isEmpty()) { // the sounds stay; they only leave the group
        LinkedListNode* n = sounds.next;
        // Read before unlinking and written back after, so the node still leads to its sound
        // whatever removeNode does to data.
        SoundI* s = static_cast<SoundI*>(n->data);
        n->removeNode();
        n->data = s;
        if (s)
            s->soundGroup = nullptr;
    }
    removeNode();
    if (name)
        SONO_FREE(name);
    this->~SoundGroupI();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO

// Collects sounds and limits how many of their channels are audible at once.
#include "audio/core/sounds/SoundGroupI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/channels/ChannelI.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"

#include <new>

namespace SONO {

// A group with a copy of the name, in no list yet.
Result SoundGroupI::create(SystemI* system, const char* name, SoundGroupI** out)
{
    if (!out)
        return ERR_INVALID_PARAM;
    void* p = SONO_CALLOC(sizeof(SoundGroupI));
    if (!p)
        return ERR_MEMORY;
    SoundGroupI* g = new (p) SoundGroupI;
    // The node points at the group, so list walks find it.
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

// How many channels of the group's sounds are playing.
Result SoundGroupI::getNumPlaying(int* n) const
{
    if (!n)
        return ERR_INVALID_PARAM;
    *n = 0;
    // The sum of each member sound's playing channels.
    for (const LinkedListNode* p = sounds.next; p != &sounds; p = p->next)
        *n += static_cast<const SoundI*>(p->data)->playingChannels;
    return RESULT_OK;
}

Result SoundGroupI::release()
{
    // The default group cannot be released; its members are where the others' go.
    SoundGroupI* fallback = system ? system->masterSoundGroup() : nullptr;
    if (fallback == this)
        return ERR_INVALID_HANDLE;
    if (fallback) {
        // Its channels are heard again at full level; its sounds join the default group.
        while (!channels.isEmpty()) {
            ChannelI* c = static_cast<ChannelI*>(channels.next->data);
            c->soundGroupNode.removeNode();
            c->soundGroupNode.data = c;
            c->soundGroupKey = 0;
            c->fadeLevel = c->fadeTarget = 1.0f;
        }
        while (!sounds.isEmpty())
            static_cast<SoundI*>(sounds.next->data)->setSoundGroup(fallback);
        // Only now, with the sounds in their new group, may the channels re-sort.
        // Channels no longer in a group take their volume again, now without the group's fade.
        LinkedListNode& heard = system->audibilityList();
        for (LinkedListNode* n = heard.next; n != &heard;) {
            ChannelI* c = static_cast<ChannelI*>(n->data);
            n = n->next;
            if (c->soundGroupKey == 0 && c->voices[0])
                c->setVolume(c->volume, true);
        }
    }
    return releaseInternal();
}

// Frees the group itself; its channels are not touched here.
Result SoundGroupI::releaseInternal()
{
    // Sounds still listed leave the group; nothing else is done to them.
    while (!sounds.isEmpty()) { // the sounds stay; they only leave the group
        LinkedListNode* n = sounds.next;
        SoundI* s = static_cast<SoundI*>(n->data);
        n->removeNode();
        n->data = s;
        if (s)
            s->soundGroup = nullptr;
    }
    removeNode();
    // Then the name and the group itself.
    if (name)
        SONO_FREE(name);
    this->~SoundGroupI();
    SONO_FREE(this);
    return RESULT_OK;
}

} // namespace SONO

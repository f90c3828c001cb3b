#pragma once
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class ChannelI;
class DSPI;
class MemoryTracker;
class SystemI;

// A node of the channel-group tree; channels hang in its channel list.
class ChannelGroupI : public LinkedListNode {
public:
    static Result create(SystemI* system, const char* name, ChannelGroupI** out);
    // The check of a group handle (the group itself): 36 for a null group, then 37 for a null out.
    static Result validate(const ChannelGroupI* group, ChannelGroupI** out);
    Result release();                       // ERR_INVALID_HANDLE for the master group
    Result releaseInternal(bool releaseChildren);

    void addChannel(ChannelI* c);
    void removeChannel(ChannelI* c);

    Result setVolume(float volume);
    Result setPitch(float pitch);
    void updateVolume();
    void updatePitch();
    Result setPausedInternal(bool paused, bool storeOwn);
    Result getPaused(bool* paused) const; // the group's own pause, not its parents'; 37 for a null out
    Result setMuteInternal(bool mute, bool storeOwn);
    // Makes child a subgroup that takes this group's pause, mute, volume and pitch;
    // ERR_INVALID_PARAM for null or when it would close a cycle.
    Result addGroup(ChannelGroupI* child);
    // Where channels and child groups without a unit of their own connect; a group with
    // its own unit keeps it.
    // A new target moves the voices of its channels and of its subgroups without units of their
    // own.
    Result setDSPTarget(DSPI* unit);
    bool isAncestorOf(const ChannelGroupI* g) const;
    // The group's object (channel groups' type), its name (names' type), its own unit and its
    // subgroups', once per tracker pass; null clears the pass's mark.
    Result getMemoryUsed(MemoryTracker* tracker);
    Result getMemoryUsedImpl(MemoryTracker* tracker);
    // Whether the subtree from here is whole: child and channel lists linked both ways, each
    // child's parent this group, each listed channel's group this one and channelCount its count.
    // O(groups + channels) of the subtree; asserted after the tree changes. *reason names the fault.
    bool checkTree(const char** reason) const;

    LinkedListNode children; // child groups' sibling nodes (the group's own list node)

    SystemI* system = nullptr;
    DSPI* dspHead = nullptr;   // owned: the group's own unit, or null
    DSPI* dspTarget = nullptr; // the own unit, or the parent's target (owned only when it is the head)
    ChannelGroupI* parent = nullptr;
    LinkedListNode channels;
    int channelCount = 0;
    char* name = nullptr;
    float volume = 1.0f, effectiveVolume = 1.0f;
    float directGain = 1.0f, reverbGain = 1.0f;
    float pitch = 1.0f, effectivePitch = 1.0f;
    bool mute = false;
    bool paused = false;
    bool memoryCounted = false;
};

} // namespace SONO

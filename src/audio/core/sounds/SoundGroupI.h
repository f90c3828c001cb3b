#pragma once
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class SystemI;

// Collects sounds and limits how many of their channels are audible at once.
class SoundGroupI : public LinkedListNode {
public:
    // What a play does once maxAudible of the group's sounds already play.
    enum Behaviour : int {
        BEHAVIOUR_FAIL = 0,        // refuse it (ERR_MAX_AUDIBLE)
        BEHAVIOUR_MUTE = 1,        // start it muted by the group; the update fades it in when room comes
        BEHAVIOUR_STEAL_LOWEST = 2 // play on the group's least audible channel instead
    };

    static Result create(SystemI* system, const char* name, SoundGroupI** out);
    // Its channels lose the group's fade and its sounds move to the default group;
    // ERR_INVALID_HANDLE for the default group itself.
    Result release();
    Result releaseInternal();
    Result getNumPlaying(int* n) const;

    SystemI* system = nullptr;
    LinkedListNode sounds;
    SortedLinkedListNode channels;
    char* name = nullptr;
    int maxAudible = -1;
    int behaviour = BEHAVIOUR_FAIL;
    int audibleCount = 0;
    float muteFadeSpeed = 0.0f;
    float volume = 1.0f;
};

} // namespace SONO

#pragma once
#include <cstdint>
#include "audio/core/channels/Channel3D.h"
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoResult.h"
#include "audio/dsp/ReverbI.h"

namespace SONO {

struct ReverbChannelRecord;

class ChannelGroupI;
class ChannelReal;
class DSPConnectionI;
class DSPI;
class MemoryTracker;
class ReverbI;
class SoundI;
struct SyncPoint;
class SystemI;

using ChannelCallback = Result (*)(uint32_t handle, int type, intptr_t a, intptr_t b);

// Kinds of channel callback (its type argument) and what a and b carry.
enum : int {
    CALLBACK_END = 0,          // the channel stopped; a = b = 0
    CALLBACK_VIRTUAL_VOICE = 1, // a = 1 when the channel went virtual, 0 when it became real
    CALLBACK_SYNC_POINT = 2,   // a = the sync point's index
    CALLBACK_OCCLUSION = 3,    // a, b = pointers to the direct and reverb occlusion; the callback may change them
};

// Options of ChannelI::stopEx: each names one part of stopping.
enum : uint32_t {
    STOP_RENEW_HANDLE = 0x1,        // the handle held so far goes stale
    STOP_RESET = 0x2,               // clear delays and return the channel to the free list
    STOP_DROP_CALLBACK = 0x4,       // forget the callback and the sync-point position
    STOP_CALL_END = 0x8,            // tell the callback (CALLBACK_END)
    STOP_TO_MASTER_GROUP = 0x10,    // back to the master group without re-applying its settings
    STOP_HONOUR_END_DELAY = 0x20,   // while an end delay runs, only mark the stop deferred
    STOP_CHECK_SYNC_POINTS = 0x40,  // fire the sync points passed since the last update first
    STOP_KEEP_SPEAKER_LEVELS = 0x80, // keep the speaker-level matrix (the channel is moved, not ended)
    // The common sets.
    STOP_FREE = STOP_RENEW_HANDLE | STOP_RESET | STOP_DROP_CALLBACK | STOP_TO_MASTER_GROUP | STOP_CHECK_SYNC_POINTS,
    STOP_USER = STOP_FREE | STOP_CALL_END,
};

// A channel the users hold by handle: it keeps every playback property and pushes it to
// its real voices, so it can move between a real and a virtual voice unseen.
class ChannelI : public LinkedListNode {
public:
    enum : uint32_t {
        FLAG_PAUSED = 0x1,
        FLAG_MUTED = 0x2,
        FLAG_HELD = 0x4,
        FLAG_EFFECTIVELY_MUTED = 0x8,
        FLAG_3D_CHANGED = 0x10,
        FLAG_FORCE_VIRTUAL = 0x40,
        FLAG_INPUT_MIX = 0x80, // software voices scale their speaker levels by the input mix
        FLAG_STARTING = 0x100,
        FLAG_PAUSE_CLOCK = 0x200,
        FLAG_STOP_DEFERRED = 0x400,
        FLAG_MUSIC_OWNED = 0x800, // a tracker song's voice: kept out of the system's voice lists
    };
    // What places a 2D sound (and the 2D share of a 3D one) on the speakers.
    enum : int {
        PAN_BY_PAN = 0,            // setPan's left-right balance
        PAN_BY_SPEAKER_MIX = 1,    // eight speaker-mix levels
        PAN_BY_SPEAKER_LEVELS = 2, // the speaker-level matrix
    };
    static constexpr int kMaxVoices = 16;
    static constexpr uint32_t kSpeakerBits = 0xFFFFF; // of a sound's speaker word

    // A handle's bits: the system's index (1-15) at the top, the channel's index below it and the
    // reference count (1-65535, renewed at each play) at the bottom. A count of 0 names the channel
    // whatever plays on it.
    static constexpr int kHandleSystemShift = 28;
    static constexpr int kHandleIndexShift = 16;
    static constexpr uint32_t kHandleIndexMask = 0xFFF;   // after the shift
    static constexpr uint32_t kHandleCountMask = 0xFFFF;
    static constexpr uint32_t handleOf(int system, int index, uint32_t count)
    {
        return uint32_t(system) << kHandleSystemShift | uint32_t(index) << kHandleIndexShift | count;
    }

    ChannelI(int index, SystemI* system);
    ~ChannelI();

    static Result validate(uint32_t handle, ChannelI** out);
    void referenceStamp(bool renewIssued);

    Result play(SoundI* sound, bool paused, bool reset, bool startMuted);
    // The same for a DSP unit: its output, read at the channel's frequency, is the channel's sound.
    Result playDSP(DSPI* unit, bool paused, bool reset, bool startMuted);
    // Binds the voices to the sound (or unit) and, with reset, takes the channel's properties back
    // to the sound's (a unit's: fixed 3D defaults).
    Result alloc(SoundI* sound, bool reset);
    Result allocDSP(DSPI* unit, bool reset);
    Result start(); // starts every voice and marks it playing; the first failure is returned
    Result stop() { return stopEx(STOP_USER); }
    Result stopEx(uint32_t options);
    Result setVolume(float volume, bool force = false);
    Result getVolume(float* v) const;
    Result setFrequency(float hz);
    Result getFrequency(float* hz) const;
    Result setPan(float pan, bool apply = true);
    Result setSpeakerLevels(int speaker, const float* levels, int count, bool apply = true);
    // Eight levels, FL, FR, C, LFE, BL, BR, SL, SR, each limited to 0..5; a 3D channel only
    // stores them (its 2D share reads them).
    // Above 1 amplifies.
    Result setSpeakerMix(const float levels[8], bool apply = true);
    Result setMute(bool mute);
    Result getMute(bool* mute) const;
    Result setPaused(bool paused);
    Result getPaused(bool* paused) const;
    // One speaker's row of the speaker-level matrix (zeros when none was set); 37 for a null out,
    // a count outside 1..16 or a speaker the speaker mode lacks.
    Result getSpeakerLevels(int speaker, float* levels, int count) const;
    Result getMode(uint32_t* mode) const;
    // The first voice's loop, the end inclusive, in ms, frames or bytes of its sound; either out
    // may be null. 37 without a sound, 25 for another unit.
    Result getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const;
    Result getLoopCount(int* count) const;
    // How loud the channel is heard, its fade included (what the audibility order ranks).
    Result getAudibility(float* audibility) const;
    Result getCurrentSound(SoundI** sound) const;
    Result getCurrentDSP(DSPI** unit) const;
    // The unit the first voice's sound enters the network through; 51 on a voice without one.
    Result getDSPHead(DSPI** unit) const;
    // Puts a unit in front of the channel's head, and again in front of every head the channel
    // moves to; a virtual channel keeps it for its next real voice (connection null then).
    Result addDSP(DSPI* unit, DSPConnectionI** connection);
    // The voices that render the channel: a stream's own real voices, else the channel's.
    Result getRealChannel(ChannelReal*** voices, int* count);
    // The channel's memory (its own object, memory type 0x20), once per tracker pass; null clears
    // the pass's mark.
    Result getMemoryUsed(MemoryTracker* tracker);
    Result getMemoryUsedImpl(MemoryTracker* tracker);
    Result setDelay(int type, uint32_t high, uint32_t low);
    Result setPriority(int priority);
    Result setPosition(uint32_t position, uint32_t unit);
    Result getPosition(uint32_t* position, uint32_t unit) const;
    Result sentenceToPcm(SoundI* sound, uint32_t position, uint32_t unit, uint32_t* pcm, int* entry) const;
    Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    Result setLoopCount(int count);
    Result setMode(uint32_t mode);
    Result setChannelGroup(ChannelGroupI* group);
    Result set3DOcclusion(float direct, float reverb) { return set3DOcclusionInternal(direct, reverb, true); }
    Result get3DOcclusion(float* direct, float* reverb) const;
    // Forwarded to each voice; the read comes from the first.
    Result setReverbProperties(const ReverbChannelRecord* record);
    Result getReverbProperties(ReverbChannelRecord* record) const;
    Result set3DOcclusionInternal(float direct, float reverb, bool user);
    // Geometry results: the occlusion moves towards them over the next updates.
    void setOcclusionTargets(float direct, float reverb);
    void updateSyncPoints(bool seek);
    void forgetSyncPoint(const LinkedListNode* point);
    Result isPlaying(bool* playing);
    Result isVirtual(bool* v) const;
    Result update(uint32_t elapsedMs);
    Result updatePosition();
    Result forceVirtual(bool v);
    Result returnToFreeList();
    float audibility(bool includeFade) const;
    void setCallback(ChannelCallback cb) { callback = cb; }

    // 3D settings; calculate3D turns them and the listeners into the distance volume,
    // cone volume and doppler factor. A null position or velocity is left as it was;
    // ERR_INVALID_HANDLE for a channel without a voice.
    Result set3DAttributes(const float* position, const float* velocity);
    // 49 on a 2D channel; 37 for a negative distance or minimum above maximum.
    Result set3DMinMaxDistance(float minDistance, float maxDistance);
    Result set3DConeSettings(float inside, float outside, float outsideVolume);
    Result set3DConeOrientation(const float* orientation);
    Result set3DCustomRolloff(const Vector3* points, int count);
    Result set3DLevels(float dopplerLevel, float spread, float panLevel);
    // How much of the channel reaches a reverb zone (0..1): the zone's gain where the channel is,
    // times what the geometry between them lets through; 0 for a zone switched off, 1 for a reverb
    // that is no zone. A 2D channel sends nothing to zones anyway.
    float reverbZonePresence(const ReverbI& zone) const;
    Result calculate3D();

    // The state moved across a real/virtual swap.
    struct Info {
        uint32_t position, loopStart, loopEnd;
        SoundI* sound;
        DSPI* dsp; // played instead of a sound
        uint32_t mode;
        int loopCount;
        bool mute, paused;
        ChannelGroupI* group;
        // The channel's send properties of each reverb instance: the voice that stops resets them.
        ReverbChannelRecord reverb[4];
        bool haveReverb[4];
    };
    void getChannelInfo(Info* info) const;
    Result setChannelInfo(const Info& info);
    void setVoices(ChannelReal** voices, int count);

    int index;
    SystemI* system;
    SortedLinkedListNode priorityNode;
    SortedLinkedListNode soundGroupNode;
    ChannelGroupI* channelGroup = nullptr;
    LinkedListNode groupNode;
    uint32_t issuedHandle = 0;
    uint32_t handle = 0;
    int voiceCount = 1;
    ChannelReal* voices[kMaxVoices] = {};
    uint32_t flags = 0;
    int panMode = PAN_BY_PAN;
    Channel3D attributes3D;
    int priority = 128;
    uint32_t audibilityKey = 0xFFFFFFFFu;
    uint32_t soundGroupKey = 0xFFFFFFFFu;
    float fadeLevel = 1.0f;
    float fadeTarget = 1.0f;
    uint32_t endDelay = 0;
    uint64_t startClock = 0, endClock = 0, pauseClock = 0;
    int speakerMode = 2;
    float volume = 1.0f;
    float frequency = 44100.0f;
    float pan = 0.0f;
    float speakerLevels[8][16] = {};
    bool haveSpeakerLevels = false;
    // One level per input channel: speaker levels are always scaled by it, a speaker mix
    // only under FLAG_INPUT_MIX. No setter yet; 1 after every reset.
    float inputMix[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float lowPassGain = 1.0f; // scales the direct occlusion gain that the voice low-pass sees
    float distanceVolume = 1.0f, dopplerFactor = 1.0f, coneVolume = 1.0f, directLevel = 1.0f;
    float directOcclusion = 0.0f, reverbOcclusion = 0.0f, userDirectOcclusion = 0.0f, userReverbOcclusion = 0.0f;
    float minDistance = 1.0f, maxDistance = 1e9f;
    float position3D[3] = {}, velocity3D[3] = {};
    float directOcclusionTarget = 0.0f, reverbOcclusionTarget = 0.0f;
    float directOcclusionRate = 0.0f, reverbOcclusionRate = 0.0f;
    bool newOcclusionTargets = false;
    uint32_t geometryChangesSeen = 0; // the geometry manager's change count at the last query
    uint32_t zoneChangesSeen = 0;     // the system's zone change count at the last presence
    ChannelCallback callback = nullptr;
    SoundI* currentSound = nullptr;
    DSPI* currentDSP = nullptr; // the unit played instead of a sound
    DSPI* addedDSP = nullptr;   // put in front of the head by addDSP
    bool memoryCounted = false;
    LinkedListNode* nextSync = nullptr; // a sync point, or a sentinel of the list when none is left
    uint32_t lastSyncPosition = 0;

private:
    void resetForPlay(float minDistance, float maxDistance, float coneInside, float coneOutside, float coneOutsideVolume,
                      const Vector3* rolloffPoints, int rolloffPointCount);
    Result setDefaults();
    int speakerRow(int speaker) const; // the matrix row of a speaker in the speaker mode, -1 when it lacks it
    Result placeBySpeakerMask(float pan);
    void reapply2DLayout();
    Result sendVolume();
    void updateOcclusion(uint32_t elapsedMs, bool immediate);
    void queryGeometry(bool immediate);
    // The presence in each zone with a unit, when the channel, a zone or the geometry moved; the
    // voices' sends follow.
    void updateReverbZonePresence(bool changed);
    bool groupMuted() const;
    bool groupPaused() const;
};

} // namespace SONO

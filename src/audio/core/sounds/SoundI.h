#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/api/SonoFlags.h"
#include "audio/api/SonoResult.h"

namespace SONO {

struct AsyncRequest;
class Codec;
class MemoryTracker;
class Sound;
class SoundGroupI;
class SoundI;
class SystemI;
struct TagRecord;
struct Vector3;

struct SyncPoint : SortedLinkedListNode {
    char* name = nullptr; // points at nameBuffer when named
    SoundI* sound = nullptr;
    uint32_t offset = 0;
    int16_t index = 0;
    bool callerOwned = false;
    char nameBuffer[256] = {};
};

// A sound: one opened file, memory image or user-fed source. Positions and lengths are in
// PCM samples (frames).
class SoundI : public LinkedListNode {
public:
    enum : uint32_t {
        STATE_LOADING = 0x1,
        STATE_STARTED = 0x4,
        STATE_RELEASING = 0x20,
    };

    SoundI();
    virtual ~SoundI();

    static Result validate(const Sound* handle, SoundI** out);
    Sound* handle() { return reinterpret_cast<Sound*>(this); }

    virtual bool isStream() const { return false; }
    virtual Result release(bool freeThis = true);
    virtual Result lock(uint32_t offset, uint32_t length, void** p1, void** p2, uint32_t* l1, uint32_t* l2);
    virtual Result unlock(void* p1, void* p2, uint32_t l1, uint32_t l2);
    virtual Result setDefaults(float frequency, float volume, float pan, int priority);
    virtual Result setVariations(float frequency, float volume, float pan);
    virtual Result set3DMinMaxDistance(float min, float max);
    virtual Result set3DConeSettings(float inside, float outside, float outsideVolume);
    virtual Result setMode(uint32_t mode);
    virtual Result setLoopCount(int count);
    virtual Result setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
    // What getSubSound does beyond handing out the subsound (a stream switches to it).
    virtual Result selectSubSound(int index) { (void)index; return RESULT_OK; }
    // A stream starts a new sentence from its first entry.
    virtual Result restartSentence() { return RESULT_OK; }

    // The custom rolloff curve channels take at play: points of (distance, volume, a third value
    // not read), kept by pointer, so they must outlive every channel that plays the sound. 37 for
    // a negative count, missing points, distances not strictly rising or a volume after the
    // first outside 0..1.
    Result set3DCustomRolloff(const Vector3* points, int count);
    Result get3DCustomRolloff(const Vector3** points, int* count) const; // either out may be null
    Result getSoundGroup(SoundGroupI** group) const;
    Result getSystemObject(SystemI** system) const;
    // A tracker song's controls, forwarded to its codec; 25 from a codec without them. The speed
    // is clamped to 0.01..100; getMusicSpeed writes 0 when unsupported.
    Result getMusicNumChannels(int* count);
    Result setMusicChannelVolume(int channel, float volume);
    Result getMusicChannelVolume(int channel, float* volume);
    Result setMusicSpeed(float speed);
    Result getMusicSpeed(float* speed);
    // What the sound holds in the engine's memory: its object and name, sync points, the codec
    // it owns (file and decoder included), its subsounds, sample data and stream buffers. Once per
    // tracker pass; null clears the pass's marks.
    virtual Result getMemoryUsedImpl(MemoryTracker* tracker);
    Result getMemoryUsed(MemoryTracker* tracker);
    // A fresh count: the bytes under the memory types the masks select (MEMBITS_*), and, when
    // asked, every counter.
    Result getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total, MemoryTracker* details);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    Result getVariations(float* frequency, float* volume, float* pan) const;
    Result get3DMinMaxDistance(float* min, float* max) const;
    Result get3DConeSettings(float* inside, float* outside, float* outsideVolume) const;
    Result getName(char* buffer, int length) const;
    Result getLength(uint32_t* length, uint32_t unit) const;
    Result getFormat(int* type, int* format, int* channels, int* bits) const;
    Result getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const;
    Result getLoopCount(int* count) const;
    Result getMode(uint32_t* m) const;
    Result getNumTags(int* total, int* updated) const;
    Result getTag(const char* name, int index, TagRecord* tag);
    Result getOpenState(int* state, uint32_t* percent, bool* starving) const;
    Result getSubSound(int index, SoundI** sub);
    // Makes room for count empty subsounds, once: ERR_INVALID_PARAM when it already has.
    Result setNumSubSounds(int count);
    // Makes subsound index of a sound opened with deferred subsounds: a sample from the
    // codec's wave-format entry in this mode (the entry's loop bits and points kept), read
    // through the codec and attached. 37 for a bad index or a sound without a codec; an
    // attached subsound is left as it is.
    // The subsound borrows the parent's codec.
    Result loadSubSound(int index, uint32_t mode);
    Result setSubSound(int index, SoundI* sub);
    Result setSubSoundSentence(const int* indices, int count);
    Result getNumSubSounds(int* n) const;
    // Sentence entries: the subsound of entry k (null when missing) and its length (0 then).
    SoundI* sentenceSound(int k) const;
    uint32_t sentenceLength(int k) const;
    // The entry holding a PCM position of the sentence and the position inside it: the lengths
    // are summed while the entries have subsounds; at the end, the last entry.
    void sentenceEntryOf(uint32_t pcm, int* entry, uint32_t* inside) const;
    Result setUserData(void* p) { userData = p; return RESULT_OK; }
    Result getUserData(void** p) const;

    Result readData(void* buffer, uint32_t length, uint32_t* read);
    Result seekData(uint32_t pcm);
    Result seekDataInternal(int subsound, uint32_t pcm);
    // bytesRead, when given: the bytes written from the position on, whole frames or not.
    Result loadData(uint32_t position, uint32_t length, uint32_t* samplesRead, uint32_t* bytesRead = nullptr);
    Result setSoundGroup(SoundGroupI* group);

    Result getNumSyncPoints(int* n) const;
    Result getSyncPoint(int index, SyncPoint** point) const;
    Result getSyncPointInfo(SyncPoint* point, char* name, int nameLength, uint32_t* offset, uint32_t unit) const;
    Result addSyncPoint(uint32_t offset, uint32_t unit, const char* name, SyncPoint** point);
    Result addSyncPointInternal(uint32_t offset, uint32_t unit, const char* name, SyncPoint** point, int subsound,
                                bool renumber, SyncPoint* record = nullptr);
    Result deleteSyncPoint(SyncPoint* point);
    Result deleteSyncPointInternal(SyncPoint* point, bool noRenumber);
    void renumberSyncPoints();
    // Whether the sync points are whole: linked both ways from the head sentinel to the tail one,
    // sorted by offset, each this sound's and counted in numSyncPoints. *reason names the fault.
    bool checkSyncPoints(const char** reason) const;

    // Waits while the non-blocking loader still works on this sound.
    void waitForLoader();

    // Conversions in this sound's format.
    uint32_t msToSamples(uint32_t ms) const;
    uint32_t samplesToMs(uint32_t samples) const;

    int type = 0;
    int format = 0;
    uint32_t mode = 0;
    char* name = nullptr;
    uint32_t position = 0;
    uint32_t length = 0;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    int loopCount = -1;
    // Internal state bits: the stream thread, the loader and the caller's thread each set
    // and clear their own, so every change is one atomic read-modify-write.
    std::atomic<uint32_t> state{0};
    Codec* codec = nullptr;
    void* syncPointMemory = nullptr; // records a codec handed over with its sync points; freed with them
    bool ownsCodec = true;
    int channels = 1;
    uint32_t channelLayout = 0;
    float defaultVolume = 1.0f, defaultFrequency = 44100.0f, defaultPan = 0.0f;
    int defaultPriority = 128;
    float frequencyVariation = 0.0f, volumeVariation = 0.0f, panVariation = 0.0f;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
    const Vector3* rolloffPoints = nullptr; // the caller's
    int rolloffPointCount = 0;
    bool memoryCounted = false;
    SoundI** subsounds = nullptr;
    int numSubsounds = 0;
    SoundI* parent = nullptr;
    int subsoundIndex = 0;
    bool sharedSubsoundObject = false; // one object stands for every subsound of the file
    SoundI** subsamples = nullptr;     // a sample split per channel: one mono sample each
    int subsampleCount = 0;
    int numSubsamples() const { return subsampleCount; }
    int* sentence = nullptr;           // subsound indices in play order
    int sentenceCount = 0;
    void* userData = nullptr;
    SystemI* system = nullptr;
    int numSyncPoints = 0;
    SyncPoint* syncHead = nullptr; // list block: head at offset 0, tail at 0xFFFFFFFF
    std::atomic<int> openState{0}; // written by the loader thread
    AsyncRequest* asyncRequest = nullptr;
    SoundGroupI* soundGroup = nullptr;
    LinkedListNode soundGroupNode;
    int playingChannels = 0;
    Result (*pcmReadCallback)(Sound*, void*, uint32_t) = nullptr;
    Result (*pcmSetPosCallback)(Sound*, int, uint32_t, uint32_t) = nullptr;
    uint32_t bufferBytes = 0; // a sample's data length

protected:
    void releaseSyncPoints();
};

} // namespace SONO

#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "audio/core/base/CpuTimer.h"
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/system/Plugin.h"
#include "audio/core/base/RefCountedBuffer.h"
#include "audio/api/SonoFlags.h"
#include "audio/api/SonoResult.h"
#include "audio/core/base/Thread.h"
#include "audio/dsp/DSPConnection.h"
#include "audio/dsp/DSPPools.h"
#include "audio/dsp/ReverbI.h"

namespace SONO {

class ChannelGroupI;
class ChannelI;
class ChannelReal;
class ChannelStream;
class Stream;
class DSPI;
class Downmix;
class GeometryMgr;
class GeometryObject;
class MemoryTracker;
class Output;
class OutputEmulated;
class OutputSoftware;
class PluginFactory;
class SoundGroupI;
class SoundI;
class SampleSoftware;
class System;
class Codec;
class File;
struct CodecWaveFormat;
struct SyncPoint;
struct CreateSoundInfo;
struct OsCriticalSection;

// (system, kind, first, second); its result is ignored.
using SystemCallback = Result (*)(System* system, int kind, void* first, void* second);

// Kinds of system callback and what first and second carry.
enum : int {
    SYSTEM_CALLBACK_DEVICELISTCHANGED = 0, // none, none
    SYSTEM_CALLBACK_OUTPUTLOST = 1,        // none, none: the output's device went away
    SYSTEM_CALLBACK_BADDSPCONNECTION = 4,  // unit, target: the connection would close a loop
    SYSTEM_CALLBACK_BADDSPLEVEL = 5,       // unit, none: the network is 128 levels deep
};

using FileOpenCallback = Result (*)(const char* name, int unicode, uint32_t* size, void** handle, void** user);
using FileCloseCallback = Result (*)(void* handle, void* user);
using FileReadCallback = Result (*)(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user);
using FileSeekCallback = Result (*)(void* handle, uint32_t pos, void* user);
using FileAsyncReadCallback = Result (*)(void* info, void* user);
using FileAsyncCancelCallback = Result (*)(void* handle, void* user);

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// Volume of a channel (by handle) at a distance, replacing the rolloff models.
using Rolloff3DCallback = float (*)(uint32_t channel, float distance);

struct Listener {
    Vector3 position, lastPosition, velocity, lastVelocity;
    Vector3 up{0, 1, 0}, lastUp{0, 1, 0}, forward{0, 0, 1}, lastForward{0, 0, 1}, right{1, 0, 0};
    bool moved = false;
    bool turned = false;
};

struct Speaker {
    int index = 0;
    float x = 0, y = 0, z = 0;
    float xn = 0, yn = 0, zn = 0;
    float key = 0;
    bool active = false;
    bool pairNotOpposite = false;
    float winding = 1.0f;
};

// What a queued connection request does to its unit when the flush applies it.
enum DSPRequestKind : int {
    DSP_REQUEST_ADD_INPUT = 0,          // target becomes an input of the unit
    DSP_REQUEST_ADD_INPUT_CHECKED = 1,  // the same, refused when it would close a loop
    DSP_REQUEST_DISCONNECT = 2,         // the given (or first) connection from target; all when no target
    DSP_REQUEST_DISCONNECT_INPUTS = 3,
    DSP_REQUEST_DISCONNECT_OUTPUTS = 4,
    DSP_REQUEST_DISCONNECT_ALL = 5,     // inputs and outputs
    DSP_REQUEST_INSERT = 6,             // target goes between the unit and its input `argument`
    DSP_REQUEST_INSERT_CHAIN = 7,       // the same, keeping the chain hanging below target
    DSP_REQUEST_UPDATE = 8,             // the unit's update callback, run in the mixer's time
};

struct DSPConnectionRequest : LinkedListNode {
    DSPI* unit = nullptr;
    DSPI* target = nullptr;
    DSPConnectionI* connection = nullptr;
    DSPRequestKind type = DSP_REQUEST_ADD_INPUT;
    int argument = 0;
};

// Angle key of a horizontal direction: front 1, right 3, back 5, left 7, in [0, 8).
float speakerAngleKey(float x, float z);

// The audio engine's system object.
class SystemI : public LinkedListNode {
public:
    static constexpr int kMaxSystems = 15;
    static constexpr int kRequests = 512;

    SystemI();
    virtual ~SystemI();

    static Result validate(const System* handle, SystemI** out);
    System* handle() { return reinterpret_cast<System*>(this); }

    // Before init.
    // A different type releases the one made before; the first call registers the built-in plugins;
    // autodetect takes the platform's default output.
    Result setOutput(int type);
    Result setSoftwareFormat(int rate, int format, int outputChannels, int maxInputChannels, int resampler);
    Result getSoftwareFormat(int* rate, int* format, int* outputChannels, int* maxInputChannels, int* resampler, int* bits) const;
    Result setDSPBufferSize(uint32_t length, int count);
    Result getDSPBufferSize(uint32_t* length, int* count) const;
    Result setSpeakerMode(int mode);
    Result getSpeakerMode(int* mode) const;
    // A listener's binaural profile and the key that deciphers it, before init: the system then
    // mixes 7.1 at 48 kHz and delivers two ear channels. A null path forgets the profile.
    Result setBinauralProfile(const char* path, uint64_t exponent, uint64_t modulus, uint64_t chain);
    Result getDriverCaps(int id, uint32_t* caps, int* minRate, int* maxRate, int* speakerMode);
    Result setFileSystem(FileOpenCallback, FileCloseCallback, FileReadCallback, FileSeekCallback,
                         FileAsyncReadCallback, FileAsyncCancelCallback, int blockAlign);
    Result set3DSpeakerPosition(int speaker, float x, float y, bool active);
    Result setCallback(SystemCallback cb) { callback_ = cb; return RESULT_OK; }
    Result setSoftwareChannels(int n);
    Result setPluginPath(const char* path);

    // Always allowed.
    // The driver list is checked for changes first, so a device plugged in since is counted.
    Result getNumDrivers(int* count);
    Result getDriverInfo(int id, char* name, int nameLen, void* guid);
    Result getDriver(int* driver) const;
    Result getHardwareChannels(int* hw2d, int* hw3d, int* total) const;
    Result getVersion(uint32_t* version) const;
    Result getMasterChannelGroup(ChannelGroupI** group) const;
    // A group under the master group; with the software mixer it gets a unit of its own
    // that its channels and child groups mix into. 81 before init, 37 for a null out.
    Result createChannelGroup(const char* name, ChannelGroupI** group);
    Result getDSPHead(DSPI** unit) const;
    Result lockDSP();
    Result unlockDSP();

    Result init(int maxChannels, uint32_t flags, void* extraDriverData);
    Result close() { return closeEx(false); }
    Result release();
    Result update();
    // One pull of the network outside the output's own (tests and tools): `frames` (at most a
    // block) of float output-channel frames, through the downmixer when there is one; a failed
    // or short pull gives silence. Applies the queued connection requests, then takes the DSP
    // lock and the mixer lock.
    Result mixFloat(float* out, uint32_t frames);
    // The same pull for a caller that already holds the DSP lock and the mixer lock: from the
    // sound-card unit, through the downmixer when there is one; a failed or short pull gives
    // silence.
    Result mixBlock(float* out, uint32_t frames);

    Result getCPUUsage(float* dsp, float* stream, float* geometry, float* update, float* total) const;
    // What the system holds in the engine's memory: its object and buffers, channels, groups,
    // sounds, units, reverbs, pools, outputs and geometry; null clears the pass's marks.
    Result getMemoryUsed(MemoryTracker* tracker);
    // A fresh count: the bytes under the memory types the masks select, every counter when asked.
    Result getMemoryInfo(uint32_t memoryBits, uint32_t eventBits, uint32_t* total, MemoryTracker* details);
    Result set3DListenerAttributes(int listener, const Vector3* pos, const Vector3* vel, const Vector3* forward, const Vector3* up);
    Result getListener(int n, Listener** out);

    // Channels.
    // Plays a sound. A sound group at its limit fails, starts the new channel muted (to fade in
    // when its turn comes) or steals the group's quietest channel, as its behaviour says. With
    // index -2, *channel names the channel to reuse in place, keeping its handle (null: a free one
    // is taken); any other channel's handle is renewed for the caller.
    Result playSound(int index, SoundI* sound, bool paused, ChannelI** channel);
    // The same for a DSP unit (ERR_NEEDSSOFTWAREENGINE without the software mixer).
    Result playDSP(int index, DSPI* unit, bool paused, ChannelI** channel);
    // The channel for a play: a free one, else the least audible one, stolen (its handle renewed,
    // so the old handle reports stolen); or the one asked for by index (with -2, *channel is the
    // channel the caller named, or null). It moves to the used list with real software voices
    // when enough are free (and a decoder when it needs one), else a virtual voice, and is held
    // until the next update sorts it.
    Result findChannel(int index, SoundI* sound, ChannelI** channel);
    template <class Play>
    Result startOnChannel(int index, ChannelI* given, SoundI* sound, ChannelI** out, Play play);
    Result getFreeVirtualVoice(ChannelReal** voice);
    Result moveChannelToVoices(ChannelI* c, ChannelReal** voices, int count, uint32_t stopOptions);
    // Gives a channel its voices: a stream's real voices go to its one stream channel, which a
    // channel still playing that stream lets go first.
    void assignVoices(ChannelI* c, SoundI* sound, ChannelReal** voices, int count, bool real);
    static int voicesNeeded(const SoundI* sound);
    // RESULT_OK when the sound needs no decoder unit or its kind's pool has a free one;
    // ERR_CHANNEL_ALLOC when none is free or the pool is not built yet; ERR_FORMAT for a
    // compressed format no decoder pool decodes.
    Result decoderFreeFor(const SoundI* sound) const;
    // The decoder pool kind a sound needs: 0 when not kept compressed, -1 for a format no pool
    // decodes.
    static int decoderKind(const SoundI* sound);
    void forgetSyncPoint(const LinkedListNode* point);
    SortedLinkedListNode& audibilityList() { return audibilityHead_; }
    uint64_t mixerClock() const { return samplesMixed_; }
    float virtualVolume() const { return vol0Virtual_; }
    Result set3DSettings(float doppler, float distanceFactor, float rolloff)
    {
        if (doppler < 0 || distanceFactor <= 0 || rolloff < 0)
            return ERR_INVALID_PARAM;
        dopplerScale_ = doppler;
        distanceFactor_ = distanceFactor;
        rolloffScale_ = rolloff;
        return RESULT_OK;
    }
    void get3DSettings(float* doppler, float* distanceFactor, float* rolloff) const
    {
        if (doppler) *doppler = dopplerScale_;
        if (distanceFactor) *distanceFactor = distanceFactor_;
        if (rolloff) *rolloff = rolloffScale_;
    }
    void set3DRolloffCallback(Rolloff3DCallback cb) { rolloffCallback_ = cb; }
    Rolloff3DCallback rolloffCallback3D() const { return rolloffCallback_; }
    void setVirtualVolume(float v) { vol0Virtual_ = v; }
    Result set3DNumListeners(int n);
    Result get3DNumListeners(int* n) const;

    // Sounds.
    // A non-blocking open returns at once with a sound in the loading state and leaves the work
    // to the loader thread.
    Result createSound(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound);
    Result createStream(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound);
    // A software sample of a wave format, its data block allocated for the decoder to fill;
    // ERR_NEEDSSOFTWAREENGINE without the software mixer. Uncleared (see
    // SampleSoftware::allocateData) only for a load that writes the whole block next.
    Result createSample(uint32_t mode, const CodecWaveFormat* format, SampleSoftware** sample, bool cleared = true);
    // Opens a sound; with a shell (a non-blocking open on the loader) fills it in place. With
    // deferSubsounds a file of several subsounds gets empty slots and keeps its file open, and
    // SoundI::loadSubSound makes each subsound when it is wanted.
    Result createSoundInternal(const void* name, uint32_t mode, CreateSoundInfo* info, SoundI** sound,
                               SoundI* shell = nullptr, bool deferSubsounds = false);
    Result createSoundGroup(const char* name, SoundGroupI** group);
    // Stops every channel playing the sound or one of its subsounds, and every recording into it.
    Result stopSound(SoundI* sound);
    // Stops every channel playing the unit and forgets it as any channel's added unit.
    Result stopDSP(DSPI* unit);
    // Recording into a sound from a record driver of the output: ERR_INVALID_PARAM for no sound
    // or a driver beyond the record-driver count, ERR_UNSUPPORTED when the output cannot record.
    Result recordStart(int driver, SoundI* sound, bool loop);
    Result recordStop(int driver);
    Result getRecordNumDrivers(int* count);
    Result getRecordDriverInfo(int id, char* name, int nameLen);
    Result getRecordDriverInfoW(int id, char16_t* name, int nameLen);
    void moveSoundGroupToFront(SoundGroupI* group);
    LinkedListNode& soundList() { return soundList_; }

    // Streams.
    OsCriticalSection* streamRealChanLock() const { return streamRealChanLock_; }
    OsCriticalSection* streamUpdateLock() const { return streamUpdateLock_; }
    OsCriticalSection* streamListLock() const { return streamListLock_; }
    LinkedListNode& streamChannels() { return streamChannels_; }
    LinkedListNode& streamList() { return streamList_; }
    void unlinkStreamChannel(ChannelStream* channel);
    void streamPass();
    // Songs' music channels: each started one is ticked by every update.
    LinkedListNode& musicChannels() { return musicChannels_; }
    uint64_t initThread() const { return initThread_; }

    // Mixing network.
    Result createDSP(const DSPDescription* d, DSPI** unit);
    Result createDSPByType(int type, DSPI** unit);
    Result queueDSPConnectionRequest(DSPRequestKind type, DSPI* unit, DSPI* target, DSPConnectionI* connection = nullptr, int argument = 0);
    Result levelBuffer(int level, float** buffer); // the shared block of one network level
    DSPConnectionPool& dspConnectionPool() { return connectionPool_; }
    OsCriticalSection* connectionLock() const { return requestLock_; }
    OsCriticalSection* mixerLock() const { return mixerLock_; }
    Result flushDSPConnectionRequests(bool takeMixerLock);
    // Whether the request queue is whole: every request of the array on exactly one of the
    // pending and free lists, links that agree both ways, pending requests with a unit and a
    // known kind. Under the connection lock; *reason names the first fault.
    bool checkRequests(const char** reason) const;
    // Takes the unit's own update requests (DSP_REQUEST_UPDATE) off the queue unapplied; for a
    // unit about to be released, whose update would only build buffers the release frees.
    void dropDSPUpdateRequests(DSPI* unit);
    Result callCallback(int kind, void* first, void* second);
    void addVSTUnit(DSPI* unit);

    Result registerBuiltinPlugins();
    Result checkDriverList(bool force);

    // Read-only views for the rest of the engine and for tests.
    int index() const { return index_; }
    void setIndex(int i) { index_ = i; }
    bool initialised() const { return initialised_; }
    uint32_t initFlags() const { return initFlags_; }
    // The angle filter of init flag 0x10: full cutoff up to half the minimum angle, the
    // cutoff setting from half the maximum angle on.
    float headMinAngle() const { return headMinAngle_; }
    float headMaxAngle() const { return headMaxAngle_; }
    float headCutoff() const { return headCutoff_; }
    int numChannels() const { return numChannels_; }
    // Polygon geometry that occludes 3D channels; the manager comes with the first geometry.
    Result createGeometry(int maxPolygons, int maxVertices, GeometryObject** out);
    GeometryMgr* geometryManager() const { return geometry_; }
    void releaseGeometry();
    CpuTimer& geometryTimer() { return geometryTimer_; }
    ChannelI* channel(int i) const { return (i >= 0 && i < numChannels_) ? channels_[i] : nullptr; }
    LinkedListNode& freeChannels() { return channelFreeHead_; }
    LinkedListNode& usedChannels() { return channelUsedHead_; }
    // Whether the channel lists are whole: every channel of the array on exactly one of the free
    // and used lists; the audibility list and each sound group's channel list holding only the
    // array's channels' own nodes (priorityNode, soundGroupNode) in rising key order; links that
    // agree both ways. O(channels); run after each update's sort in the asserting build. *reason
    // names the first fault.
    bool checkChannels(const char** reason) const;
    ChannelGroupI* masterChannelGroup() const { return masterChannelGroup_; }
    SoundGroupI* masterSoundGroup() const { return masterSoundGroup_; }
    Output* output() const { return output_; }
    int outputType() const { return outputType_; }
    OutputSoftware* softwareOutput() const { return softwareOutput_; }
    OutputEmulated* emulatedOutput() const { return emulated_; }
    PluginFactory* pluginFactory() const { return factory_; }
    DSPI* soundCardUnit() const { return soundCardUnit_; }
    DSPI* channelGroupTarget() const { return targetUnit_; }
    // Set while the 3D reverb is active; a system-owned reverb instance whose environment is
    // off runs only while it is set.
    bool reverbFlag() const { return reverb3DActive_; }

    // Reverbs. setReverbProperties gives the instance a unit (connected to the channel-group
    // target) when forced or when the environment is not -1; p->instance is 0-3, else
    // ERR_REVERB_INSTANCE. The ambient reverb is the 3D reverb that the zones around listener 0
    // blend into while its environment is not -1.
    Result setReverbProperties(const ReverbProperties* p, bool force = false);
    Result getReverbProperties(ReverbProperties* p) const;
    Result setReverbAmbientProperties(const ReverbProperties* p, bool force = false);
    Result getReverbAmbientProperties(ReverbProperties* p) const;
    Result update3DReverbs();
    // Gives a reverb's instance its unit, fed by the channel-group target's mix, when wanted and
    // the software mixer runs; the channels' send records for it start from the defaults.
    Result makeReverbUnit(ReverbI& reverb, int instance, bool wanted);
    void addReverbZone(ReverbI* zone); // a 3D reverb joins the zone list once, at its init
    // Counts the changes of zones (placed, switched, given or losing a unit): channels work out
    // their presence in the zones again when it moves.
    void noteReverbZoneChange() { ++reverbZoneChanges_; }
    uint32_t reverbZoneChanges() const { return reverbZoneChanges_; }
    ReverbI& globalReverb() { return reverbGlobal_; }
    ReverbI& ambientReverb() { return reverbAmbient_; }
    enum ReverbRole { REVERB_SYSTEM, REVERB_AMBIENT, REVERB_ZONE };
    // Calls f(reverb, role) for the global reverb, the ambient reverb and every zone.
    template <class F>
    void forEachReverb(F&& f)
    {
        f(reverbGlobal_, REVERB_SYSTEM);
        f(reverbAmbient_, REVERB_AMBIENT);
        for (LinkedListNode* n = reverb3DList_.next; n != &reverb3DList_;) {
            LinkedListNode* next = n->next;
            f(*static_cast<ReverbI*>(n), REVERB_ZONE);
            n = next;
        }
    }
    const DSPConnectionPool& connectionPool() const { return connectionPool_; }
    const HistoryBufferPool& historyPool() const { return historyPool_; }
    HistoryBufferPool& historyPool(); // under the mixer lock
    const Thread& streamThread() const { return streamThread_; }
    bool streamThreadRunning() const { return streamThreadRunning_; }
    // The non-real-time outputs mix one block in each update; their streams are filled there
    // too, before the block, whatever the stream thread has done.
    bool mixesInUpdate() const;
    int outputChannels() const { return outputChannels_; }
    // A device back end that plays another channel count than asked sets it at init; with a
    // downmixer the mix keeps the downmixer's count.
    void setDeviceChannels(int channels)
    {
        if (!downmixer_)
            outputChannels_ = channels;
    }
    // Which mix channel feeds device output k (0-7); 8 means silence.
    int outputChannelMap(int k) const { return k >= 0 && k < 8 ? speakerMap_[k] : 8; }
    void setOutputChannelMap(int k, int channel)
    {
        if (k >= 0 && k < 8)
            speakerMap_[k] = channel;
    }
    // What the outputs receive: the downmixer's channels when one is active, else the mix's.
    int deliveredChannels() const;
    int maxInputChannels() const { return maxInputChannels_; }
    int sampleRate() const { return outputRate_; }
    int softwareFormat() const { return format_; }
    int resampler() const { return resampler_; }
    int softwareChannels() const { return softwareChannels_; }
    uint64_t samplesMixed() const { return samplesMixed_; }
    const Speaker& speaker(int i) const { return speakers_[i]; }
    int numSortedSpeakers() const { return numSorted_; }
    const Speaker* sortedSpeaker(int i) const { return (i >= 0 && i < numSorted_) ? sorted_[i] : nullptr; }
    bool userFileSystem() const { return userFSOn_; }
    int fileBlockAlign() const { return blockAlign_; }
    void* mixBuffer() const { return mixBuffer_; }
    uint32_t lastUpdateElapsed() const { return lastElapsed_; }
    int pluginHandleWav() const { return wavHandle_; }
    bool builtinsRegistered() const { return builtinsRegistered_; }
    OsCriticalSection* dspLock() const { return dspLock_; }
    Listener& listener(int i) { return listeners_[i]; }
    const CpuTimer& updateTimer() const { return updateTimer_; }
    int vstUnitCount() const { return vstUnits_; }
    // Pool of decoder units for compressed samples of a kind (DSPCodecPool::KIND_*), made on
    // first use (init makes those with a count set) with the kind's decoder count, or 32 for
    // ADPCM and 16 for the others; null when it cannot be built.
    DSPCodecPool* codecPool(int kind, int frameSamples);
    DSPCodecPool* existingCodecPool(int kind) const; // null when none was built
    void setADPCMDecoderCount(int count) { decoderCounts_[DSPCodecPool::KIND_ADPCM - 1] = count; }
    void setMPEGDecoderCount(int count) { decoderCounts_[DSPCodecPool::KIND_MPEG - 1] = count; } // 0: 16
    // Before init builds the pools: a pool already built keeps its count.
    void setDecoderCount(int kind, int count);
    // The registered codec description a pool kind's units decode with (the codec
    // registered in the MPEG, WAV or CELT slot; raw PCM's own), null when none.
    const CodecDescription* poolCodecDescription(int kind) const;
    // The registry handle of the codec a pool kind decodes with (registered at start-up), -1
    // when none.
    int codecHandle(int kind) const;
    std::mutex& codecPoolLock() { return codecPoolLock_; }

private:
    Result closeEx(bool keep);
    void releaseChannels();
    void releaseMixer();
    Result initOutput(uint32_t flags, void* extra);
    Result initDownmixer();
    void initBinauralDownmixer();
    Result createSoftwareNetwork();
    Result startSoftwareMixer();
    Result createChannels(int maxChannels);
    Result startStreams(uint32_t flags);
    void sortSpeakers();
    Result sortChannels(uint32_t elapsedMs);
    Result updateSoundGroups(uint32_t elapsedMs);
    static void streamThreadEntry(void* self);
    Result applyRequest(DSPConnectionRequest* r);
    // The lock order: connection lock, then DSP lock, then mixer lock. True unless the caller
    // holds the DSP or mixer lock without already holding the connection lock.
    bool connectionLockInOrder() const;
    Result openFile(const void* name, uint32_t mode, const CreateSoundInfo& info, File** file);
    Result probeCodecs(File* file, uint32_t mode, CreateSoundInfo* info, Codec** codec);
    // The stream's read buffer in bytes from the system's setting in bytes, ms or frames of this
    // sound's format; at most 2 GiB.
    uint32_t streamFileBufferBytes(const CodecWaveFormat& wf) const;
    Result initSample(SampleSoftware* s, uint32_t mode, const CodecWaveFormat* wf, bool cleared = true);
    Result initSplitSample(SampleSoftware* s, uint32_t mode, const CodecWaveFormat* wf);
    int sampleChannelLimit(uint32_t mode, int format) const;
    Result createStreamSound(Codec* codec, const CodecWaveFormat& wf, uint32_t mode, const CreateSoundInfo& info,
                             Stream* shell, Stream** out);
    Result createStreamSubsounds(Stream* stream, Codec* codec, const CreateSoundInfo& info);
    Result initialSeek(Stream* stream, const CreateSoundInfo& info);
    Result loadSample(SampleSoftware* sample, Codec* codec, uint32_t mode, const CreateSoundInfo& info, bool shell);
    Result createSubsoundSamples(Codec* codec, const CodecWaveFormat& first, uint32_t mode, const CreateSoundInfo& info,
                                 SampleSoftware* shell, SoundI** out, bool deferSubsounds = false);
    Result loadSubsound(SampleSoftware* sub, Codec* codec, int index, uint32_t mode);
    friend class SoundI; // loadSubSound makes a deferred subsound through loadSubsound
    void nameSound(SoundI* sound, Codec* codec, const void* name, uint32_t mode);
    Result createSoundNonBlocking(const void* nameOrData, uint32_t mode, CreateSoundInfo* info, SoundI** sound);
    Result makeStreamLocks();
    void freeStreamLocks();

    int index_ = 0;
    bool initialised_ = false;
    bool builtinsRegistered_ = false;
    uint64_t initThread_ = 0;
    uint32_t initFlags_ = 0;

    int numChannels_ = 0;
    ChannelI** channels_ = nullptr;
    LinkedListNode channelUsedHead_;
    LinkedListNode channelFreeHead_;
    SortedLinkedListNode audibilityHead_;

    Output* output_ = nullptr;
    int outputType_ = 0;
    int format_ = 2;
    int outputRate_ = 48000;
    uint32_t outputHandle_ = 0;
    int maxInputChannels_ = 6;
    int outputChannels_ = 2;
    int driver_ = 0;
    OutputEmulated* emulated_ = nullptr;
    uint32_t dspBlockLength_ = 1024;
    uint32_t dspBufferLength_ = 4096;
    void* mixBuffer_ = nullptr;
    void* mixBufferMemory_ = nullptr;
    void* tempBuffers_[128] = {};

    DSPConnectionPool connectionPool_;
    // Taken in this order only (connectionLockInOrder checks it): the request (connection) lock
    // guards the request lists and the connection pool; the DSP lock the network's shape while
    // a pull walks it; the mixer lock the units' state and the voices the mixer reads.
    OsCriticalSection* mixerLock_ = nullptr;
    OsCriticalSection* dspLock_ = nullptr;
    OsCriticalSection* requestLock_ = nullptr;
    DSPI* soundCardUnit_ = nullptr;
    DSPI* targetUnit_ = nullptr;
    CpuTimer mixerTimer_;
    DSPConnectionRequest requests_[kRequests];
    LinkedListNode requestPending_;
    LinkedListNode requestFree_;
    bool flushing_ = false;

    OutputSoftware* softwareOutput_ = nullptr;
    std::atomic<uint64_t> samplesMixed_{0};
    uint32_t mixTick_ = 0;
    bool closing_ = false;

    Listener listeners_[4];
    int numListeners_ = 1;
    float distanceFactor_ = 1.0f, rolloffScale_ = 1.0f, dopplerScale_ = 1.0f;
    Rolloff3DCallback rolloffCallback_ = nullptr;

    PluginFactory* factory_ = nullptr;
    char pluginPath_[256] = {};
    int sbkHandle_ = -1, wavHandle_ = -1, mpegHandle_ = -1, celtHandle_ = -1;

    int decoderCounts_[5] = {}; // by pool kind - 1: MPEG, ADPCM, a third kind, CELT, PCM
    int reverb3DCount_ = 0;
    float headMinAngle_ = 180.0f, headMaxAngle_ = 360.0f, headCutoff_ = 4000.0f;
    float vol0Virtual_ = 0.0f;
    int eventQueueSize_ = 32;
    int decodeBufferMs_ = 400;
    uint16_t profilePort_ = 0;
    int geometryFade_ = 0;
    int historyBuffers_ = 0;

    CpuTimer updateTimer_;
    uint32_t lastUpdateMs_ = 0;
    uint64_t lastMixedMs_ = 0; // the time mixed at the last update, for outputs that mix in it
    bool updatedOnce_ = false;
    uint32_t lastElapsed_ = 0;

    int softwareChannels_ = 32;
    int minHw2D_ = 0, maxHw2D_ = 1000, minHw3D_ = 0, maxHw3D_ = 1000;

    uint32_t lastDriverCheckMs_ = 0;
    bool driverListChanged_ = false;
    bool outputCreatedSample_ = false;

    ChannelGroupI* masterChannelGroup_ = nullptr;
    SoundGroupI* masterSoundGroup_ = nullptr;
    LinkedListNode soundGroups_;
    LinkedListNode soundList_;
    int resampler_ = 1;

    RefCountedBuffer scratch_;

    bool userFSOn_ = false;
    int blockAlign_ = 2048;
    FileOpenCallback fsOpen_ = nullptr;
    FileCloseCallback fsClose_ = nullptr;
    FileReadCallback fsRead_ = nullptr;
    FileSeekCallback fsSeek_ = nullptr;
    FileAsyncReadCallback fsAsyncRead_ = nullptr;
    FileAsyncCancelCallback fsAsyncCancel_ = nullptr;

    SystemCallback callback_ = nullptr;

    SpeakerLevelsPool speakerLevelsPool_;
    HistoryBufferPool historyPool_;

    uint32_t streamBufferSize_ = 16384;
    uint32_t streamBufferUnit_ = TIMEUNIT_RAWBYTES;
    LinkedListNode streamList_;
    LinkedListNode streamChannels_;
    LinkedListNode musicChannels_; // nodes whose data is a ChannelReal
    LinkedListNode* streamCursor_ = &streamChannels_;
    Thread streamThread_;
    bool streamThreadRunning_ = false;
    // Stream locks, taken update, real-channel, list: the update lock keeps a stream channel alive
    // while a pass services it; the real-channel lock guards the voices' status and loop fields
    // the refill reads; the list lock guards streamChannels_ and streamCursor_.
    OsCriticalSection* streamRealChanLock_ = nullptr;
    OsCriticalSection* streamUpdateLock_ = nullptr;
    OsCriticalSection* streamListLock_ = nullptr;
    std::mutex streamPassMutex_; // one stream pass at a time: the thread's and update's share the cursor
    CpuTimer streamTimer_;

    int speakerMode_ = 2;
    Speaker speakers_[8];
    Speaker* sorted_[8] = {};
    int numSorted_ = 0;

    ReverbI reverbGlobal_;
    float reverbMixLevel_ = 0.0f;
    ReverbI reverbAmbient_;
    LinkedListNode reverb3DList_;
    uint32_t reverbZoneChanges_ = 0;
    bool reverb3DActive_ = false;
    ReverbProperties ambientProperties_;

    Downmix* downmixer_ = nullptr;
    char binauralPath_[256] = {};
    uint64_t binauralKey_[3] = {}; // exponent, modulus, chain; never built in
    int speakerMap_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    GeometryMgr* geometry_ = nullptr; // owned
    CpuTimer geometryTimer_;
    DSPCodecPool* codecPools_[5] = {};
    std::mutex codecPoolLock_; // guards a decoder pool while it is built, so two threads build it once
    int vstUnits_ = 0;
};

} // namespace SONO

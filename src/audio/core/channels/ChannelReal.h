#pragma once
#include <atomic>
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

struct ReverbChannelRecord;

class ChannelGroupI;
class ChannelI;
class ChannelPool;
class DSPI;
class Output;
class SoundI;
class SystemI;

// One voice of an output: what a channel borrows to render (or pretend to render) its
// sound. The base keeps the play state and gives every operation a default body.
class ChannelReal {
public:
    enum : uint32_t {
        STATUS_STARTED = 0x10,
        STATUS_PAUSED = 0x20,
        STATUS_PLAYING = 0x40,
        STATUS_STOPPED = 0x80,
        STATUS_ALLOCATED = 0x10 << 8, // pool: allocated (kept apart from the play bits)
        STATUS_IN_USE = 0x2000,
    };

    virtual ~ChannelReal() = default;
    virtual Result init(int poolIndex, SystemI* system, void* output);
    virtual Result close() { return stop(); }
    virtual Result alloc();
    // Takes the voice for a DSP unit played on the channel (its parent has set dsp): as alloc.
    virtual Result allocForDSP(DSPI* unit);
    virtual Result start() { return RESULT_OK; }
    virtual Result update(uint32_t elapsedMs) { (void)elapsedMs; return RESULT_OK; }
    virtual Result updateStream() { return RESULT_OK; }
    // Reconnects the voice's head from the old group's target to the new one's.
    virtual Result moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force)
    {
        (void)from, (void)to, (void)force;
        return RESULT_OK;
    }
    virtual bool isStream() const { return false; }
    // The speaker levels of a 3D channel from its direction; voices that pan no 3D do nothing.
    virtual Result update3DLevels() { return RESULT_OK; }
    virtual Result stop();
    virtual Result setPaused(bool paused);
    virtual Result getPaused(bool* paused) const;
    virtual Result setVolume(float v) { sentVolume = v; return RESULT_OK; }
    virtual Result setFrequency(float f) { sentFrequency = f; return RESULT_OK; }
    virtual Result setPan(float lr, float fb) { sentPanLR = lr; sentPanFB = fb; return RESULT_OK; }
    virtual Result setDelay(int type, uint64_t clock) { (void)type; (void)clock; return RESULT_OK; }
    virtual Result setSpeakerLevels(int speaker, const float* levels, int count);
    // Eight levels (FL, FR, C, LFE, BL, BR, SL, SR) as a volume and a two-axis pan: a voice
    // playing one channel of a multichannel sound stands for that channel's speaker.
    virtual Result setSpeakerMix(const float levels[8]);
    // The parent's speaker-level column of this voice as a volume and a two-axis pan, for voices
    // that have only those: the volume times the column's power (without centre and LFE, at most
    // 1), the pan towards the speakers that carry it.
    virtual Result updateSpeakerLevels(float volume);
    // The parent's volume again, after something the voice's gain depends on changed.
    virtual Result reapplyVolume() { return RESULT_OK; }
    // The parent's 3D position and distances changed; voices that keep no copy do nothing.
    virtual Result set3DAttributes() { return RESULT_OK; }
    virtual Result set3DMinMaxDistance() { return RESULT_OK; }
    // What the voice put out last: count magnitudes of one source channel, or its last count
    // frames. Voices that send nothing through a unit of their own answer 51.
    virtual Result getSpectrum(float* values, int count, int channel, int window)
    {
        (void)values, (void)count, (void)channel, (void)window;
        return ERR_NEEDSSOFTWAREENGINE;
    }
    virtual Result getWaveData(float* values, int count, int channel)
    {
        (void)values, (void)count, (void)channel;
        return ERR_NEEDSSOFTWAREENGINE;
    }
    virtual Result setPosition(uint32_t position, uint32_t unit);
    // A seek the loader carries out (a stream's, when fromLoader): a plain setPosition elsewhere.
    virtual Result setPositionEx(uint32_t position, uint32_t unit, bool fromLoader)
    {
        (void)fromLoader;
        return setPosition(position, unit);
    }
    virtual Result getPosition(uint32_t* position, uint32_t unit) const;
    // A PCM position of a sentence in a sentence unit: 0x10000, 0x20000 and 0x40000 inside the
    // entry; 0x80000 the entry; 0x100000 the entry, or its subsound when subsoundIndex.
    static Result sentencePosition(const SoundI* sound, uint32_t pcm, uint32_t unit, bool subsoundIndex, uint32_t* out);
    virtual Result setLoopPoints(uint32_t start, uint32_t length);
    virtual Result setLoopCount(int count) { loopCount = count; return RESULT_OK; }
    virtual Result getLoopCount(int* count) const;
    virtual Result setMode(uint32_t mode);
    virtual Result set3DOcclusion(float direct, float reverb);
    // The channel's send properties into the reverbs; a voice without sends keeps them in the
    // system's reverb for the next.
    virtual Result setReverbProperties(const ReverbChannelRecord* record);
    virtual Result getReverbProperties(ReverbChannelRecord* record) const;
    virtual Result isPlaying(bool* playing) const;
    // The unit the voice's sound enters the mixing network through.
    virtual Result getDSPHead(DSPI** unit) const
    {
        *unit = nullptr;
        return ERR_NEEDSSOFTWAREENGINE;
    }
    virtual Result isVirtual(bool* v) const;
    // A stream's voice reads its double buffer no further than the frames the stream thread has
    // refilled (counted from the play's start or last seek; null: no limit). Voices that read no
    // buffer of their own ignore it.
    virtual void setFillHorizon(const std::atomic<uint64_t>* frames) { (void)frames; }
    // The status word as a channel reads it: a stream's voice under the system's real-channel
    // lock, under which the stream thread and the loader write it.
    uint32_t readStatus() const;

    SystemI* system = nullptr;
    ChannelPool* pool = nullptr;
    int subchannel = 0;
    ChannelI* parent = nullptr;
    void* output = nullptr;
    SoundI* sound = nullptr;
    DSPI* dsp = nullptr;
    uint32_t mode = 0;
    uint32_t status = 0;
    int poolIndex = 0;
    uint32_t position = 0;
    int direction = 0;
    int loopCount = -1;
    uint32_t loopStart = 0;
    uint32_t loopLength = 0;
    uint32_t length = 0;
    float maxFrequency = 1000000.0f;
    float minFrequency = 100.0f;
    int sentenceIndex = 0;

    // What the channel last sent; a voice without a mixer only keeps it.
    float sentVolume = 1.0f;
    float sentFrequency = 0.0f;
    float sentPanLR = 0.0f, sentPanFB = 0.0f;
    int lastSpeaker = -1;
};

// A voice that advances its position with time, loops and finishes as a real one would.
class ChannelEmulated : public ChannelReal {
public:
    Result init(int poolIndex, SystemI* system, void* output) override;
    Result update(uint32_t elapsedMs) override;
    Result isVirtual(bool* v) const override;
    // A virtual voice is placed nowhere: it keeps the channel's volume alone.
    Result setSpeakerMix(const float levels[8]) override { return levels ? RESULT_OK : ERR_INVALID_PARAM; }
};

} // namespace SONO

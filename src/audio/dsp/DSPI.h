#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/system/Plugin.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class DSPConnectionI;
class MemoryTracker;
class SystemI;

struct DSPState {
    DSPI* instance = nullptr;
    void* pluginData = nullptr;
    uint32_t speakerMask = 0xFFFF;
};

// A unit of the mixing network. Connection changes are queued with the system as
// requests and applied in order when the system flushes them.
class DSPI {
public:
    enum : uint32_t {
        FLAG_ACTIVE = 0x2,
        FLAG_BYPASS = 0x4,
        FLAG_FINISHED = 0x8,
        FLAG_IDLE = 0x10,
        FLAG_INSERTED = 0x20,
        FLAG_DISCONNECT_PENDING = 0x100,
    };
    static constexpr int kMaxLevel = 128;

    explicit DSPI(int kind) : kind(kind) {}
    virtual ~DSPI() = default;
    DSPI(const DSPI&) = delete;
    DSPI& operator=(const DSPI&) = delete;

    // Destructor and free, no request queued, the network untouched: the caller has cut the unit
    // out first (release does).
    static void destroy(DSPI* unit);

    Result alloc(const DSPDescription* d);
    // Main thread. Drops the unit's queued requests and applies the rest, cuts it out of the
    // network at once under both locks (an inserted unit's neighbours are joined again), runs
    // the effect's own release and frees the unit.
    Result release();
    virtual Result reset();
    // With recurse, every input connected now first (nothing is queued; the connection lists
    // read under the connection lock), then the description's set-position callback; 0 without
    // one. Units that seek a source override it and call it first.
    virtual Result setPosition(uint32_t position, bool recurse);
    Result getSystemObject(SystemI** out) const; // 37 for a null out
    // The check of a unit handle (the unit itself): 37 for a null out, 36 for a null unit.
    static Result validate(const DSPI* unit, DSPI** out);
    Result setUserData(void* data);
    Result getUserData(void** data) const; // 37 for a null out
    // The unit's memory (object, own block, what the effect holds; DSP units' type), once per
    // tracker pass; null clears the pass's mark.
    Result getMemoryUsed(MemoryTracker* tracker);

    // Queued (applied at the system's next flush); the connection is returned at once. With
    // checkLoop the flush refuses a link that would close a cycle.
    Result addInput(DSPI* target, DSPConnectionI** connection, bool checkLoop = true);
    Result addInputQueued(DSPI* target, bool checkLoop, const DSPConnectionI* templ, DSPConnectionI** connection);
    Result disconnectFrom(DSPI* target, DSPConnectionI* connection = nullptr);
    Result disconnectAll(bool inputs, bool outputs);
    Result insertInputBetweenQueued(DSPI* unit, int index, bool chain, DSPConnectionI** connection);
    Result requestUpdate();

    // Applied by the flush (or directly under the system's locks).
    Result addInputInternal(DSPI* target, bool checkLoop, DSPConnectionI* connection, DSPConnectionI** out);
    Result disconnectFromInternal(DSPI* target, DSPConnectionI* connection = nullptr);
    Result disconnectAllInternal(bool inputs, bool outputs);
    Result insertInputBetween(DSPI* unit, int index, bool chain, DSPConnectionI* connection);
    Result removeInternal();
    Result updateTreeLevel(int level);

    Result getNumInputs(int* count, bool lock = true);
    Result getNumOutputs(int* count, bool lock = true);
    Result getInput(int index, DSPI** unit, DSPConnectionI** connection, bool lock = true);
    Result getOutput(int index, DSPI** unit, DSPConnectionI** connection, bool lock = true);
    int numInputs() const { return inputCount; }
    int numOutputs() const { return outputCount; }
    DSPI* input(int i) const;
    DSPI* output(int i) const;
    bool hasInput(const DSPI* u) const;
    // Whether both connection lists are whole: links that agree both ways, each node's data its
    // own connection, every input connection leading here and every output one from here, and
    // the counts matching the lists. *reason names the first fault. Walks; for tests and asserts.
    bool checkLinks(const char** reason = nullptr) const;

    Result setParameter(int index, float value);
    Result getParameter(int index, float* value, char* text, int textLength);
    Result getNumParameters(int* count) const;
    // A parameter row: name and label whole (16 characters each), the description cut to fit
    // descriptionLength characters with its terminator (empty when the row has none), the range. Any out may be
    // null; 37 for an index outside the rows.
    Result getParameterInfo(int index, char* name, char* label, char* description, int descriptionLength, float* min,
                            float* max) const;
    // The description's configuration callback; ERR_UNSUPPORTED when the unit has no dialog.
    Result showConfigDialog(void* window, bool show);
    // The name (32 characters), version, channels and dialog size; any out may be null.
    Result getInfo(char* name, uint32_t* version, int* channels, int* configWidth, int* configHeight) const;
    // A rate the unit's owner keeps with it (Hz); the unit does not read it.
    Result setTargetFrequency(int frequency);
    Result getTargetFrequency(int* frequency) const; // 37 for a null out
    Result setDefaults(float frequency, float volume, float pan, int priority);
    Result getDefaults(float* frequency, float* volume, float* pan, int* priority) const;

    // Mixing thread. One pull of the unit for mix tick `tick`: on return the unit's block (or
    // none) and its channel count; the length never grows.
    virtual Result readInternal(float** block, int* channels, uint32_t* length, int speakerMode, int outputChannels,
                                uint32_t tick);
    // Keeps the last kHistoryFrames frames of the unit's output, for spectrum and wave queries,
    // in a ring from the system's history pool.
    Result startBuffering(int channels);
    void freeHistory();
    void writeHistory(const float* block, int channels, uint32_t length);
    float* history = nullptr;
    uint32_t historyPosition = 0;
    int historyChannels = 0;
    static constexpr uint32_t kHistoryFrames = 16384;

    // Peak codes of a block of `length` interleaved frames, for its first 16 channels: 5 bits a
    // channel, 0 silence (below -94 dB), 31 above full scale, else the level in steps of 2 dB
    // down from 0 (1 to 30); packed big-endian into 10 bytes, channel 0 at the last byte's low bit.
    static void peakMeter(const float* block, int channels, uint32_t length, uint8_t codes[10]);

    // Times and meters one read of a unit while its system profiles (INIT_PROFILER); the scope
    // ends with the read. A read's own time is its whole time less the reads it made of other
    // units (reads nest on the mixing thread). FILTER: a unit's read; the sound-card unit only
    // gathers time, as its block ends with the mix. INCLUSIVE: the multi-input resampler,
    // whose time includes its inputs' reads. SOUNDCARD: the end of the mix, metering the block
    // delivered to the output. Each but the sound card's own read ends the unit's block: the
    // gathered time becomes the last block's, and the out block is metered.
    class ProfiledRead {
    public:
        enum Mode { FILTER, INCLUSIVE, SOUNDCARD };
        ProfiledRead(DSPI& unit, Mode mode, float* const* block, const int* channels, const uint32_t* length);
        ~ProfiledRead();
        ProfiledRead(const ProfiledRead&) = delete;
        ProfiledRead& operator=(const ProfiledRead&) = delete;

    private:
        DSPI& unit_;
        Mode mode_;
        float* const* block_;
        const int* channels_;
        const uint32_t* length_;
        bool on_ = false;
        uint64_t start_ = 0, innerBefore_ = 0;
    };

    void setFlag(uint32_t bit, bool on) { on ? flags.fetch_or(bit) : flags.fetch_and(~bit); }
    bool hasFlag(uint32_t bit) const { return flags.load() & bit; }

    SystemI* system = nullptr;
    DSPDescription description;
    DSPState state;
    int kind;
    std::atomic<uint32_t> flags{0};
    std::atomic<uint64_t> lastTick{0};
    uint32_t speakerMask = 0xFFFF;
    // Profiling state, kept only while the system profiles: written by the mixing thread's
    // reads and read by the network profiler, both under the system's DSP lock.
    int meterChannels = 0;          // channels of the last metered block (0: none)
    uint8_t peakCodes[10] = {};     // its peak meter
    uint16_t blockMicros = 0;       // processor time of the last block, in microseconds
    uint64_t runningNanos = 0;      // of the block in progress
    float defaultFrequency = 44100.0f;
    float defaultVolume = 1.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    int targetFrequency = 0;
    void* foreignPlugin = nullptr;
    int resetCount = 0;
    int level = -1;
    void* ownBuffer = nullptr; // when read by several outputs
    uint32_t ownBufferSize = 0;
    float* outputBuffer = nullptr;
    int cachedChannels = 0;

private:
    bool memoryCounted_ = false;
    bool upstreamOf(const DSPI* target, int depth) const;
    DSPConnectionI* inputConnection(int i) const;
    DSPConnectionI* outputConnection(int i) const;
    void pointAtLevelBuffer();
    float* ownOutput();
    Result runEffect(float* buffer, float** current, int* count, uint32_t len, int outputChannels, Result* effectResult);
    void unlinkConnection(DSPConnectionI* c);

    LinkedListNode inputHead;  // connections' input-side nodes
    LinkedListNode outputHead; // connections' output-side nodes
    int inputCount = 0;
    int outputCount = 0;
};

} // namespace SONO

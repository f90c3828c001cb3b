#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/base/LinkedListNode.h"
#include "audio/core/base/SleepLock.h"
#include "audio/api/SonoResult.h"

namespace SONO {

class DSPI;
class MemoryTracker;
class SystemI;

// SSE kernels are used when the processor has SSE; tests can force the plain paths.
bool cpuHasSSE();
void setSimdEnabled(bool on);
bool simdEnabled();

// Joins an input unit to an output unit and carries the gains from each input channel to
// each output channel, with a 64-frame linear ramp that smooths every change.
class DSPConnectionI {
public:
    static constexpr int kMaxChannels = 16;
    static constexpr int kRampFrames = 64;

    Result reset();
    Result setUnity();
    Result setMix(float volume);
    Result setLevels(int outputChannel, const float* values, int count);
    Result setLevelsMatrix(const float* values, int inputs);
    Result setPan(float pan, int outputs, int inputs, int speakerMode);
    Result copyLevels(const DSPConnectionI& other);
    Result checkUnity(int inputs, int outputs) const;
    Result checkFirstColumnOnly(int rows, int columns) const;
    Result mix(float* out, const float* in, int outputs, int inputs, uint32_t length);

    LinkedListNode inputNode;  // in its output unit's input list
    LinkedListNode outputNode; // in its input unit's output list
    LinkedListNode poolNode;
    int16_t rows = 0;
    int16_t width = 0;
    float* target[kMaxChannels] = {};
    float* current[kMaxChannels] = {};
    float* step[kMaxChannels] = {};
    DSPI* inputUnit = nullptr;
    DSPI* outputUnit = nullptr;
    int16_t rampLeft = 0;
    int16_t levelsSet = 0;
    int16_t defaultInputs = 0; // input count the mixer's default levels were made for; 0 once a caller sets levels
    float volume = 1.0f;

    // Setters run on caller threads while the mixer reads the matrices: both sides hold this
    // short lock, the mixer for one connection's mix. It sleeps rather than spins once the
    // holder seems away, as the mixer's thread may outrank a pre-empted frame thread that holds it.
    class Guard {
    public:
        explicit Guard(const DSPConnectionI& c) : scope_(c.lock_) {}

    private:
        SleepLockScope scope_;
    };

    // Times a thread slept waiting for this connection; for tests.
    uint32_t lockSleeps() const { return lock_.sleeps(); }

private:
    mutable SleepLock lock_;
    void computeRamp();
    void mixRamped(float* out, const float* in, int outputs, int inputs, uint32_t frames);
};

// The system's connections, grown in blocks of at least 128.
class DSPConnectionPool {
public:
    static constexpr int kMaxBlocks = 128;

    Result init(SystemI* system, int count, int maxOutputs, int maxInputs);
    Result alloc(DSPConnectionI** out);
    Result free(DSPConnectionI* c);
    Result close();
    // Every block's connection records and level rows (connections' memory type).
    Result getMemoryUsedImpl(MemoryTracker* tracker) const;
    int blocksInUse() const;
    int freeConnections() const { return free_.count(); }
    // Whether the free and used lists are whole and together hold every connection of the
    // blocks once, each by its own pool node. *reason names the first fault. Walks every
    // connection; for tests and asserts.
    bool checkLists(const char** reason = nullptr) const;

    SystemI* system = nullptr;
    int connections = 0; // asked for at init
    int maxOutputs = 0;
    int maxInputs = 0;
    int perBlock = 0;

private:
    Result addBlock(int slot);

    struct Block {
        DSPConnectionI* connections = nullptr;
        float* levels = nullptr;
    };
    Block blocks_[kMaxBlocks];
    LinkedListNode used_;
    LinkedListNode free_;
};

} // namespace SONO

#pragma once
#include <atomic>
#include <cstdint>
#include "audio/core/Plugin.h"
#include "audio/core/SonoResult.h"

namespace SONO {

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
    static constexpr int kMaxLinks = 64;

    explicit DSPI(int kind) : kind(kind) {}
    virtual ~DSPI() = default;
    DSPI(const DSPI&) = delete;
    DSPI& operator=(const DSPI&) = delete;

    static void destroy(DSPI* unit); // destructor and free, no request queued

    Result alloc(const DSPDescription* d);
    Result release(); // disconnects everything at once and frees the unit
    virtual Result reset();

    // Queued (applied at the system's next flush).
    Result addInput(DSPI* target, bool checkLoop = false);
    Result disconnectFrom(DSPI* target);
    Result disconnectAll(bool inputs, bool outputs);
    Result insertAfter(DSPI* target, bool chain);
    Result requestUpdate();

    // Applied by the flush.
    Result addInputInternal(DSPI* target, bool checkLoop);
    Result disconnectFromInternal(DSPI* target);
    Result disconnectAllInternal(bool inputs, bool outputs);
    Result insertInternal(DSPI* target, bool chain);

    int numInputs() const { return inputCount; }
    int numOutputs() const { return outputCount; }
    DSPI* input(int i) const { return (i >= 0 && i < inputCount) ? inputs[i] : nullptr; }
    DSPI* output(int i) const { return (i >= 0 && i < outputCount) ? outputs[i] : nullptr; }
    bool hasInput(const DSPI* u) const;

    void setFlag(uint32_t bit, bool on) { on ? flags.fetch_or(bit) : flags.fetch_and(~bit); }
    bool hasFlag(uint32_t bit) const { return flags.load() & bit; }

    SystemI* system = nullptr;
    DSPDescription description;
    DSPState state;
    int kind;
    std::atomic<uint32_t> flags{0};
    float defaultFrequency = 44100.0f;
    float defaultVolume = 1.0f;
    void* foreignPlugin = nullptr;
    int resetCount = 0;

private:
    bool reaches(const DSPI* target) const;
    void unlinkInput(DSPI* target);

    DSPI* inputs[kMaxLinks] = {};
    DSPI* outputs[kMaxLinks] = {};
    int inputCount = 0;
    int outputCount = 0;
};

} // namespace SONO

#pragma once
#include <cstdint>
#include "audio/dsp/DSPI.h"
#include "audio/core/sounds/SoundFormat.h"

namespace SONO {

// What the owning channel schedules for a resampler: clocks in frames of the DSP clock.
struct DSPPlayState {
    uint64_t startClock = 0, stopClock = 0, pauseClock = 0;
    uint32_t loopMode = 0;
    int loopStart = 0;
    int loopLength = 0;
    uint32_t finishTick = 0xFFFFFFFFu;
    // For decoders: values the channel sets and the mixer takes once, by their change numbers.
    int loopCountValue = -2; // -2 once taken
    uint32_t loopCountChange = 0;
    int seekPosition = -1;
    uint32_t seekNumber = 0;
};

// Linear interpolation of 16-bit mono or stereo frames from a 32.32 position, which it
// advances by step per frame; the SIMD form gives the plain loop's results bit for bit.
void interpolateLinear16(const int16_t* src, int channels, float* out, uint32_t frames, uint64_t* position, uint64_t step,
                         bool simd);

// Plays a source at its own rate: the read callback fills a two-block ring, read with a
// 32.32 position through one of four interpolation kernels.
class DSPResampler : public DSPI {
public:
    static constexpr int kPad = 4;

    static Result create(SystemI* system, const DSPDescription& d, DSPResampler** out);

    DSPResampler() : DSPI(0) {}
    ~DSPResampler() override;

    Result allocResampler(const DSPDescription* d);
    void setFrequency(float frequency);
    Result setPosition(uint32_t frame, bool recurse = false) override;
    void setFinished(bool finished, bool now = false);
    bool getFinished() const;
    virtual Result connectSource(DSPI*) { return ERR_DSP_CONNECTION; }
    Result readInternal(float** block, int* channels, uint32_t* length, int speakerMode, int outputChannels,
                        uint32_t tick) override;

    uint64_t sourcePosition = 0; // 32.32
    uint64_t step = 0;           // 32.32 source frames per output frame
    float frequency = 0.0f;
    int outputRate = 48000;
    bool reverse = false;
    int64_t length = -1;
    int loopCount = -1;
    DSPPlayState play;
    DSPI* tickSource = nullptr;
    int resamplerOverride = -1; // tests: force a kernel

    // Ring (exposed for tests).
    uint64_t ringPosition = 0;
    int blockLength = 0;
    int ringLength = 0;
    int cursor = 0;
    int endPosition = -1;
    // Set by a read callback that ends its source: the frames of the block that still hold
    // sound (-1: the whole block), so the play finishes where the sound does.
    int sourceFramesInBlock = -1;
    int blocksToFill = 2;
    int frameBytes = 0;
    int channels = 0;
    int format = FORMAT_PCMFLOAT;
    uint8_t* ring = nullptr; // data start; pad frames before it and 2 x pad after

protected:
    // Fetches one source block into dest; true when the source has ended.
    virtual bool fetchBlock(uint8_t* dest, uint32_t tick);
    bool finishedSilently_ = false; // at the finish tick: no flag change

private:
    float sample(int frame, int channel) const;
    void interpolate(float* out, uint32_t frames, int kernel);
    void fillBlocks(uint32_t tick);
    float* ownBlock(int outputChannels);
    void applyClocks(uint32_t tick, uint32_t* frames, uint32_t* offset);
    uint32_t resampleFrames(float* buffer, uint32_t frames, uint32_t offset, int kernel, uint32_t tick);
    void advanceSourcePosition(uint32_t taken);
    uint8_t* ringMemory_ = nullptr;
};

// A resampler whose source is the mix of its own inputs: a DSP unit played on a channel
// at its own rate.
class DSPResamplerMultiInput : public DSPResampler {
public:
    static Result create(SystemI* system, DSPResamplerMultiInput** out);
    ~DSPResamplerMultiInput() override;
    Result connectSource(DSPI* unit) override;

protected:
    bool fetchBlock(uint8_t* dest, uint32_t tick) override;

private:
    void stampTick(DSPI* unit, uint32_t tick);
    void* fillMemory_ = nullptr;
    Result lastError_ = RESULT_OK;
};

} // namespace SONO

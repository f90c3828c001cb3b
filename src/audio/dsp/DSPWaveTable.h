#pragma once
#include <atomic>
#include <cstdint>
#include "audio/dsp/DSPI.h"

namespace SONO {

class ChannelReal;
class SampleSoftware;

// The source of a software voice: reads its sample's PCM in place with the resampling
// kernels, following the voice's loop mode, loop points and loop count. Lives inside the
// voice for the voice's whole life; the voice binds a sound to it for each play.
//
// Reads are cut into chunks that end exactly at the next loop, end or sentence-entry
// boundary, so a kernel never tests a boundary per frame and never reads past the data and
// four guard frames on each side of the one sample it reads. A sound with a sentence plays
// its entries' subsounds one after another; the position runs over the whole sentence.
class DSPWaveTable : public DSPI {
public:
    static constexpr uint64_t kOne = uint64_t(1) << 32;

    DSPWaveTable() : DSPI(7) {}
    ~DSPWaveTable() override;

    Result allocWaveTable(SystemI* system, int channels);
    // Cuts every connection at once (no request queued) and marks the unit finished, so its
    // voice is free; the unit stays alive.
    void detach();
    // Binds a voice and its sample for a new play: everything of the last play starts over
    // (position 0, forward, first sentence entry, clocks cleared, no stream fill horizon).
    void bind(ChannelReal* voice, SampleSoftware* sample);
    void setFrequency(float frequency);
    // Taken at the next read, clamped to the sample's length; no inputs to seek. 37 without a
    // sample.
    Result setPosition(uint32_t frame, bool recurse = false) override;
    uint32_t currentFrame() const;      // the pending position while one is set
    void setFinished(bool finished, bool now = false);
    bool getFinished() const;
    Result readInternal(float** block, int* channels, uint32_t* length, int speakerMode, int outputChannels,
                        uint32_t tick) override;

    uint64_t position = 0; // 32.32
    int64_t pendingPosition = -1;
    uint64_t step = 0; // 32.32
    float frequency = 0.0f;
    int outputRate = 48000;
    int direction = 0; // 0 forward, 1 backward
    ChannelReal* voice = nullptr; // loop mode, points and count are the voice's
    SampleSoftware* sample = nullptr;
    uint64_t startClock = 0, stopClock = 0, pauseClock = 0; // DSP clock frames; 0 = none
    uint32_t finishTick = 0xFFFFFFFFu;
    DSPI* tickSource = nullptr;
    int resamplerOverride = -1; // tests and benchmarks: force a kernel
    int entry = 0;              // sentence entry being read; the channel sets it with a position
    // A stream's double buffer: how many of its frames hold fresh data, counted from the play's
    // start or last seek (set by the stream channel, which owns it; null for every other sound,
    // and bind clears it). The voice reads up to the last of them but one: what it cannot read yet
    // is silence, and it goes on from there once the stream thread has refilled, instead of
    // playing old blocks.
    const std::atomic<uint64_t>* fillHorizon = nullptr;
    uint64_t played = 0; // frames read (32.32) since the play's start or last seek

private:
    // The sentence entry being read: its subsound's data and its place in the sentence.
    struct Entry {
        SampleSoftware* data = nullptr;
        int index = 0;
        int64_t offset = 0, length = 0; // 32.32
    };
    float* block(int outputChannels);
    bool sentenceEntry(Entry* entry);
    bool sentenceStep(const Entry& entry, uint32_t tick);
    uint32_t readChunks(float* out, uint32_t frames, int channels, int kernel, uint32_t tick);
    void applyClocks(uint32_t tick, uint32_t* frames, uint32_t* offset);
    void finish(uint32_t tick);
    bool atBoundary(uint32_t tick);
};

} // namespace SONO

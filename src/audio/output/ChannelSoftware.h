#pragma once
#include <cstdint>
#include "audio/core/channels/ChannelRealManual3D.h"
#include "audio/dsp/DSPWaveTable.h"

namespace SONO {

class DSPCodec;
class DSPConnectionI;
class DSPI;
class DSPResamplerMultiInput;

// Voice of the software mixer: its embedded wavetable unit reads the sample in place (a
// sample kept compressed is decoded by a unit borrowed from the system's pool instead) and
// feeds the voice's head, through a low-pass unit when the system filters occlusion; the
// head's connection into the channel group's target carries the levels set from the
// channel's volume, pan and 3D state. Head and low-pass are made once, in init, so that
// starting a sound makes no unit.
class ChannelSoftware : public ChannelRealManual3D {
public:
    Result init(int poolIndex, SystemI* system, void* output) override;
    Result close() override;
    // A DSP unit played on the channel: a resampler made for the play reads the unit (and what
    // hangs below it) at the channel's frequency; it is released at stop.
    Result alloc() override;
    Result allocForDSP(DSPI* unit) override;
    Result start() override;
    Result stop() override;
    Result update(uint32_t elapsedMs) override;
    Result updateStream() override; // the stream thread's read of the mixer's position
    Result moveChannelGroup(ChannelGroupI* from, ChannelGroupI* to, bool force) override;
    Result setPaused(bool paused) override;
    Result setVolume(float v) override;
    Result setFrequency(float f) override;
    Result setPan(float lr, float fb) override;
    Result setDelay(int type, uint64_t clock) override; // 1 start, 2 end, 3 pause clock, in mixer samples
    Result setSpeakerMix(const float levels[8]) override;
    Result setSpeakerLevels(int speaker, const float* levels, int count) override;
    // The matrix on the head connection already holds the levels: only the volume is sent.
    Result updateSpeakerLevels(float volume) override { return setVolume(volume); }
    Result reapplyVolume() override;
    Result setPosition(uint32_t position, uint32_t unit) override;
    void setFillHorizon(const std::atomic<uint64_t>* frames) override;
    // The mixer reads the loop fields and mode in every block: they change, and are copied to the
    // decoder, under its lock, so it never reads a loop start of one call with a length of another.
    Result setLoopPoints(uint32_t start, uint32_t length) override;
    Result setLoopCount(int count) override;
    Result setMode(uint32_t mode) override;
    Result getPosition(uint32_t* position, uint32_t unit) const override;
    Result isPlaying(bool* playing) const override;
    Result isVirtual(bool* v) const override;
    Result getDSPHead(DSPI** unit) const override
    {
        *unit = const_cast<DSPI*>(&embeddedHead);
        return RESULT_OK;
    }
    // The channel's sends: every reverb instance and zone with a unit takes the voice's source
    // as an input, at a level from the channel's room and its volume. The record goes to the
    // instances its flags select (instance 0 when none), and to the ambient reverb with instance 0;
    // its direct level applies to the voice's own path.
    Result setReverbProperties(const ReverbChannelRecord* record) override;
    Result getReverbProperties(ReverbChannelRecord* record) const override;
    Result connectReverbSends(DSPI* unit);
    // count magnitudes of the last 2 x count frames (128 to 16384, a power of two) of one
    // source channel of the voice's output, under a window of DSPFFT::Window; 37 for
    // another size or a channel at or above the source's count, 31 without a head.
    Result getSpectrum(float* values, int count, int channel, int window) override;
    // The last count frames (1 to 16384) of one source channel of the voice's output, as the
    // mixer sent them through the head; 37 for another count or channel, 31 without a head.
    Result getWaveData(float* values, int count, int channel) override;

    DSPWaveTable embeddedWaveTable;
    DSPWaveTable* waveTable = nullptr;    // the embedded one while a sample is bound
    DSPCodec* decoder = nullptr;          // from the system's pool while a compressed sample plays
    DSPResamplerMultiInput* resampler = nullptr; // "SONO Resampler Unit" while a DSP unit plays
    DSPI embeddedHead{0};                 // "SONO Channel DSPHead Unit"; passes its input on
    DSPConnectionI* connection = nullptr; // head -> the channel group's target
    DSPI* lowPass = nullptr;              // type 19, parameter 0 the cutoff in Hz; from init to close
    float lowPassCutoff = 22050.0f;       // last cutoff set; bypassed at 22050
    DSPI* reverbSource = nullptr;         // the unit feeding the sends; null while not connected

private:
    void applyLevels();
    Result startHistory();
    Result takeDecoder();
    // The channel's loop mode and points into the decoder; the caller holds the mixer lock when
    // the decoder may be running.
    void copyPlayState();
    void copyHistory(float* out, int frames, int channel) const;
    void updateVolume(float volume);
    void updateReverbSends(float volume);
    void removeReverbSends();
    void releaseUnit();
    // group target <- head <- (low-pass <-) source, and the source's reverb sends.
    Result connectChain(DSPI* source);
    Result startDSP();
    DSPI* groupTarget() const;
};

} // namespace SONO

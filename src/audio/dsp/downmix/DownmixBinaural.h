#pragma once
#include "audio/dsp/downmix/BinauralProfileFile.h"
#include "audio/dsp/downmix/Downmix.h"

namespace SONO {

// Mixes in 7.1 at 48 kHz and delivers two ear channels through a listener's measured filters,
// one pair per speaker; the low-frequency channel goes through a low-pass crossover instead.
class DownmixBinaural : public Downmix {
public:
    static constexpr int kRate = 48000;
    static constexpr int kMaxPath = 255;

    // The rate the system must mix at, asked before its output opens.
    static int requiredRate() { return kRate; }
    // Outcome of an init, kept for callers that want more than its result code.
    enum Status : int {
        kOk = 0,
        kNotFound = 4,
        kFormat = 5, // malformed or cut short
        kUninitialised = 8,
        kWrongSpeakerMode = 9,
        kWrongRate = 10,
        kMemory = 11,
        kOther = 12,
    };
    // The Status of the last init of any binaural downmixer.
    static int lastStatus();

    // Where the profile is and the key that deciphers it; given before init. ERR_INVALID_PARAM
    // for a path longer than kMaxPath.
    Result setProfile(const char* path, const BinauralKey& key);

    Result init(int bufferLength, int rate, int speakerMode) override;
    Result shutdown() override;
    Result encode(const float* in, float* out, uint32_t frames) override;

    // A 5.1 mix (six channels) leaves the side pair's filters out.
    void setInputChannels(int channels) { inputChannels_ = channels; }
    int speakerMode() const { return speakerMode_; }
    const BinauralProfileData& profile() const { return profile_; }

private:
    char path_[kMaxPath + 1] = {};
    BinauralKey key_;
    int speakerMode_ = 0;
    bool loaded_ = false;
    BinauralProfileData profile_;
    BinauralCrossover* crossover_ = nullptr;
};

} // namespace SONO

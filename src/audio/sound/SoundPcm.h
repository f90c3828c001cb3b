#pragma once
#include "audio/api/Sono.h"

#include <cstdint>

namespace vossik {

// A producer-fed 16-bit PCM stream: the producer fills one buffer per audio channel when asked.
class SOUNDPCM {
public:
    // (user data, one buffer per channel, samples wanted per channel)
    using READFUNC = void (*)(void* user, int16_t** buffers, int samples);

    virtual ~SOUNDPCM() = default;
    virtual bool Create(int channels, int frequency, int group, READFUNC read, void* user) = 0;
    virtual bool Start() = 0;
    virtual bool Stop() = 0;
    virtual bool SetPaused(bool paused) = 0;
    virtual bool SetFrequency(int frequency) = 0;
    virtual int GetFrequency() const = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual float GetVolume() const = 0;
    virtual uint32_t GetPosition() = 0; // ms
};

// The PCM stream on the audio engine: a user-data sound whose reads interleave the buffers.
class SOUNDPCMSONO : public SOUNDPCM {
public:
    static constexpr int kBufferBytes = 16384;

    ~SOUNDPCMSONO() override;
    bool Create(int channels, int frequency, int group, READFUNC read, void* user) override;
    bool Start() override;
    bool Stop() override;
    bool SetPaused(bool paused) override;
    bool SetFrequency(int frequency) override;
    int GetFrequency() const override { return m_frequency; }
    bool SetVolume(float volume) override;
    float GetVolume() const override { return m_volume; }
    uint32_t GetPosition() override;

    // Fills 'out' with 'length' bytes of interleaved samples; false (reported) when a channel's
    // share is larger than its buffer.
    bool CallReadFunc(uint32_t length, int16_t* out);
    // The audio engine's read of the stream, length bytes of interleaved 16-bit frames: 0, or 56
    // when the read failed or the sound has no stream object yet (the stream then waits). On the
    // engine's stream thread.
    static SONO::Result ReadCallback(SONO::Sound* sound, void* data, uint32_t length);
    SONO::Sound* Sound() const { return m_sound; }
    SONO::Channel Channel() const { return m_channel; }

    static SOUNDPCM* Create() { return new SOUNDPCMSONO(); }

private:
    SONO::Channel m_channel;
    SONO::Sound* m_sound = nullptr;
    float m_volume = 1.0f;
    int m_frequency = 0;
    int m_creationFrequency = 0;
    int m_channels = 0;
    int16_t** m_buffers = nullptr;
    int m_group = 0;
    READFUNC m_read = nullptr;
    void* m_user = nullptr;
};

} // namespace vossik

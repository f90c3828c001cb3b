// A producer-fed 16-bit PCM stream: the producer fills one buffer per audio channel when asked.
#include "audio/sound/SoundPcm.h"

#include "audio/api/CreateSoundInfo.h"
#include "audio/api/SonoFlags.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

// The stream is produced as it plays: any seek is accepted and changes nothing.
SONO::Result AnyPosition(SONO::Sound*, int, uint32_t, uint32_t) { return SONO::RESULT_OK; }


// Logs message when r is an error; true then.
bool Failed(SONO::Result r, const char* message)
{
    if (r == SONO::RESULT_OK)
        return false;
    ERRORLOG::LogError("%s", message);
    return true;
}

} // namespace

// The object is found through the sound's user data.
SONO::Result SOUNDPCMSONO::ReadCallback(SONO::Sound* sound, void* data, uint32_t length)
{
    void* user = nullptr;
    if (!sound || sound->getUserData(&user) != SONO::RESULT_OK || !user)
        return SONO::ERR_NOTREADY;
    return static_cast<SOUNDPCMSONO*>(user)->CallReadFunc(length, static_cast<int16_t*>(data)) ? SONO::RESULT_OK
                                                                                              : SONO::ERR_NOTREADY;
}

SOUNDPCMSONO::~SOUNDPCMSONO()
{
    Stop();
    if (m_sound)
        m_sound->release();
    for (int i = 0; m_buffers && i < m_channels; ++i)
        delete[] m_buffers[i];
    delete[] m_buffers;
}

// Makes an endless (length 0xFFFFFFFF) 16-bit stream of channels channels at frequency that pulls
// its data through read, and one buffer of kBufferBytes per channel for read to fill. The
// stream is only opened here; Start plays it.
bool SOUNDPCMSONO::Create(int channels, int frequency, int group, READFUNC read, void* user)
{
    if (m_sound) {
        ERRORLOG::LogError("%s> sound already created!", "SOUNDPCMSONO::Create");
        return false;
    }
    // Each read shares its bytes out per channel: no channels, nothing to share.
    if (channels <= 0 || channels > 16) {
        ERRORLOG::LogError("%s> invalid channel count %d", "SOUNDPCMSONO::Create", channels);
        return false;
    }
    m_channels = channels;
    m_frequency = m_creationFrequency = frequency;
    m_group = group;
    m_read = read;
    m_user = user;
    SONO::CreateSoundInfo info;
    info.length = 0xFFFFFFFFu;
    info.numChannels = channels;
    info.defaultFrequency = frequency;
    info.format = SONO::FORMAT_PCM16;
    info.decodeBufferSize = 8192;
    info.pcmReadCallback = &SOUNDPCMSONO::ReadCallback;
    info.pcmSetPosCallback = &AnyPosition;
    info.userData = this;
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    const uint32_t mode = SONO::MODE_OPEN_ONLY | SONO::MODE_USER_DATA | SONO::MODE_STREAM | SONO::MODE_LOOP_OFF;
    SONO::Result r = system ? system->createSound(nullptr, mode, &info, &m_sound) : SONO::ERR_INVALID_HANDLE;
    if (!m_sound || r != SONO::RESULT_OK) {
        ERRORLOG::LogError("%s> could not create sono sound!", "SOUNDPCMSONO::Create");
        if (m_sound)
            m_sound->release();
        m_sound = nullptr;
        return false;
    }
    m_buffers = new int16_t*[size_t(channels)];
    for (int i = 0; i < channels; ++i)
        m_buffers[i] = new int16_t[kBufferBytes / 2]();
    return true;
}

// The producer fills each channel's buffer with length / channels / 2 samples, which are
// interleaved into out.
bool SOUNDPCMSONO::CallReadFunc(uint32_t length, int16_t* out)
{
    if (m_channels <= 0 || !m_buffers || !out)
        return false;
    const uint32_t perChannel = length / uint32_t(m_channels);
    if (perChannel > uint32_t(kBufferBytes) + 1) {
        ERRORLOG::LogError("%s> asking for more info that the available buffer!", "SOUNDPCMSONO::CallReadFunc");
        return false;
    }
    const int samples = int(perChannel / 2);
    if (m_read)
        m_read(m_user, m_buffers, samples);
    if (perChannel > 1)
        for (int i = 0; i < samples; ++i)
            for (int j = 0; j < m_channels; ++j)
                out[i * m_channels + j] = m_buffers[j][i];
    return true;
}

// Plays the stream in its channel group, at the top priority (0), so it is never stolen.
bool SOUNDPCMSONO::Start()
{
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    SONO::Result r = system ? system->playSound(-1, m_sound, true, &m_channel) : SONO::ERR_INVALID_HANDLE;
    if (Failed(r, "Could not start pcm sound!"))
        return false;
    SOUNDSONOMANAGER::PlaceAtKernelTime(m_channel);
    if (Failed(m_channel.setChannelGroup(SOUNDSONOMANAGER::GetChannelGroup(m_group)), "Setting pcm channel group"))
        return false;
    m_channel.setPriority(0);
    m_channel.setVolume(m_volume);
    m_channel.setPaused(false);
    return true;
}

bool SOUNDPCMSONO::Stop()
{
    if (!m_channel.handle)
        return true;
    if (Failed(m_channel.stop(), "Could not stop pcm sound!"))
        return false;
    m_channel = SONO::Channel();
    return true;
}

bool SOUNDPCMSONO::SetPaused(bool paused)
{
    return !m_channel.handle || !Failed(m_channel.setPaused(paused), "Could not pause/resume pcm sound!");
}

bool SOUNDPCMSONO::SetFrequency(int frequency)
{
    m_frequency = frequency;
    return !m_channel.handle ||
           !Failed(m_channel.setFrequency(float(frequency)), "Could not change frequency of pcm sound!");
}

bool SOUNDPCMSONO::SetVolume(float volume)
{
    m_volume = volume;
    return !m_channel.handle || !Failed(m_channel.setVolume(volume), "Could not change volume of pcm sound!");
}

uint32_t SOUNDPCMSONO::GetPosition()
{
    uint32_t ms = 0;
    if (m_channel.handle && Failed(m_channel.getPosition(&ms, SONO::TIMEUNIT_MS), "Could not get current position of pcm sound!"))
        return 0;
    return ms;
}

} // namespace vossik

// A sound template over the audio engine: it owns the template's one opened sound (a decoded sample
// or a stream, from the packed file or from a memory copy), opened on a loader thread for the
// template's first copy and released with its last.
#include "audio/sound/SoundSonoMaster.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/sound/SoundResource.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/base/ErrorLog.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace vossik {

namespace {

constexpr const char* kCreateWhere = "SOUNDSONOMASTER::CreateSound";

// Whether text holds the given lower-case word, compared without case.
bool ContainsNoCase(const char* text, const char* part)
{
    std::string a = text ? text : "";
    for (char& c : a)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return a.find(part) != std::string::npos;
}

} // namespace

SOUNDSONOMASTER::~SOUNDSONOMASTER()
{
    DestroyCopies(true); // the copies stop their channels first
    ReleaseSound();
}

RESOURCE* SOUNDSONOMASTER::CreateNewCopy() { return new SOUNDSONORESOURCE(this); }

// The template's first copy starts the loading: a stream that opens at each play has nothing to
// load, anything else is opened on the loader thread.
void SOUNDSONOMASTER::OnCopyCreated()
{
    if (copiesCreated != 1)
        return;
    MarkLoading();
    if (StreamsPerPlay()) {
        loadState = kMasterLoaded; // nothing to open before the first play
        return;
    }
    QueueBgLoading();
}

// The last copy gone releases the opened sound; the next first copy loads it again.
void SOUNDSONOMASTER::OnCopyDeleted()
{
    if (copiesCreated > 0)
        return;
    ReleaseSound();
    loadState = 0;
}

bool SOUNDSONOMASTER::StreamsPerPlay() { return GetStream() && !GetPreloadToMemory() && !GetPreloadStream(); }

// Runs on the loader thread. A stream preloaded to memory only reads its file's bytes here; the
// stream is opened on them at each play.
void SOUNDSONOMASTER::LoadInBackground()
{
    if (GetStream() && GetPreloadToMemory()) {
        // The stream itself opens at each play, from this copy.
        const char* name = GetFullPath().CStr();
        uint32_t mode = 0, length = 0;
        CreatePreloadToMemoryBuffer(name, mode, length);
    } else {
        CreateSound();
    }
    loadState = kMasterLoaded;
}

uint32_t SOUNDSONOMASTER::BaseOpenMode() const
{
    uint32_t mode = SONO::MODE_LOW_MEMORY | SONO::MODE_SOFTWARE;
    mode |= HasFlag(kSoundPlayerDistVolume) ? SONO::MODE_3D : SONO::MODE_2D;
    mode |= GetLoop() ? SONO::MODE_LOOP_NORMAL : SONO::MODE_LOOP_OFF;
    return mode;
}

int SOUNDSONOMASTER::SoundTypeHint(const char* path)
{
    if (ContainsNoCase(path, ".ogg"))
        return SONO::SOUND_TYPE_OGGVORBIS;
    if (ContainsNoCase(path, ".wav"))
        return SONO::SOUND_TYPE_WAV;
    if (ContainsNoCase(path, ".mp3"))
        return SONO::SOUND_TYPE_MPEG;
    return SONO::SOUND_TYPE_UNKNOWN;
}

// Reads the whole file into a buffer the template owns and turns name, mode and length into a
// memory open of that buffer. The buffer is read once and kept until the sound is released; a
// short read leaves a length of 0.
bool SOUNDSONOMASTER::CreatePreloadToMemoryBuffer(const char*& name, uint32_t& mode, uint32_t& length)
{
    if (!m_preloadBuffer) {
        const char* path = GetFullPath().CStr();
        // The loaders end the program on a missing file: ask the file system first.
        std::unique_ptr<FILELOADER> loader(DataFileExists(path) ? RESOURCEPLUGINS.FILELOADER() : nullptr);
        const int size = loader && loader->Open(path) && loader->IsOpen() ? loader->GetSize() : -1;
        if (size < 0) {
            ERRORLOG::LogError("%s> could not open the sound file %s", "SOUNDSONOMASTER::CreatePreloadToMemoryBuffer",
                               path ? path : "");
            return false;
        }
        m_preloadBuffer = new uint8_t[size_t(size) + 1];
        m_preloadSize = loader->Read(m_preloadBuffer, size) == size ? size : 0;
        loader->Close();
    }
    mode |= SONO::MODE_OPEN_MEMORY;
    name = reinterpret_cast<const char*>(m_preloadBuffer);
    length = uint32_t(m_preloadSize);
    return true;
}

// Waits for a non-blocking stream to finish opening (state 0 is ready); a failed open is logged.
// A preloaded stream is opened by LoadInBackground, so the wait is the loader thread's.
bool SOUNDSONOMASTER::WaitForStreamOpen()
{
    for (;;) {
        int state = 0;
        if (m_sound->getOpenState(&state, nullptr, nullptr) != SONO::RESULT_OK || state == SONO::OPENSTATE_ERROR) {
            ERRORLOG::LogError("%s> SONO_OPENSTATE_ERROR", kCreateWhere);
            return false;
        }
        if (state == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void SOUNDSONOMASTER::CreateSound()
{
    if (m_sound)
        return;
    SONO::System* system = SOUNDSONOMANAGER::GetSystem();
    uint32_t mode = BaseOpenMode();
    SONO::CreateSoundInfo info;
    const char* name = GetFullPath().CStr();
    info.suggestedSoundType = SoundTypeHint(name);
    SONO::Result r = SONO::RESULT_OK;
    if (GetPreloadToMemory() && !CreatePreloadToMemoryBuffer(name, mode, info.length))
        r = SONO::ERR_FILE_NOTFOUND;
    if (r == SONO::RESULT_OK && !system)
        r = SONO::ERR_INVALID_HANDLE; // the start-up failed
    if (r == SONO::RESULT_OK && GetStream()) {
        if (HasFlag(kSoundStreamMpegAccurate))
            mode |= SONO::MODE_ACCURATE_TIME;
        if (GetPreloadStream())
            mode |= SONO::MODE_NONBLOCKING;
        r = system->createStream(name, mode, &info, &m_sound);
        if (m_sound && GetPreloadStream() && !WaitForStreamOpen())
            r = SONO::ERR_FILE_BAD;
        if (!m_sound)
            ERRORLOG::LogError("%s> Failed to create stream sound!", kCreateWhere);
    } else if (r == SONO::RESULT_OK) {
        r = system->createSound(name, mode, &info, &m_sound);
    }
    m_openedMode = mode;
    m_openedHint = info.suggestedSoundType;
    if (m_sound && r == SONO::RESULT_OK) {
        SONO::Result lr = m_sound->getLength(&m_length, SONO::TIMEUNIT_MS);
        if (lr != SONO::RESULT_OK)
            ERRORLOG::LogError("%s> SONO error! (%d) %s", kCreateWhere, int(lr), SONO_ErrorString(lr));
        ApplyLoopPoints();
        return;
    }
    if (m_sound)
        m_sound->release();
    m_sound = nullptr;
    m_length = 0;
    delete[] m_preloadBuffer;
    m_preloadBuffer = nullptr;
    m_preloadSize = 0;
    ERRORLOG::LogError("%s> Error loading master sound:%s (%s)", kCreateWhere, GetFullPath().CStr(), SONO_ErrorString(r));
}

// Sets the sound's loop points from the template's (ms); with no end the loop runs to the last
// sample, the start converted from ms to samples through the sound's length.
void SOUNDSONOMASTER::ApplyLoopPoints()
{
    if (!m_sound || !GetLoop())
        return;
    // A negative end means the end of the sound: its last sample, so the points stay valid.
    const int32_t end = GetLoopEnd();
    if (end < 0) {
        uint32_t samples = 0;
        if (m_sound->getLength(&samples, SONO::TIMEUNIT_PCM) == SONO::RESULT_OK && samples > 0) {
            const uint32_t startSample = uint32_t(double(GetLoopStart()) * samples / (m_length ? m_length : 1));
            m_sound->setLoopPoints(startSample < samples ? startSample : 0, SONO::TIMEUNIT_PCM, samples - 1,
                                   SONO::TIMEUNIT_PCM);
        }
        return;
    }
    m_sound->setLoopPoints(uint32_t(GetLoopStart()), SONO::TIMEUNIT_MS, uint32_t(end), SONO::TIMEUNIT_MS);
}

void SOUNDSONOMASTER::ReleaseSound()
{
    StopBgLoading();
    if (m_sound)
        m_sound->release();
    m_sound = nullptr;
    delete[] m_preloadBuffer;
    m_preloadBuffer = nullptr;
    m_preloadSize = 0;
}

// The change reaches the opened sound at once, and with it every copy started after.
void SOUNDSONOMASTER::SetPlayerDistVolume(bool on)
{
    SOUNDMASTER::SetPlayerDistVolume(on);
    if (m_sound)
        m_sound->setMode(on ? SONO::MODE_3D : SONO::MODE_2D);
}

void SOUNDSONOMASTER::SetLoop(bool on)
{
    SOUNDMASTER::SetLoop(on);
    if (!m_sound)
        return;
    const uint32_t mode = on ? SONO::MODE_LOOP_NORMAL : SONO::MODE_LOOP_OFF;
    m_sound->setMode(mode);
    ApplyLoopPoints();
    // Playing copies loop over the whole sound: its first to its last sample.
    uint32_t samples = 0;
    m_sound->getLength(&samples, SONO::TIMEUNIT_PCM);
    for (RESOURCE* c = manager ? manager->firstActive : nullptr; c; c = c->nextActive) {
        auto* copy = c->master == this ? dynamic_cast<SOUNDSONORESOURCE*>(c) : nullptr;
        if (!copy || !copy->Channel().handle)
            continue;
        SONO::Channel channel = copy->Channel();
        channel.setMode(mode);
        if (samples > 0)
            channel.setLoopPoints(0, SONO::TIMEUNIT_PCM, samples - 1, SONO::TIMEUNIT_PCM);
    }
}

void SOUNDSONOMASTER::SetLoopStart(int32_t ms)
{
    SOUNDMASTER::SetLoopStart(ms);
    ApplyLoopPoints();
}

void SOUNDSONOMASTER::SetLoopEnd(int32_t ms)
{
    SOUNDMASTER::SetLoopEnd(ms);
    ApplyLoopPoints();
}

} // namespace vossik

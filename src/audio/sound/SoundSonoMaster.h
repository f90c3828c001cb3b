#pragma once
#include "Resources/system/BgLoaderMaster.h"
#include "audio/api/Sono.h"
#include "audio/sound/SoundMaster.h"

#include <cstdint>

namespace vossik {

// A sound template over the audio engine: it owns the template's one opened sound (a decoded
// sample or a stream, from the packed file or from a memory copy), opened on a loader thread
// for the template's first copy and released with its last. A stream without preloading is
// opened at each play instead.
class SOUNDSONOMASTER : public SOUNDMASTER, public BGLOADERMASTER {
public:
    using SOUNDMASTER::SOUNDMASTER;
    ~SOUNDSONOMASTER() override;

    RESOURCE* CreateNewCopy() override;
    void OnCopyCreated() override;
    void OnCopyDeleted() override;
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }
    void LoadInBackground() override;
    const char* GetLoadName() override { return FullName() ? FullName() : ""; }

    void SetPlayerDistVolume(bool on) override;
    void SetLoop(bool on) override;
    void SetLoopStart(int32_t ms) override;
    void SetLoopEnd(int32_t ms) override;
    uint32_t GetLength() override { return m_length; }

    // The mode the sound is opened with, before the stream and memory bits: low memory, mixed in
    // software, 3D when its volume follows the listener's distance, looping when the template loops.
    uint32_t BaseOpenMode() const;
    // The audio engine's format hint for a path, so the engine tries only that codec: by extension
    // (.ogg, .wav, .mp3), case ignored; SOUND_TYPE_UNKNOWN (try them all) for none.
    static int SoundTypeHint(const char* path);
    // Opens the sound when it is not open: from memory when preloaded, as a stream or as a decoded
    // sample. A failure is reported and releases what was opened; the copies then play nothing.
    // The mode and type hint used are kept for tests.
    void CreateSound();
    // Stops a pending load (before the sound it fills goes), then releases the sound and the
    // memory copy.
    void ReleaseSound();
    // A stream opened per play (not preloaded to memory, nor opened once and kept).
    bool StreamsPerPlay();

    SONO::Sound* GetSound() const { return m_sound; }
    uint32_t OpenedMode() const { return m_openedMode; }
    int OpenedTypeHint() const { return m_openedHint; }

    SONO::Channel sharedChannel;
    int32_t instanceCount = 0;

private:
    bool CreatePreloadToMemoryBuffer(const char*& name, uint32_t& mode, uint32_t& length);
    bool WaitForStreamOpen();
    void ApplyLoopPoints();

    SONO::Sound* m_sound = nullptr;
    uint32_t m_length = 0; // ms
    int32_t m_preloadSize = 0;
    uint8_t* m_preloadBuffer = nullptr;
    uint32_t m_openedMode = 0;
    int m_openedHint = 0;
};

} // namespace vossik

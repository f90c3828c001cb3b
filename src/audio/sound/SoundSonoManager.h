#pragma once
#include "audio/api/SonoResult.h"
#include "audio/sound/SoundManager.h"

#include <cstdint>
#include <string>

namespace SONO {
class Channel;
class ChannelGroup;
class Reverb;
class System;
} // namespace SONO

namespace vossik {

// The engine's binding to the audio engine: one system for the program's run, its memory
// block and the three channel groups templates play on ("sample", "music", "cinematic").
class SOUNDSONOMANAGER : public SOUNDMANAGER {
public:
    void MuteAllGroups(bool mute) override { MuteGroups(mute); }
    void PauseAllGroups(bool paused) override { PauseGroups(paused); }
    void SetGroupVolume(int32_t group, float volume) override { SetGroupVolumeOf(group, volume); }
    void SetNumListeners(uint32_t count) override;
    RESOURCEMASTER* CreateMaster(const char* name) override;
    // Steps the instances, then puts the listeners at the active camera, moves the reverb zones to
    // their owners (releasing those whose owner is gone) and runs the engine.
    void Update() override;
    // A zone is made on the first call for its owner and changed by the later ones. The first
    // zone turns the engine's zone blending on, with a silent ambient reverb: outside every zone
    // nothing reverberates.
    bool SetReverbZone(const SAFEID& owner, float inner, float outer, float decayTime, int32_t room) override;
    static size_t ReverbZoneCount();

    float globalRate = 1.0f;
    // The sound kinds' factories become the binding's: sound templates, effect templates and the
    // PCM streams.
    static void InstallFactories();

    static constexpr int kPoolSize = 0x1800000;
    static constexpr int kGroupCount = 3;
    static constexpr int kMaxChannels = 256;

    // Brings the audio engine up; false after a reported failure (what was made stays for
    // the shutdown, and later audio calls answer errors).
    static bool InitSONOSystem();
    // Releases the reverb zones, the groups, the system and the memory block, the reverse of their
    // making; a later start begins afresh.
    static void ShutdownSONOSystem();
    static bool IsSystemStarted();
    static SONO::System* GetSystem();
    static SONO::ChannelGroup* GetChannelGroup(int index); // null outside 0..2 or when missing
    static const char* GetGroupName(int index);            // "" outside 0..2

    // Recording: writes the blocks of the writer that the kernel's real clock has made due, no
    // more. On a sound card, one update of the engine.
    static void UpdateNow();
    // Recording: a channel just played (still paused) starts at the kernel's time in the file,
    // not at the start of the next block the writer makes. Nothing on a sound card.
    static void PlaceAtKernelTime(SONO::Channel& channel);

    static void MuteGroups(bool mute);
    static void PauseGroups(bool paused);
    static void SetGroupVolumeOf(int32_t group, float volume);

    // The audio engine reads every named sound through these, so sounds come from the game's data
    // packages as well as from disk; the handle is the file loader.
    static SONO::Result OpenFileCallback(const char* name, int unicode, uint32_t* size, void** handle, void** user);
    static SONO::Result CloseFileCallback(void* handle, void* user);
    static SONO::Result ReadFileCallback(void* handle, void* buffer, uint32_t size, uint32_t* read, void* user);
    static SONO::Result SeekFileCallback(void* handle, uint32_t position, void* user);

    // Tests: runs right after the system is created, before the output is chosen, and again
    // before a retried init (a failed init forgets the outputs registered with the system).
    static void (*s_startupHookForTest)(SONO::System* system);
    // Set before InitSONOSystem: a non-empty path sends the mix to that WAV file through the
    // non-real-time writer instead of the sound card, as much of it as the kernel's real clock
    // advanced each frame, so the file runs on the game's timeline.
    static std::string s_wavOutputFile;
};

// Shutdown callback of the application.
void ShutdownAudio();

} // namespace vossik

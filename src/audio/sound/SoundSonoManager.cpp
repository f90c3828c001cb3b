// The engine's binding to the audio engine: one system for the program's run, its memory block and
// the three channel groups templates play on ("sample", "music", "cinematic").
#include "audio/sound/SoundSonoManager.h"

#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/ResourceKinds.h"
#include "Resources/system/Resources.h"
#include "audio/api/Sono.h"
#include "audio/sound/SoundEnvironment.h"
#include "audio/sound/SoundFxMaster.h"
#include "audio/sound/SoundPcm.h"
#include "audio/sound/SoundSonoMaster.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/FrameClock.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SafeId.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vossik {

// Tests run this at startup, before the engine chooses its output (set a fake output, for one).
void (*SOUNDSONOMANAGER::s_startupHookForTest)(SONO::System*) = nullptr;
// When set, the engine writes its mix into this WAV file instead of playing it.
std::string SOUNDSONOMANAGER::s_wavOutputFile;

namespace {

// The oldest engine version the game runs with; 58 is the engine's code for an output buffer the
// device refused.
constexpr uint32_t kMinVersion = 0x10200;
constexpr SONO::Result kOutputBufferFailed = SONO::Result(58);
constexpr const char* kInitWhere = "SOUNDSONOMANAGER::InitSONOSystem";
const char* const kGroupNames[SOUNDSONOMANAGER::kGroupCount] = {"sample", "music", "cinematic"};

// A reverb zone and the scene object it follows.
struct REVERBZONE {
    SAFEID owner;
    SONO::Reverb* reverb = nullptr; // owned; its memory is the engine's block
    float inner = 0.0f, outer = 0.0f;
};

// The process's one audio engine, its memory block and its channel groups.
struct SONOBINDING {
    SONO::System* system = nullptr;
    void* pool = nullptr;
    SONO::ChannelGroup* groups[SOUNDSONOMANAGER::kGroupCount] = {};
    std::vector<REVERBZONE> zones; // released before the engine and its block go
    // Recording (s_wavOutputFile): the blocks the writer has made, counted on the kernel's clock
    // from firstBlock (the block the clock was in when the writer opened: the file's start), and
    // a block's length in frames and seconds; blockSeconds is 0 when the mix goes to a sound card.
    uint64_t recordedBlocks = 0;
    uint64_t firstBlock = 0;
    uint32_t blockLength = 0;
    int rate = 0;
    double blockSeconds = 0.0;
};
SONOBINDING g_Sono;

// Releases every reverb zone; called before the engine they belong to goes.
void ReleaseReverbZones()
{
    for (REVERBZONE& z : g_Sono.zones)
        z.reverb->release();
    g_Sono.zones.clear();
}

// The owner's position, or false when the owner is no longer in the scene.
bool OwnerPosition(const SAFEID& owner, float at[3])
{
    CMDBASE* actor = g_Scene ? g_Scene->GetActorBySafeId(owner) : nullptr;
    if (!actor)
        return false;
    const VECTOR3 p = g_Scene->GetActorPos(actor);
    at[0] = p.x;
    at[1] = p.y;
    at[2] = p.z;
    return true;
}

// A hall's reverb of the given decay and level: no early reflections, a full diffuse tail.
SONO::ReverbProperties ZoneProperties(float decayTime, int32_t room)
{
    SONO::ReverbProperties p = SONO::ReverbProperties::off();
    p.environment = 0;
    p.room = room;
    p.roomHF = -200;
    p.reflections = -10000;
    p.reverb = 0;
    p.decayTime = decayTime;
    p.decayHFRatio = 0.8f;
    p.diffusion = 100.0f;
    p.density = 100.0f;
    return p;
}

// True (after the report) when the step failed.
bool InitFailed(SONO::Result r)
{
    if (r == SONO::RESULT_OK)
        return false;
    ERRORLOG::LogError("%s> SONO error! (%d) %s", kInitWhere, int(r), SONO_ErrorString(r));
    return true;
}

void SetGroupVolumeHook(int32_t group, float volume) { SOUNDSONOMANAGER::SetGroupVolumeOf(group, volume); }

// Output choice before init: no driver gives the silent output; a driver's capabilities
// and name pick the buffer size and mixing format.
// A driver with capability bit 0x2 gets a DSP buffer of 10 blocks of 1024 frames.
bool ChooseOutput(SONO::System* system)
{
    if (!SOUNDSONOMANAGER::s_wavOutputFile.empty())
        return !InitFailed(system->setOutput(SONO::OUTPUT_WAVWRITER_NRT));
    int drivers = 0;
    if (InitFailed(system->getNumDrivers(&drivers)))
        return false;
    if (drivers == 0)
        return !InitFailed(system->setOutput(SONO::OUTPUT_NOSOUND));
    uint32_t caps = 0;
    int speakerMode = 0;
    if (InitFailed(system->getDriverCaps(0, &caps, nullptr, nullptr, &speakerMode)) ||
        InitFailed(system->setSpeakerMode(speakerMode)))
        return false;
    if ((caps & 0x2) && InitFailed(system->setDSPBufferSize(1024, 10)))
        return false;
    char name[256] = {};
    if (InitFailed(system->getDriverInfo(0, name, int(sizeof(name)), nullptr)))
        return false;
    // This card family mixes cleanly only in float at 48 kHz.
    if (std::strstr(name, "SigmaTel") && InitFailed(system->setSoftwareFormat(48000, 5, 0, 0, 1)))
        return false;
    return true;
}

// Starts the engine with the game's channel count and file callbacks, and makes the three channel
// groups. A device that refuses its speaker layout is tried again in stereo.
bool InitSystem(SONO::System* system)
{
    const std::string& wav = SOUNDSONOMANAGER::s_wavOutputFile;
    void* extra = wav.empty() ? nullptr : const_cast<char*>(wav.c_str()); // the writer's file name
    SONO::Result r = system->init(SOUNDSONOMANAGER::kMaxChannels, 0, extra);
    if (r == kOutputBufferFailed) {
        // The device refused its own speaker layout: stereo always works.
        if (InitFailed(system->setSpeakerMode(2)))
            return false;
        if (SOUNDSONOMANAGER::s_startupHookForTest)
            SOUNDSONOMANAGER::s_startupHookForTest(system);
        r = system->init(SOUNDSONOMANAGER::kMaxChannels, 0, extra);
    }
    if (InitFailed(r))
        return false;
    if (InitFailed(system->setFileSystem(
            &SOUNDSONOMANAGER::OpenFileCallback,
            &SOUNDSONOMANAGER::CloseFileCallback,
            &SOUNDSONOMANAGER::ReadFileCallback,
            &SOUNDSONOMANAGER::SeekFileCallback, nullptr, nullptr, -1)))
        return false;
    for (int i = 0; i < SOUNDSONOMANAGER::kGroupCount; ++i)
        if (InitFailed(system->createChannelGroup(kGroupNames[i], &g_Sono.groups[i])))
            return false;
    // A recording keeps the kernel's time from now on.
    g_Sono.blockSeconds = 0.0;
    g_Sono.recordedBlocks = g_Sono.firstBlock = 0;
    uint32_t blockLength = 0;
    int rate = 0;
    if (!wav.empty() && system->getDSPBufferSize(&blockLength, nullptr) == SONO::RESULT_OK &&
        system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr) == SONO::RESULT_OK && rate > 0 &&
        blockLength > 0) {
        g_Sono.blockLength = blockLength;
        g_Sono.rate = rate;
        g_Sono.blockSeconds = double(blockLength) / double(rate);
        g_Sono.recordedBlocks = g_Sono.firstBlock = uint64_t(double(KernelClock().realTime) / g_Sono.blockSeconds);
    }
    return true;
}

} // namespace

// Steps: the engine's memory block, the engine, the group-volume hook, the version check, the
// output chosen, then the engine started.
bool SOUNDSONOMANAGER::InitSONOSystem()
{
    if (g_Sono.system)
        return true; // one system for the program's run
    g_Sono.pool = std::calloc(1, kPoolSize);
    if (!g_Sono.pool) {
        ERRORLOG::LogError("%s> SONO error! (%d) %s", kInitWhere, int(SONO::ERR_MEMORY), SONO_ErrorString(SONO::ERR_MEMORY));
        return false;
    }
    if (InitFailed(SONO::Memory_Initialize(g_Sono.pool, kPoolSize, nullptr, nullptr, nullptr, 0xFFFFFFFFu)) ||
        InitFailed(SONO::System_Create(&g_Sono.system)))
        return false;
    RESOURCES::s_setChannelGroupVolume = &SetGroupVolumeHook;
    if (s_startupHookForTest)
        s_startupHookForTest(g_Sono.system);
    uint32_t version = 0;
    if (InitFailed(g_Sono.system->getVersion(&version)))
        return false;
    if (version < kMinVersion) {
        ERRORLOG::LogError("SONO Error!  You are using an old version of SONO %08x.  This program requires %08x", version,
                           kMinVersion);
        return false;
    }
    return ChooseOutput(g_Sono.system) && InitSystem(g_Sono.system);
}

void SOUNDSONOMANAGER::ShutdownSONOSystem()
{
    ReleaseReverbZones();
    for (SONO::ChannelGroup*& g : g_Sono.groups) {
        if (g)
            g->release();
        g = nullptr;
    }
    if (g_Sono.system)
        g_Sono.system->release();
    g_Sono.system = nullptr;
    if (RESOURCES::s_setChannelGroupVolume == &SetGroupVolumeHook)
        RESOURCES::s_setChannelGroupVolume = nullptr;
    if (g_Sono.pool) {
        // The memory manager must not keep handing out the block once it is freed.
        SONO::Memory_Initialize(nullptr, 0, nullptr, nullptr, nullptr, 0xFFFFFFFFu);
        std::free(g_Sono.pool);
        g_Sono.pool = nullptr;
    }
}

bool SOUNDSONOMANAGER::IsSystemStarted() { return g_Sono.system != nullptr; }

SONO::System* SOUNDSONOMANAGER::GetSystem() { return g_Sono.system; }

SONO::ChannelGroup* SOUNDSONOMANAGER::GetChannelGroup(int index)
{
    return index >= 0 && index < kGroupCount ? g_Sono.groups[index] : nullptr;
}

const char* SOUNDSONOMANAGER::GetGroupName(int index) { return index >= 0 && index < kGroupCount ? kGroupNames[index] : ""; }

void SOUNDSONOMANAGER::MuteGroups(bool mute)
{
    for (SONO::ChannelGroup* g : g_Sono.groups)
        if (g)
            g->setMute(mute);
}

void SOUNDSONOMANAGER::PauseGroups(bool paused)
{
    for (SONO::ChannelGroup* g : g_Sono.groups)
        if (g)
            g->setPaused(paused);
}

void SOUNDSONOMANAGER::SetGroupVolumeOf(int32_t group, float volume)
{
    SONO::ChannelGroup* g = GetChannelGroup(group);
    if (!g)
        return;
    SONO::Result r = g->setVolume(volume);
    if (r != SONO::RESULT_OK)
        ERRORLOG::LogError("Setting volume %f for '%s' channel group: %s", double(volume), kGroupNames[group],
                           SONO_ErrorString(r));
}

SONO::Result SOUNDSONOMANAGER::OpenFileCallback(const char* name, int unicode, uint32_t* size, void** handle, void**)
{
    if (unicode) {
        ERRORLOG::LogError("%s> unicode files are not supported", "OpenFileCallback");
        return SONO::ERR_UNSUPPORTED;
    }
    // The loaders end the program on a missing file: ask the file system first.
    if (!name || !size || !handle || !DataFileExists(name))
        return SONO::ERR_FILE_NOTFOUND;
    FILELOADER* loader = RESOURCEPLUGINS.FILELOADER();
    if (!loader || !loader->Open(name) || !loader->IsOpen()) {
        delete loader;
        return SONO::ERR_FILE_NOTFOUND;
    }
    const int bytes = loader->GetSize();
    *size = bytes > 0 ? uint32_t(bytes) : 0u;
    *handle = loader;
    return SONO::RESULT_OK;
}

SONO::Result SOUNDSONOMANAGER::CloseFileCallback(void* handle, void*)
{
    if (auto* loader = static_cast<FILELOADER*>(handle)) {
        loader->Close();
        delete loader;
    }
    return SONO::RESULT_OK;
}

// A short read reports the end of the file with the count read.
SONO::Result SOUNDSONOMANAGER::ReadFileCallback(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    auto* loader = static_cast<FILELOADER*>(handle);
    int got = loader && buffer ? loader->Read(buffer, int(size)) : 0;
    if (got < 0)
        got = 0;
    if (read)
        *read = uint32_t(got);
    return uint32_t(got) < size ? SONO::ERR_FILE_EOF : SONO::RESULT_OK;
}

SONO::Result SOUNDSONOMANAGER::SeekFileCallback(void* handle, uint32_t position, void*)
{
    auto* loader = static_cast<FILELOADER*>(handle);
    if (!loader || loader->Seek(int(position), 0) == -1)
        return SONO::ERR_FILE_COULDNOTSEEK;
    return SONO::RESULT_OK;
}

void SOUNDSONOMANAGER::SetNumListeners(uint32_t count)
{
    SOUNDMANAGER::SetNumListeners(count);
    if (g_Sono.system)
        g_Sono.system->set3DNumListeners(int(count));
}

RESOURCEMASTER* SOUNDSONOMANAGER::CreateMaster(const char* name) { return new SOUNDSONOMASTER(name, this); }

void SOUNDSONOMANAGER::Update()
{
    SOUNDMANAGER::Update();
    if (!g_Sono.system)
        return;
    for (uint32_t i = 0; i < m_listenerCount; ++i) {
        VECTOR3 at, forward(0, 0, 1), up(0, 1, 0);
        if (!SOUNDENVIRONMENT::Current().GetListener(at, forward, up))
            continue;
        const float p[3] = {at.x, at.y, at.z}, f[3] = {forward.x, forward.y, forward.z}, u[3] = {up.x, up.y, up.z};
        g_Sono.system->set3DListenerAttributes(int(i), p, nullptr, f, u);
    }
    for (size_t i = 0; i < g_Sono.zones.size();) {
        float at[3];
        if (OwnerPosition(g_Sono.zones[i].owner, at)) {
            const REVERBZONE& z = g_Sono.zones[i];
            z.reverb->set3DAttributes(at, z.inner, z.outer);
            ++i;
            continue;
        }
        g_Sono.zones[i].reverb->release();
        g_Sono.zones.erase(g_Sono.zones.begin() + ptrdiff_t(i));
    }
    UpdateNow();
}

// The non-real-time writer makes one block a System::update: the updates keep up with the
// kernel's real clock, so the file runs on the game's own timeline whatever the frames cost. A
// frame shorter than a block may have none; a long one has several. They run behind the frame,
// on the engine's update thread, while the frame goes on; the next audio call waits for them.
void SOUNDSONOMANAGER::UpdateNow()
{
    if (!g_Sono.system)
        return;
    if (g_Sono.blockSeconds <= 0.0) {
        g_Sono.system->update();
        return;
    }
    const uint64_t due = uint64_t(double(KernelClock().realTime) / g_Sono.blockSeconds);
    for (; g_Sono.recordedBlocks < due; ++g_Sono.recordedBlocks)
        g_Sono.system->updateBehind();
}

// A sound started in a frame would play from the end of what the writer has made, anywhere from
// the frame's time to a frame and a block before it: a start delay on the mixer's clock puts it
// at the frame's time to the sample.
void SOUNDSONOMANAGER::PlaceAtKernelTime(SONO::Channel& channel)
{
    if (!g_Sono.system || g_Sono.blockSeconds <= 0.0 || !channel.handle)
        return;
    uint32_t high = 0, low = 0;
    if (g_Sono.system->getDSPClock(&high, &low) != SONO::RESULT_OK)
        return;
    const uint64_t now = (uint64_t(high) << 32) | low;
    const double at = std::round(double(KernelClock().realTime) * g_Sono.rate) - double(g_Sono.firstBlock * g_Sono.blockLength);
    if (at > double(now)) {
        const uint64_t start = uint64_t(at);
        channel.setDelay(1, uint32_t(start >> 32), uint32_t(start));
    }
}

bool SOUNDSONOMANAGER::SetReverbZone(const SAFEID& owner, float inner, float outer, float decayTime, int32_t room)
{
    constexpr const char* kWhere = "SOUNDSONOMANAGER::SetReverbZone";
    if (!g_Sono.system)
        return false;
    if (!(inner >= 0.0f) || !(outer > inner) || !(decayTime >= 0.1f && decayTime <= 20.0f) || room < -10000 ||
        room > 0) {
        ERRORLOG::LogError("%s> a zone needs 0 <= inner < outer, a decay of 0.1 to 20 s and a room level of -10000 to "
                           "0 mB (got %g %g %g %d)",
                           kWhere, double(inner), double(outer), double(decayTime), int(room));
        return false;
    }
    float at[3];
    if (!OwnerPosition(owner, at)) {
        ERRORLOG::LogError("%s> a zone needs an actor of the scene to follow", kWhere);
        return false;
    }
    if (g_Sono.zones.empty()) {
        SONO::ReverbProperties silent = ZoneProperties(1.0f, -10000);
        if (SONO::Result r = g_Sono.system->setReverbAmbientProperties(&silent); r != SONO::RESULT_OK) {
            ERRORLOG::LogError("%s> SONO error! (%d) %s", kWhere, int(r), SONO_ErrorString(r));
            return false;
        }
    }
    REVERBZONE* zone = nullptr;
    for (REVERBZONE& z : g_Sono.zones)
        if (z.owner == owner)
            zone = &z;
    if (!zone) {
        SONO::Reverb* reverb = nullptr;
        if (SONO::Result r = g_Sono.system->createReverb(&reverb); r != SONO::RESULT_OK) {
            ERRORLOG::LogError("%s> SONO error! (%d) %s", kWhere, int(r), SONO_ErrorString(r));
            return false;
        }
        g_Sono.zones.push_back(REVERBZONE{owner, reverb, inner, outer});
        zone = &g_Sono.zones.back();
    }
    const SONO::ReverbProperties p = ZoneProperties(decayTime, room);
    zone->reverb->setProperties(&p);
    zone->inner = inner;
    zone->outer = outer;
    zone->reverb->set3DAttributes(at, inner, outer);
    return true;
}

size_t SOUNDSONOMANAGER::ReverbZoneCount() { return g_Sono.zones.size(); }

void SOUNDSONOMANAGER::InstallFactories()
{
    SetEngineKindFactory("SOUNDFX", &MakeKindManager<SOUNDFXSONOMANAGER>);
    SetEngineKindFactory("SOUND", &MakeKindManager<SOUNDSONOMANAGER>);
    RESOURCEPLUGINS.SOUNDPCM = []() -> SOUNDPCM* { return new SOUNDPCMSONO(); };
}

void ShutdownAudio() { SOUNDSONOMANAGER::ShutdownSONOSystem(); }

} // namespace vossik

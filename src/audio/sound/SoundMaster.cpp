// One sound the game plays: an audio file below data/sound/ and how its instances behave.
#include "audio/sound/SoundMaster.h"

#include "core/objects/AttInfo.h"
#include "core/memory/PoolRegistry.h"
#include "math/FloatRange.h"

#include <cstdio>

namespace vossik {

namespace {

// Names of the enum attributes, in the order of their values; an empty name ends each list.
const char kGroupNames[][kEnumNameField] = {"sample", "music", "cinematic", ""};
const char kDecayModes[][kEnumNameField] = {"LINEAL", "LOG", ""};

// One shared pool per block size, found on first use: the loop and stream settings live in
// pooled blocks so that templates that neither loop nor stream carry no room for them.
template <class BLOCK>
POOLREGISTRY::POOL* BlockPool()
{
    static POOLREGISTRY::POOL* const pool = POOLREGISTRY::GetPool(uint32_t(sizeof(BLOCK)));
    return pool;
}

} // namespace

// The attributes a template file sets, by name, with their type, getter and setter.
ATTINFO SOUNDMASTER::s_attributes[] = {
    VSK_ATT(SOUNDMASTER, "FileName", ATT_STRING, GetFileName, SetFileName),
    VSK_ATT(SOUNDMASTER, "VolumeRange", ATT_V2, GetVolumeRange, SetVolumeRange),
    VSK_ATT(SOUNDMASTER, "RateRange", ATT_V2, GetRateRange, SetRateRange),
    VSK_ATT(SOUNDMASTER, "UseGlobalRate", ATT_BOOL, GetUseGlobalRate, SetUseGlobalRate),
    VSK_ATT(SOUNDMASTER, "Group", ATT_ENUM, GetGroup, SetGroup, 1, kGroupNames[0]),
    VSK_ATT(SOUNDMASTER, "PreloadToMemory", ATT_BOOL, GetPreloadToMemory, SetPreloadToMemory),
    VSK_ATT(SOUNDMASTER, "StreamMpegAccurate", ATT_BOOL, GetStreamMpegAccurate, SetStreamMpegAccurate),
    VSK_ATT(SOUNDMASTER, "PlayerDistVolume", ATT_BOOL, GetPlayerDistVolumeFlag, SetPlayerDistVolume),
    VSK_ATT(SOUNDMASTER, "MinPlayerDist", ATT_FLOAT, GetMinPlayerDist, SetMinPlayerDist),
    VSK_ATT(SOUNDMASTER, "MaxPlayerDist", ATT_FLOAT, GetMaxPlayerDist, SetMaxPlayerDist),
    VSK_ATT(SOUNDMASTER, "UseProjectedDistance", ATT_BOOL, GetUseProjectedDistance, SetUseProjectedDistance),
    VSK_ATT(SOUNDMASTER, "VolumeDecayMode", ATT_ENUM, GetVolumeDecayMode, SetVolumeDecayMode, 1, kDecayModes[0]),
    VSK_ATT(SOUNDMASTER, "Priority", ATT_INT, GetPriority, SetPriority),
    VSK_ATT(SOUNDMASTER, "SingleInstance", ATT_BOOL, GetSingleInstance, SetSingleInstance),
    VSK_ATT(SOUNDMASTER, "ExclusiveGroup", ATT_INT, GetExclusiveGroup, SetExclusiveGroup),
    VSK_ATT(SOUNDMASTER, "DieOnDetach", ATT_BOOL, GetDieOnDetach, SetDieOnDetach),
    VSK_ATT(SOUNDMASTER, "DieFadeTime", ATT_FLOAT, GetDieFadeTime, SetDieFadeTime),
    VSK_ATT(SOUNDMASTER, "FadeOnPause", ATT_BOOL, GetFadeOnPause, SetFadeOnPause),
    VSK_ATT(SOUNDMASTER, "PauseWithGame", ATT_BOOL, GetPauseWithGame, SetPauseWithGame),
    VSK_ATT(SOUNDMASTER, "PauseFadeTime", ATT_FLOAT, GetPauseFadeTime, SetPauseFadeTime),
    VSK_ATT(SOUNDMASTER, "CanPauseStream", ATT_BOOL, GetCanPauseStream, SetCanPauseStream),
    VSK_ATT(SOUNDMASTER, "Loop", ATT_BOOL, GetLoop, SetLoop),
    VSK_ATT(SOUNDMASTER, "LoopStart", ATT_INT, GetLoopStart, SetLoopStart),
    VSK_ATT(SOUNDMASTER, "LoopEnd", ATT_INT, GetLoopEnd, SetLoopEnd),
    VSK_ATT(SOUNDMASTER, "Stream", ATT_BOOL, GetStream, SetStream),
    VSK_ATT(SOUNDMASTER, "PreloadStream", ATT_BOOL, GetPreloadStream, SetPreloadStream),
    ATTINFO{},
};

SOUNDMASTER::SOUNDMASTER(const char* shortName, RESOURCEMANAGER* manager) : ATTACHABLEMASTER(shortName, manager) {}

// The pooled blocks go back to their pools with the template.
SOUNDMASTER::~SOUNDMASTER()
{
    ReturnLoopBlock();
    ReturnStreamBlock();
}

// The path is the sound folder plus the file's name, with backslashes turned into slashes;
// setting it reads the template's loop keys from the file as well.
void SOUNDMASTER::SetFileName(const LITESTRING& name)
{
    const char* text = name.CStr() ? name.CStr() : "";
    m_fileName.Assign(text);
    char path[512];
    std::snprintf(path, 511, "%s%s", kSoundFolder, text); // at most 510 characters
    for (char* c = path; *c; ++c)
        if (*c == '\\')
            *c = '/';
    m_fullPath.Assign(path);
    LoadKeys();
}

void SOUNDMASTER::SetVolumeRange(const VECTOR2& range)
{
    const float lo = range.x, hi = range.y;
    if (lo >= 0.0f && lo <= 1.0f && hi >= 0.0f && hi <= 1.0f && hi >= lo)
        m_volumeRange = range;
}

// Turning looping on takes a loop block (start 0, end -1: the sound's end); turning it off gives
// the block back, and with it the loop points.
void SOUNDMASTER::SetLoop(bool on)
{
    const uint8_t state = on ? 1 : 0;
    if (state == m_loopState)
        return;
    m_loopState = state;
    ReturnLoopBlock();
    if (state == 1)
        LoopBlock();
}

void SOUNDMASTER::SetLoopStart(int32_t ms)
{
    LOOPBLOCK* block = LoopBlock();
    if (!block || ms < 0 || (block->end >= 0 && ms >= block->end))
        return;
    block->start = ms;
}

void SOUNDMASTER::SetLoopEnd(int32_t ms)
{
    LOOPBLOCK* block = LoopBlock();
    if (!block || (ms >= 0 && block->start >= ms))
        return;
    block->end = ms;
}

// Streaming takes a stream block for its flags; bit 0 of the flags preloads the stream.
void SOUNDMASTER::SetStream(bool on)
{
    const uint8_t state = on ? 1 : 0;
    if (state == m_streamState)
        return;
    m_streamState = state;
    ReturnStreamBlock();
    if (state == 1)
        StreamBlock();
}

void SOUNDMASTER::SetPreloadStream(bool on)
{
    if (STREAMBLOCK* block = StreamBlock())
        block->flags = on ? (block->flags | 1u) : (block->flags & ~1u);
}

// The defaults answer for a template that does not loop: from 0 to the sound's end.
int32_t SOUNDMASTER::GetLoopStart()
{
    const LOOPBLOCK* block = LoopBlock();
    return block ? block->start : 0;
}

int32_t SOUNDMASTER::GetLoopEnd()
{
    const LOOPBLOCK* block = LoopBlock();
    return block ? block->end : -1;
}

bool SOUNDMASTER::GetPreloadStream()
{
    const STREAMBLOCK* block = StreamBlock();
    return block && (block->flags & 1u) != 0;
}

SOUNDMASTER::LOOPBLOCK* SOUNDMASTER::LoopBlock()
{
    if (m_loopState != 1)
        return nullptr;
    if (!m_loopBlock) {
        m_loopBlock = static_cast<LOOPBLOCK*>(BlockPool<LOOPBLOCK>()->malloc());
        if (m_loopBlock)
            *m_loopBlock = LOOPBLOCK{0, -1};
    }
    return m_loopBlock;
}

SOUNDMASTER::STREAMBLOCK* SOUNDMASTER::StreamBlock()
{
    if (m_streamState != 1)
        return nullptr;
    if (!m_streamBlock) {
        m_streamBlock = static_cast<STREAMBLOCK*>(BlockPool<STREAMBLOCK>()->malloc());
        if (m_streamBlock)
            *m_streamBlock = STREAMBLOCK{0};
    }
    return m_streamBlock;
}

void SOUNDMASTER::ReturnLoopBlock()
{
    if (m_loopBlock)
        BlockPool<LOOPBLOCK>()->free(m_loopBlock);
    m_loopBlock = nullptr;
}

void SOUNDMASTER::ReturnStreamBlock()
{
    if (m_streamBlock)
        BlockPool<STREAMBLOCK>()->free(m_streamBlock);
    m_streamBlock = nullptr;
}

// Through the setters, so the same checks apply as when read from a file.
bool SOUNDMASTER::CopyFrom(CMDBASE* other)
{
    if (!ATTACHABLEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<SOUNDMASTER*>(other);
    if (!source)
        return false;
    SetFileName(source->m_fileName);
    SetVolumeRange(source->m_volumeRange);
    SetRateRange(source->m_rateRange);
    SetUseGlobalRate(source->GetUseGlobalRate());
    SetGroup(source->m_group);
    SetPreloadToMemory(source->GetPreloadToMemory());
    SetStreamMpegAccurate(source->GetStreamMpegAccurate());
    SetPlayerDistVolume(source->GetPlayerDistVolumeFlag());
    SetMinPlayerDist(source->m_minPlayerDist);
    SetMaxPlayerDist(source->m_maxPlayerDist);
    SetUseProjectedDistance(source->GetUseProjectedDistance());
    SetVolumeDecayMode(source->m_decayMode);
    SetPriority(source->m_priority);
    SetSingleInstance(source->GetSingleInstance());
    SetExclusiveGroup(source->m_exclusiveGroup);
    SetDieOnDetach(source->GetDieOnDetach());
    SetDieFadeTime(source->m_dieFadeTime);
    SetFadeOnPause(source->GetFadeOnPause());
    SetPauseWithGame(source->GetPauseWithGame());
    SetPauseFadeTime(source->m_pauseFadeTime);
    SetCanPauseStream(source->GetCanPauseStream());
    SetLoop(source->GetLoop());
    if (source->GetLoop()) {
        SetLoopStart(source->GetLoopStart());
        SetLoopEnd(source->GetLoopEnd());
    }
    SetStream(source->GetStream());
    if (source->GetStream())
        SetPreloadStream(source->GetPreloadStream());
    return true;
}

float SOUNDMASTER::PickFromRange(const VECTOR2& range) { return FLOATRANGE{range.x, range.y}.GetRandom(); }

} // namespace vossik

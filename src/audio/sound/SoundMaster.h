#pragma once
#include "Resources/system/AttachableMaster.h"
#include "Resources/kinds/Timeline.h"
#include "core/text/LiteString.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// Template flag bits (the ten boolean attributes).
enum : uint32_t {
    kSoundUseGlobalRate = 0x1,
    kSoundPreloadToMemory = 0x2,
    kSoundStreamMpegAccurate = 0x4,
    kSoundPlayerDistVolume = 0x8,
    kSoundUseProjectedDistance = 0x10,
    kSoundSingleInstance = 0x20,
    kSoundDieOnDetach = 0x40,
    kSoundFadeOnPause = 0x80,
    kSoundPauseWithGame = 0x100,
    kSoundCanPauseStream = 0x200,
};

// Channel groups a template plays on, and how its volume falls with the listener distance.
enum : int32_t { kSoundGroupSample = 0, kSoundGroupMusic = 1, kSoundGroupCinematic = 2 };
enum : int32_t { kSoundDecayLineal = 0, kSoundDecayLog = 1 };

// One sound the game plays: an audio file below data/sound/ and how its instances behave.
// The loop and stream settings live in small pooled blocks that exist only while their
// switch is on; reading them with the switch off gives 0, -1 and false.
class SOUNDMASTER : public ATTACHABLEMASTER, public TIMELINEOBJECT {
public:
    static constexpr const char* kSoundFolder = "data/sound/";

    SOUNDMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~SOUNDMASTER() override;

    VSK_RUNNER_TYPE(runner::SOUNDMASTER)
    // Every attribute through its setter, in table order; the loop points only with the loop
    // on, the stream preload only with the stream on.
    bool CopyFrom(CMDBASE* other) override;
    const char* GetKeysFileName() override { return m_fullPath.CStr(); }

    virtual void SetFileName(const LITESTRING& name);
    virtual void SetVolumeRange(const VECTOR2& range); // ignored outside 0..1 or with max < min
    virtual void SetRateRange(const VECTOR2& range) { m_rateRange = range; }
    virtual void SetUseGlobalRate(bool on) { SetFlag(kSoundUseGlobalRate, on); }
    virtual void SetGroup(int32_t group) { m_group = group; }
    virtual void SetPreloadToMemory(bool on) { SetFlag(kSoundPreloadToMemory, on); }
    virtual void SetStreamMpegAccurate(bool on) { SetFlag(kSoundStreamMpegAccurate, on); }
    virtual void SetPlayerDistVolume(bool on) { SetFlag(kSoundPlayerDistVolume, on); }
    virtual void SetMinPlayerDist(float d) { m_minPlayerDist = d; }
    virtual void SetMaxPlayerDist(float d) { m_maxPlayerDist = d; }
    virtual void SetUseProjectedDistance(bool on) { SetFlag(kSoundUseProjectedDistance, on); }
    virtual void SetVolumeDecayMode(int32_t mode) { m_decayMode = mode; }
    virtual void SetPriority(int32_t priority) { m_priority = priority; }
    virtual void SetSingleInstance(bool on) { SetFlag(kSoundSingleInstance, on); }
    virtual void SetExclusiveGroup(int32_t group) { m_exclusiveGroup = group; }
    virtual void SetDieOnDetach(bool on) { SetFlag(kSoundDieOnDetach, on); }
    virtual void SetDieFadeTime(float seconds) { m_dieFadeTime = seconds; }
    virtual void SetFadeOnPause(bool on) { SetFlag(kSoundFadeOnPause, on); }
    virtual void SetPauseWithGame(bool on) { SetFlag(kSoundPauseWithGame, on); }
    virtual void SetPauseFadeTime(float seconds) { m_pauseFadeTime = seconds; }
    virtual void SetCanPauseStream(bool on) { SetFlag(kSoundCanPauseStream, on); }
    virtual void SetLoop(bool on);
    // Milliseconds, only with the loop on; a negative start, or one at or after a set end, is
    // ignored.
    virtual void SetLoopStart(int32_t ms);
    virtual void SetLoopEnd(int32_t ms); // negative: the end of the sound; at or before the start: ignored
    virtual void SetStream(bool on);
    virtual void SetPreloadStream(bool on);
    virtual bool GetPlayerDistVolume() const { return HasFlag(kSoundPlayerDistVolume); }
    virtual uint32_t GetLength() { return 0; }

    const LITESTRING& GetFileName() const { return m_fileName; }
    const LITESTRING& GetFullPath() const { return m_fullPath; }
    const VECTOR2& GetVolumeRange() const { return m_volumeRange; }
    const VECTOR2& GetRateRange() const { return m_rateRange; }
    int32_t GetGroup() const { return m_group; }
    float GetMinPlayerDist() const { return m_minPlayerDist; }
    float GetMaxPlayerDist() const { return m_maxPlayerDist; }
    int32_t GetVolumeDecayMode() const { return m_decayMode; }
    int32_t GetPriority() const { return m_priority; }
    int32_t GetExclusiveGroup() const { return m_exclusiveGroup; }
    float GetDieFadeTime() const { return m_dieFadeTime; }
    float GetPauseFadeTime() const { return m_pauseFadeTime; }
    bool GetLoop() const { return m_loopState == 1; }
    int32_t GetLoopStart();
    int32_t GetLoopEnd();
    bool GetStream() const { return m_streamState == 1; }
    bool GetPreloadStream();
    uint32_t GetFlags() const { return m_flags; }
    bool HasFlag(uint32_t bit) const { return (m_flags & bit) != 0; }

    bool GetUseGlobalRate() const { return HasFlag(kSoundUseGlobalRate); }
    bool GetPreloadToMemory() const { return HasFlag(kSoundPreloadToMemory); }
    bool GetStreamMpegAccurate() const { return HasFlag(kSoundStreamMpegAccurate); }
    bool GetPlayerDistVolumeFlag() const { return HasFlag(kSoundPlayerDistVolume); }
    bool GetUseProjectedDistance() const { return HasFlag(kSoundUseProjectedDistance); }
    bool GetSingleInstance() const { return HasFlag(kSoundSingleInstance); }
    bool GetDieOnDetach() const { return HasFlag(kSoundDieOnDetach); }
    bool GetFadeOnPause() const { return HasFlag(kSoundFadeOnPause); }
    bool GetPauseWithGame() const { return HasFlag(kSoundPauseWithGame); }
    bool GetCanPauseStream() const { return HasFlag(kSoundCanPauseStream); }

    // A pick from a range: min + r / 32767 * (max - min) with the engine's 15-bit generator (min
    // for an empty or reversed range).
    static float PickFromRange(const VECTOR2& range);

    static ATTINFO s_attributes[];

protected:
    struct LOOPBLOCK {
        int32_t start;
        int32_t end;
    };
    struct STREAMBLOCK {
        uint32_t flags;
    };
    LOOPBLOCK* LoopBlock(); // from its pool at first use; null while the loop is off or the pool is spent

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    STREAMBLOCK* StreamBlock();
    void ReturnLoopBlock();
    void ReturnStreamBlock();

    VECTOR2 m_volumeRange{0.5f, 0.5f};
    VECTOR2 m_rateRange{1.0f, 1.0f};
    LITESTRING m_fileName;
    int32_t m_group = kSoundGroupSample;
    float m_minPlayerDist = 0.0f;
    float m_maxPlayerDist = 0.0f;
    int32_t m_decayMode = kSoundDecayLineal;
    int32_t m_priority = 128;
    int32_t m_exclusiveGroup = -1;
    float m_dieFadeTime = 0.0f;
    float m_pauseFadeTime = 0.3f;
    uint32_t m_flags = kSoundUseGlobalRate | kSoundPauseWithGame;
    uint8_t m_loopState = 0;
    LOOPBLOCK* m_loopBlock = nullptr;
    uint8_t m_streamState = 0;
    STREAMBLOCK* m_streamBlock = nullptr;
    LITESTRING m_fullPath;
};

} // namespace vossik

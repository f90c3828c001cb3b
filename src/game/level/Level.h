/*
 * Keeps a map's settings as plain fields, each reached through a virtual setter and a const getter
 * that the attribute table pairs under one key name. Most setters only store, while the
 * background, fog, far clipping and time factor ones also pass the value on to the renderer,
 * camera or kernel when those exist. On/off settings share one flag word, and the precache names
 * live in a fixed array with a separate count. Creation makes the level the global one and selects
 * the game configuration it names, so that name has to be set before OnCreate runs.
 */
#pragma once
// The level-wide settings of a map: fog, clear colour, far clipping and time scale pushed into
// the renderer, camera and kernel as they are set; post-processing values the game copies into
// the renderer each frame; gravity, play tuning, weapon upgrade levels and the game
// configuration to use. One level is the global one (the last created). Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "game/common/GameClassType.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// A setting lives in four places that must stay in step: the field, its Set/Get pair, its row in
// s_attributes and its line in CopyFrom. A setting left out of CopyFrom keeps the destination's
// old value after a copy. The fields are public, but writing one directly skips the hand-over its
// setter may do.
class LEVEL : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    // Closed by an empty ATTINFO, which has to stay last. Each row's accessor names are pasted
    // together from the key, so renaming a key means renaming its getter and setter too.
    static ATTINFO s_attributes[];

    // Both the size of the name array and the element count given to the PrecachePrefix attribute,
    // so valid indexes run from 0 to 63.
    static constexpr int32_t kMaxPrecachePrefixes = 64;
    // Each value is a single separate bit, so the settings can be combined and changed
    // independently in levelFlags. A new one needs the next unused bit, 0x20.
    enum LEVELFLAGS : uint32_t {
        LEVEL_HARDREPLAY = 0x01,
        LEVEL_SHOWSHADOWBOXHELPERS = 0x02,
        LEVEL_QUADTREEHELPERS = 0x04,
        LEVEL_FOGENABLED = 0x08,
        LEVEL_COLORCORRECTION = 0x10,
    };

    // Only sets the type name. The level does not become the global one until OnCreate, so
    // Current() does not return it before then.
    LEVEL();
    // The global level reference is cleared only when it names this level; a level that was
    // replaced leaves the newer one in place.
    ~LEVEL() override;
    // The level actor of the map now loaded; null before one is created and between levels.
    static LEVEL* Current();

    // Returns the base class's result, whatever happens to the level's own keys. A source that is
    // null, not a LEVEL, or this same object leaves those keys untouched. Because the copy uses
    // the setters, it changes the live background, fog, far clipping and time factor even when
    // this level is not the global one. The game configuration is copied as a name only and is not
    // selected here.
    bool CopyFrom(CMDBASE* source) override;
    // Created once (a second call changes nothing); active from the start and off only by hand;
    // becomes the global level (reporting one it replaces) and makes its game configuration
    // current.
    void OnCreate() override;

    // Attribute setters, in table order; BGColor, FogEnabled, FogColor, FogStart, FogEnd,
    // FarClipping and TimeFactor take effect at once.
    virtual void SetLevelConfig(const LITESTRING& v) { levelConfig.Assign(v.CStr()); }
    virtual void SetSceneLevels(int32_t v) { sceneLevels = v; }
    // Stores the name without selecting the configuration. OnCreate does the selecting, and does
    // nothing for an empty name, so a name set after creation has no effect through this class.
    virtual void SetGameConfig(const LITESTRING& v) { gameConfig.Assign(v.CStr()); }
    virtual void SetCinematic(const LITESTRING& v) { cinematic.Assign(v.CStr()); }
    virtual void SetMinimumHeight(float v) { minimumHeight = v; }
    virtual void SetHardReplay(bool on) { SetLevelFlag(LEVEL_HARDREPLAY, on); }
    virtual void SetStartFov(float v) { startFov = v; }
    virtual void SetGravity(float v) { gravity = v; }
    virtual void SetShadowFarClip(float v) { shadowFarClip = v; }
    virtual void SetShadowHeight(float v) { shadowHeight = v; }
    virtual void SetShowShadowBoxHelpers(bool on) { SetLevelFlag(LEVEL_SHOWSHADOWBOXHELPERS, on); }
    virtual void SetQuadTreeHelpers(bool on) { SetLevelFlag(LEVEL_QUADTREEHELPERS, on); }
    virtual void SetBGColor(RGB v);
    virtual void SetFogEnabled(bool on);
    // This setter and the next two each send colour, start and end together, so the renderer
    // briefly gets a mix of new and old values. Starting from the defaults 0.1 and 1.5, setting
    // the start to 10 sends 10 and 1.5 until SetFogEnd follows.
    virtual void SetFogColor(RGB v);
    virtual void SetFogStart(float v);
    virtual void SetFogEnd(float v);
    // The field is stored in any case, but the camera changes only if there is a render view with
    // a drawing camera at that moment.
    virtual void SetFarClipping(float v);
    // From here to SetFocusFarUnFocus the setters store and do nothing more. These values are
    // fetched afresh each frame, so a change needs no call to the renderer.
    virtual void SetColorBlueIn(const VECTOR2& v) { colorBlueIn = v; }
    virtual void SetColorBlueOut(const VECTOR2& v) { colorBlueOut = v; }
    virtual void SetColorRedIn(const VECTOR2& v) { colorRedIn = v; }
    virtual void SetColorRedOut(const VECTOR2& v) { colorRedOut = v; }
    virtual void SetColorGreenIn(const VECTOR2& v) { colorGreenIn = v; }
    virtual void SetColorGreenOut(const VECTOR2& v) { colorGreenOut = v; }
    virtual void SetGlobalIn(const VECTOR2& v) { globalIn = v; }
    virtual void SetGlobalOut(const VECTOR2& v) { globalOut = v; }
    virtual void SetGamma(const VECTOR4& v) { gamma = v; }
    virtual void SetColorCorrection(bool on) { SetLevelFlag(LEVEL_COLORCORRECTION, on); }
    virtual void SetSepiaColor(const VECTOR3& v) { sepiaColor = v; }
    virtual void SetTargetingSepiaColor(const VECTOR3& v) { targetingSepiaColor = v; }
    virtual void SetSepiaLevel(float v) { sepiaLevel = v; }
    virtual void SetTargetingSepiaLevel(float v) { targetingSepiaLevel = v; }
    virtual void SetNoiseFactor(float v) { noiseFactor = v; }
    virtual void SetIrNoiseFactor(float v) { irNoiseFactor = v; }
    virtual void SetIrSepiaColor(const VECTOR3& v) { irSepiaColor = v; }
    virtual void SetIrSepiaLevel(float v) { irSepiaLevel = v; }
    virtual void SetIrBloomFactor(float v) { irBloomFactor = v; }
    virtual void SetIrBloomThreshold(float v) { irBloomThreshold = v; }
    virtual void SetBloomSourceFactor(float v) { bloomSourceFactor = v; }
    virtual void SetBloomFactor(float v) { bloomFactor = v; }
    virtual void SetBloomThreshold(float v) { bloomThreshold = v; }
    virtual void SetBloomLightFilter(const VECTOR3& v) { bloomLightFilter = v; }
    virtual void SetBloomColorFilter(const VECTOR3& v) { bloomColorFilter = v; }
    virtual void SetBloomBlurMultiplier(float v) { bloomBlurMultiplier = v; }
    virtual void SetBloomBlurMean(float v) { bloomBlurMean = v; }
    virtual void SetBloomBlurDeviation(float v) { bloomBlurDeviation = v; }
    virtual void SetBloomBlurError(const VECTOR4& v) { bloomBlurError = v; }
    virtual void SetFocusBlurFactor(float v) { focusBlurFactor = v; }
    virtual void SetFocusBlurMultiplier(float v) { focusBlurMultiplier = v; }
    virtual void SetFocusBlurMean(float v) { focusBlurMean = v; }
    virtual void SetFocusBlurDeviation(float v) { focusBlurDeviation = v; }
    virtual void SetFocusBlurError(const VECTOR4& v) { focusBlurError = v; }
    virtual void SetFocusNearUnfocus(float v) { focusNearUnfocus = v; }
    virtual void SetFocusPlaneStart(float v) { focusPlaneStart = v; }
    virtual void SetFocusPlaneEnd(float v) { focusPlaneEnd = v; }
    virtual void SetFocusFarUnFocus(float v) { focusFarUnFocus = v; }
    // Keeps a copy for the getter and writes the same value to the kernel, whose copy is the one
    // that scales the game step. With no kernel only the field changes.
    virtual void SetTimeFactor(float v);
    virtual void SetWaitTimeOnStartGame(float v) { waitTimeOnStartGame = v; }
    virtual void SetFusionBeamLevel(int32_t v) { fusionBeamLevel = v; }
    virtual void SetQuantumShockLevel(int32_t v) { quantumShockLevel = v; }
    virtual void SetPlasmaInductorLevel(int32_t v) { plasmaInductorLevel = v; }
    virtual void SetGloopSprayerLevel(int32_t v) { gloopSprayerLevel = v; }
    // Grows the list to a multiple of four holding index, at most 64; other indexes are ignored.
    virtual void SetPrecachePrefix(int32_t index, const LITESTRING& v);

    // The string and vector getters return references to the fields, so a held reference shows
    // later changes and must not outlive the level.
    const LITESTRING& GetLevelConfig() const { return levelConfig; }
    int32_t GetSceneLevels() const { return sceneLevels; }
    const LITESTRING& GetGameConfig() const { return gameConfig; }
    const LITESTRING& GetCinematic() const { return cinematic; }
    float GetMinimumHeight() const { return minimumHeight; }
    bool GetHardReplay() const { return (levelFlags & LEVEL_HARDREPLAY) != 0; }
    float GetStartFov() const { return startFov; }
    float GetGravity() const { return gravity; }
    float GetShadowFarClip() const { return shadowFarClip; }
    float GetShadowHeight() const { return shadowHeight; }
    bool GetShowShadowBoxHelpers() const { return (levelFlags & LEVEL_SHOWSHADOWBOXHELPERS) != 0; }
    bool GetQuadTreeHelpers() const { return (levelFlags & LEVEL_QUADTREEHELPERS) != 0; }
    RGB GetBGColor() const { return bgColor; }
    bool GetFogEnabled() const { return (levelFlags & LEVEL_FOGENABLED) != 0; }
    RGB GetFogColor() const { return fogColor; }
    float GetFogStart() const { return fogStart; }
    float GetFogEnd() const { return fogEnd; }
    float GetFarClipping() const { return farClipping; }
    const VECTOR2& GetColorBlueIn() const { return colorBlueIn; }
    const VECTOR2& GetColorBlueOut() const { return colorBlueOut; }
    const VECTOR2& GetColorRedIn() const { return colorRedIn; }
    const VECTOR2& GetColorRedOut() const { return colorRedOut; }
    const VECTOR2& GetColorGreenIn() const { return colorGreenIn; }
    const VECTOR2& GetColorGreenOut() const { return colorGreenOut; }
    const VECTOR2& GetGlobalIn() const { return globalIn; }
    const VECTOR2& GetGlobalOut() const { return globalOut; }
    const VECTOR4& GetGamma() const { return gamma; }
    bool GetColorCorrection() const { return (levelFlags & LEVEL_COLORCORRECTION) != 0; }
    const VECTOR3& GetSepiaColor() const { return sepiaColor; }
    const VECTOR3& GetTargetingSepiaColor() const { return targetingSepiaColor; }
    float GetSepiaLevel() const { return sepiaLevel; }
    float GetTargetingSepiaLevel() const { return targetingSepiaLevel; }
    float GetNoiseFactor() const { return noiseFactor; }
    float GetIrNoiseFactor() const { return irNoiseFactor; }
    const VECTOR3& GetIrSepiaColor() const { return irSepiaColor; }
    float GetIrSepiaLevel() const { return irSepiaLevel; }
    float GetIrBloomFactor() const { return irBloomFactor; }
    float GetIrBloomThreshold() const { return irBloomThreshold; }
    float GetBloomSourceFactor() const { return bloomSourceFactor; }
    float GetBloomFactor() const { return bloomFactor; }
    float GetBloomThreshold() const { return bloomThreshold; }
    const VECTOR3& GetBloomLightFilter() const { return bloomLightFilter; }
    const VECTOR3& GetBloomColorFilter() const { return bloomColorFilter; }
    float GetBloomBlurMultiplier() const { return bloomBlurMultiplier; }
    float GetBloomBlurMean() const { return bloomBlurMean; }
    float GetBloomBlurDeviation() const { return bloomBlurDeviation; }
    const VECTOR4& GetBloomBlurError() const { return bloomBlurError; }
    float GetFocusBlurFactor() const { return focusBlurFactor; }
    float GetFocusBlurMultiplier() const { return focusBlurMultiplier; }
    float GetFocusBlurMean() const { return focusBlurMean; }
    float GetFocusBlurDeviation() const { return focusBlurDeviation; }
    const VECTOR4& GetFocusBlurError() const { return focusBlurError; }
    float GetFocusNearUnfocus() const { return focusNearUnfocus; }
    float GetFocusPlaneStart() const { return focusPlaneStart; }
    float GetFocusPlaneEnd() const { return focusPlaneEnd; }
    float GetFocusFarUnFocus() const { return focusFarUnFocus; }
    float GetTimeFactor() const { return timeFactor; }
    float GetWaitTimeOnStartGame() const { return waitTimeOnStartGame; }
    int32_t GetFusionBeamLevel() const { return fusionBeamLevel; }
    int32_t GetQuantumShockLevel() const { return quantumShockLevel; }
    int32_t GetPlasmaInductorLevel() const { return plasmaInductorLevel; }
    int32_t GetGloopSprayerLevel() const { return gloopSprayerLevel; }
    // The empty name past the list.
    const LITESTRING& GetPrecachePrefix(int32_t index) const;
    // Counts slots, not names that were filled in. Setting only index 4 gives (4 + 1 + 3) / 4 * 4
    // = 8, and the slots that were not set read as empty names.
    int32_t PrecachePrefixCount() const { return precacheCount; }
    // The whole word, to be tested against the LEVELFLAGS bits.
    uint32_t GetLevelFlags() const { return levelFlags; }

    // The initial values below are set without going through the setters, so constructing a level
    // does not touch the renderer, camera or kernel.
    LITESTRING levelConfig;
    int32_t sceneLevels = 5;
    LITESTRING gameConfig;
    LITESTRING cinematic;
    float minimumHeight = 0.0f;
    float startFov = 30.0f;
    float gravity = -9.8f;
    float shadowFarClip = 40.0f;
    float shadowHeight = 10.0f;
    RGB bgColor{0, 0, 0};
    RGB fogColor{128, 128, 128};
    // Fog start and end are distances from the eye. Neither setter compares the two, so keeping
    // the start below the end is up to whoever sets them.
    float fogStart = 0.1f;
    float fogEnd = 1.5f;
    float farClipping = 100.0f;
    VECTOR2 colorBlueIn{0.0f, 1.0f};
    VECTOR2 colorBlueOut{0.0f, 1.0f};
    VECTOR2 colorRedIn{0.0f, 1.0f};
    VECTOR2 colorRedOut{0.0f, 1.0f};
    VECTOR2 colorGreenIn{0.0f, 1.0f};
    VECTOR2 colorGreenOut{0.0f, 1.0f};
    VECTOR2 globalIn{0.0f, 1.0f};
    VECTOR2 globalOut{0.0f, 1.0f};
    VECTOR4 gamma{1.0f, 1.0f, 1.0f, 1.0f};
    VECTOR3 sepiaColor{0.75f, 0.75f, 0.65f};
    VECTOR3 targetingSepiaColor{0.75f, 0.75f, 0.75f};
    float sepiaLevel = 0.0f;
    float targetingSepiaLevel = 1.0f;
    float noiseFactor = 0.0f;
    float irNoiseFactor = 0.3f;
    VECTOR3 irSepiaColor{0.0f, 1.0f, 0.0f};
    float irSepiaLevel = 1.0f;
    float irBloomFactor = 3.0f;
    float irBloomThreshold = 0.0f;
    float bloomSourceFactor = 1.0f;
    float bloomFactor = 2.0f;
    float bloomThreshold = 0.8f;
    VECTOR3 bloomLightFilter{1.0f, 1.0f, 1.0f};
    VECTOR3 bloomColorFilter{1.0f, 1.0f, 1.0f};
    float bloomBlurMultiplier = 2.0f;
    float bloomBlurMean = 0.0f;
    float bloomBlurDeviation = 0.8f;
    VECTOR4 bloomBlurError{0.0f, 0.0f, 1.0f, 1.0f};
    float focusBlurFactor = 1.0f;
    float focusBlurMultiplier = 2.0f;
    float focusBlurMean = 0.0f;
    float focusBlurDeviation = 0.8f;
    VECTOR4 focusBlurError{0.0f, 0.0f, 0.5f, 0.5f};
    // The four focus distances rise by default, 5, 10, 1000 and 2000. The setters do not enforce
    // that order.
    float focusNearUnfocus = 5.0f;
    float focusPlaneStart = 10.0f;
    float focusPlaneEnd = 1000.0f;
    float focusFarUnFocus = 2000.0f;
    float timeFactor = 1.0f;
    float waitTimeOnStartGame = 1.0f;
    // The four weapon levels start at 1 and are stored as given, with no range check.
    int32_t fusionBeamLevel = 1;
    int32_t quantumShockLevel = 1;
    int32_t plasmaInductorLevel = 1;
    int32_t gloopSprayerLevel = 1;

private:
    // Changes one bit and leaves the others alone. From the default 0x10, turning fog on gives
    // 0x18, and turning colour correction off after that gives 0x08.
    void SetLevelFlag(uint32_t bit, bool on) { levelFlags = on ? (levelFlags | bit) : (levelFlags & ~bit); }

    // Colour correction is the only setting here that starts on.
    uint32_t levelFlags = LEVEL_COLORCORRECTION;
    // Held inside the level and never reallocated, so a reference from GetPrecachePrefix to a
    // listed slot stays valid when the list grows. CopyFrom empties all 64 slots first, so no old
    // name can reappear once the count covers its slot again.
    LITESTRING precachePrefixes[kMaxPrecachePrefixes];
    // A multiple of four from 0 to 64. Slots at or beyond it are read as the empty name. Setting a
    // name can only raise it, even when the name is empty, and only CopyFrom puts it back to 0.
    int32_t precacheCount = 0;
};

} // namespace vossik

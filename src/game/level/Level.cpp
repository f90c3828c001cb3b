// The level actor: background colour, fog, far clipping, time factor and precache prefix.
#include "game/level/Level.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "game/common/GameConfig.h"
#include "game/common/GamePlay.h"
#include "render/device/RenderView.h"

namespace vossik {

namespace {

// The level actor of the map now loaded; set at its creation, cleared when it goes.
LEVEL* g_globalLevel = nullptr;

} // namespace

#define VSK_LEVEL_ATT(Name, Code, ...) VSK_ATT(LEVEL, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

// The level file's keys: its templates and play values, then the look the renderer and the bloom
// pass read (fog, colour levels, sepia, noise, bloom, focus blur), then timing and the weapons' levels.
ATTINFO LEVEL::s_attributes[] = {
    VSK_LEVEL_ATT(LevelConfig, ATT_STRING),
    VSK_LEVEL_ATT(SceneLevels, ATT_INT),
    VSK_LEVEL_ATT(GameConfig, ATT_STRING),
    VSK_LEVEL_ATT(Cinematic, ATT_STRING),
    VSK_LEVEL_ATT(MinimumHeight, ATT_FLOAT),
    VSK_LEVEL_ATT(HardReplay, ATT_BOOL),
    VSK_LEVEL_ATT(StartFov, ATT_FLOAT),
    VSK_LEVEL_ATT(Gravity, ATT_FLOAT),
    VSK_LEVEL_ATT(ShadowFarClip, ATT_FLOAT),
    VSK_LEVEL_ATT(ShadowHeight, ATT_FLOAT),
    VSK_LEVEL_ATT(ShowShadowBoxHelpers, ATT_BOOL),
    VSK_LEVEL_ATT(QuadTreeHelpers, ATT_BOOL),
    VSK_LEVEL_ATT(BGColor, ATT_RGB),
    VSK_LEVEL_ATT(FogEnabled, ATT_BOOL),
    VSK_LEVEL_ATT(FogColor, ATT_RGB),
    VSK_LEVEL_ATT(FogStart, ATT_FLOAT),
    VSK_LEVEL_ATT(FogEnd, ATT_FLOAT),
    VSK_LEVEL_ATT(FarClipping, ATT_FLOAT),
    VSK_LEVEL_ATT(ColorBlueIn, ATT_V2),
    VSK_LEVEL_ATT(ColorBlueOut, ATT_V2),
    VSK_LEVEL_ATT(ColorRedIn, ATT_V2),
    VSK_LEVEL_ATT(ColorRedOut, ATT_V2),
    VSK_LEVEL_ATT(ColorGreenIn, ATT_V2),
    VSK_LEVEL_ATT(ColorGreenOut, ATT_V2),
    VSK_LEVEL_ATT(GlobalIn, ATT_V2),
    VSK_LEVEL_ATT(GlobalOut, ATT_V2),
    VSK_LEVEL_ATT(Gamma, ATT_V4),
    VSK_LEVEL_ATT(ColorCorrection, ATT_BOOL),
    VSK_LEVEL_ATT(SepiaColor, ATT_V3),
    VSK_LEVEL_ATT(TargetingSepiaColor, ATT_V3),
    VSK_LEVEL_ATT(SepiaLevel, ATT_FLOAT),
    VSK_LEVEL_ATT(TargetingSepiaLevel, ATT_FLOAT),
    VSK_LEVEL_ATT(NoiseFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(IrNoiseFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(IrSepiaColor, ATT_V3),
    VSK_LEVEL_ATT(IrSepiaLevel, ATT_FLOAT),
    VSK_LEVEL_ATT(IrBloomFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(IrBloomThreshold, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomSourceFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomThreshold, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomLightFilter, ATT_V3),
    VSK_LEVEL_ATT(BloomColorFilter, ATT_V3),
    VSK_LEVEL_ATT(BloomBlurMultiplier, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomBlurMean, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomBlurDeviation, ATT_FLOAT),
    VSK_LEVEL_ATT(BloomBlurError, ATT_V4),
    VSK_LEVEL_ATT(FocusBlurFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusBlurMultiplier, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusBlurMean, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusBlurDeviation, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusBlurError, ATT_V4),
    VSK_LEVEL_ATT(FocusNearUnfocus, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusPlaneStart, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusPlaneEnd, ATT_FLOAT),
    VSK_LEVEL_ATT(FocusFarUnFocus, ATT_FLOAT),
    VSK_LEVEL_ATT(TimeFactor, ATT_FLOAT),
    VSK_LEVEL_ATT(WaitTimeOnStartGame, ATT_FLOAT),
    VSK_LEVEL_ATT(FusionBeamLevel, ATT_INT),
    VSK_LEVEL_ATT(QuantumShockLevel, ATT_INT),
    VSK_LEVEL_ATT(PlasmaInductorLevel, ATT_INT),
    VSK_LEVEL_ATT(GloopSprayerLevel, ATT_INT),
    VSK_LEVEL_ATT(PrecachePrefix, ATT_STRING, LEVEL::kMaxPrecachePrefixes),
    ATTINFO{},
};

#undef VSK_LEVEL_ATT

namespace {
CMDINFO g_levelCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS LEVEL::s_runner{"LEVEL", "Level", &runner::ACTOR, g_levelCommands, LEVEL::s_attributes};

LEVEL::LEVEL() { actorTypeName = "LEVEL"; }

LEVEL::~LEVEL()
{
    if (g_globalLevel == this)
        g_globalLevel = nullptr;
}

LEVEL* LEVEL::Current() { return g_globalLevel; }

// The look setters hand their value to the renderer at once, so a script's change shows the same
// frame.
void LEVEL::SetBGColor(RGB v)
{
    bgColor = v;
    if (IRENDERVIEW* r = RenderView())
        r->SetBackground(v);
}

// The flag is kept with the level; the renderer's fog is switched only on a change.
void LEVEL::SetFogEnabled(bool on)
{
    SetLevelFlag(LEVEL_FOGENABLED, on);
    if (IRENDERVIEW* r = RenderView())
        r->SwitchFog(on);
}

// Fog colour, start and end (in units from the eye) go to the renderer together.
void LEVEL::SetFogColor(RGB v)
{
    fogColor = v;
    if (IRENDERVIEW* r = RenderView())
        r->SetLevelFog(fogColor, fogStart, fogEnd);
}

void LEVEL::SetFogStart(float v)
{
    fogStart = v;
    if (IRENDERVIEW* r = RenderView())
        r->SetLevelFog(fogColor, fogStart, fogEnd);
}

void LEVEL::SetFogEnd(float v)
{
    fogEnd = v;
    if (IRENDERVIEW* r = RenderView())
        r->SetLevelFog(fogColor, fogStart, fogEnd);
}

// Far clipping in units from the eye.
void LEVEL::SetFarClipping(float v)
{
    farClipping = v;
    if (IRENDERVIEW* r = RenderView())
        if (CAMERA* camera = r->DrawingCamera())
            camera->SetFarClipping(v);
}

// The time factor is the kernel's: it scales the game step the whole game runs on.
void LEVEL::SetTimeFactor(float v)
{
    timeFactor = v;
    if (g_Kernel)
        g_Kernel->timeFactor = v;
}

void LEVEL::SetPrecachePrefix(int32_t index, const LITESTRING& v)
{
    if (index < 0 || index >= kMaxPrecachePrefixes)
        return;
    if (index >= precacheCount) {
        const int32_t grown = (index + 1 + 3) / 4 * 4;
        precacheCount = grown < kMaxPrecachePrefixes ? grown : kMaxPrecachePrefixes;
    }
    precachePrefixes[index].Assign(v.CStr());
}

const LITESTRING& LEVEL::GetPrecachePrefix(int32_t index) const
{
    static const LITESTRING kEmpty;
    return index >= 0 && index < precacheCount ? precachePrefixes[index] : kEmpty;
}

// Copies every level key after the actor's, through the setters, so the renderer takes the look at once.
bool LEVEL::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    auto* o = dynamic_cast<LEVEL*>(source);
    if (!o || o == this)
        return copied;
    // 1. The level's templates, cinematic and play values.
    SetLevelConfig(o->GetLevelConfig());
    SetSceneLevels(o->GetSceneLevels());
    SetGameConfig(o->GetGameConfig());
    SetCinematic(o->GetCinematic());
    SetMinimumHeight(o->GetMinimumHeight());
    SetHardReplay(o->GetHardReplay());
    SetStartFov(o->GetStartFov());
    SetGravity(o->GetGravity());
    SetShadowFarClip(o->GetShadowFarClip());
    SetShadowHeight(o->GetShadowHeight());
    SetShowShadowBoxHelpers(o->GetShowShadowBoxHelpers());
    SetQuadTreeHelpers(o->GetQuadTreeHelpers());
    // 2. Background, fog and far clipping, through the setters that hand them to the renderer.
    SetBGColor(o->GetBGColor());
    SetFogEnabled(o->GetFogEnabled());
    SetFogColor(o->GetFogColor());
    SetFogStart(o->GetFogStart());
    SetFogEnd(o->GetFogEnd());
    SetFarClipping(o->GetFarClipping());
    // 3. The post-processing the bloom pass reads each frame: levels, gamma, sepia and noise...
    SetColorBlueIn(o->GetColorBlueIn());
    SetColorBlueOut(o->GetColorBlueOut());
    SetColorRedIn(o->GetColorRedIn());
    SetColorRedOut(o->GetColorRedOut());
    SetColorGreenIn(o->GetColorGreenIn());
    SetColorGreenOut(o->GetColorGreenOut());
    SetGlobalIn(o->GetGlobalIn());
    SetGlobalOut(o->GetGlobalOut());
    SetGamma(o->GetGamma());
    SetColorCorrection(o->GetColorCorrection());
    SetSepiaColor(o->GetSepiaColor());
    SetTargetingSepiaColor(o->GetTargetingSepiaColor());
    SetSepiaLevel(o->GetSepiaLevel());
    SetTargetingSepiaLevel(o->GetTargetingSepiaLevel());
    SetNoiseFactor(o->GetNoiseFactor());
    SetIrNoiseFactor(o->GetIrNoiseFactor());
    SetIrSepiaColor(o->GetIrSepiaColor());
    SetIrSepiaLevel(o->GetIrSepiaLevel());
    SetIrBloomFactor(o->GetIrBloomFactor());
    SetIrBloomThreshold(o->GetIrBloomThreshold());
    // 4. ...then bloom and the focus blur.
    SetBloomSourceFactor(o->GetBloomSourceFactor());
    SetBloomFactor(o->GetBloomFactor());
    SetBloomThreshold(o->GetBloomThreshold());
    SetBloomLightFilter(o->GetBloomLightFilter());
    SetBloomColorFilter(o->GetBloomColorFilter());
    SetBloomBlurMultiplier(o->GetBloomBlurMultiplier());
    SetBloomBlurMean(o->GetBloomBlurMean());
    SetBloomBlurDeviation(o->GetBloomBlurDeviation());
    SetBloomBlurError(o->GetBloomBlurError());
    SetFocusBlurFactor(o->GetFocusBlurFactor());
    SetFocusBlurMultiplier(o->GetFocusBlurMultiplier());
    SetFocusBlurMean(o->GetFocusBlurMean());
    SetFocusBlurDeviation(o->GetFocusBlurDeviation());
    SetFocusBlurError(o->GetFocusBlurError());
    SetFocusNearUnfocus(o->GetFocusNearUnfocus());
    SetFocusPlaneStart(o->GetFocusPlaneStart());
    SetFocusPlaneEnd(o->GetFocusPlaneEnd());
    SetFocusFarUnFocus(o->GetFocusFarUnFocus());
    // 5. Timing and the weapons' levels.
    SetTimeFactor(o->GetTimeFactor());
    SetWaitTimeOnStartGame(o->GetWaitTimeOnStartGame());
    SetFusionBeamLevel(o->GetFusionBeamLevel());
    SetQuantumShockLevel(o->GetQuantumShockLevel());
    SetPlasmaInductorLevel(o->GetPlasmaInductorLevel());
    SetGloopSprayerLevel(o->GetGloopSprayerLevel());
    // 6. The precache prefixes replaced whole: the source's list may be shorter.
    for (LITESTRING& s : precachePrefixes)
        s.Assign("");
    precacheCount = 0;
    for (int32_t i = 0; i < o->PrecachePrefixCount(); ++i)
        SetPrecachePrefix(i, o->GetPrecachePrefix(i));
    return copied;
}

void LEVEL::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    SetActivation(ACTIVATION_ONSTART);
    SetDeactivation(DEACTIVATION_MANUALLY);
    // One level actor per map: it becomes the global level (a second one is reported and takes over).
    if (g_globalLevel && g_globalLevel != this)
        ERRORLOG::LogError("%s> There is already a global level:%s", "LEVEL::OnCreate",
                           g_globalLevel->GetName() ? g_globalLevel->GetName() : "");
    g_globalLevel = this;
    if (gameConfig.Empty())
        return;
    // The level may pick its own game configuration; the control mode follows it.
    SelectGameConfig(gameConfig.CStr());
    GAMECONFIGMASTER* config = ::vossik::GetGameConfig();
    if (IGAMEPLAY* rules = GamePlay(); config && rules)
        rules->SetControlMode(config->GetControlMode());
}

} // namespace vossik

// The level's look each frame: post-process values from the level actor, the infrared variants
// while the infrared timer runs, and the focus planes around the blur target.
#include "game/play/Verure.h"

#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "game/cameras/BlurTarget.h"
#include "game/level/Level.h"
#include "render/device/RenderView.h"

namespace vossik {

namespace {

// Near unfocus, plane start, plane end, far unfocus.
VECTOR4 FocusPlanes(const SAFEID& handle)
{
    // The handle is resolved again on each call, and the cast gives null for an actor that is not
    // a BLURTARGET, so both cases end at the fixed planes below.
    auto* target = g_Scene ? dynamic_cast<BLURTARGET*>(g_Scene->GetActorBySafeId(handle)) : nullptr;
    IRENDERVIEW* view = RenderView();
    CAMERA* camera = view ? view->DrawingCamera() : nullptr;
    // The target turns its distance from the drawing camera into the four planes, so both must
    // exist.
    if (target && camera)
        return target->FocusValues(VECTOR3::Distance(camera->GetPos(), target->GetPos()));
    // Without a target or camera the planes are constant, with the margin widening the range at
    // both ends: a start of 10, an end of 50 and a margin of 5 would give 5, 10, 50, 55.
    return VECTOR4(VERURE::kFocusPlaneStart - VERURE::kUnfocusMargin, VERURE::kFocusPlaneStart,
                   VERURE::kFocusPlaneEnd, VERURE::kFocusPlaneEnd + VERURE::kUnfocusMargin);
}

} // namespace

// Refills levelValues from the current level. With no level it returns false and leaves the
// earlier values as they were.
bool VERURE::ApplyLevelPostProcess()
{
    LEVEL* level = LEVEL::Current();
    if (!level)
        return false;
    // Read once so that bloom, sepia and noise switch together within a call; a timer at exactly
    // zero counts as off.
    const bool ir = irTimer > 0.0f;
    LEVELRENDERVALUES& v = levelValues;
    // Focus blur.
    v.focusBlurFactor = level->focusBlurFactor;
    v.focusBlurMean = level->focusBlurMean;
    v.focusBlurMultiplier = level->focusBlurMultiplier;
    v.focusBlurDeviation = level->focusBlurDeviation;
    v.focusBlurError = level->focusBlurError;
    v.focusPlanes = FocusPlanes(blurTarget);
    // Bloom.
    v.bloomSourceFactor = level->bloomSourceFactor;
    v.bloomFactor = ir ? level->irBloomFactor : level->bloomFactor;
    v.bloomLightFilter = VECTOR4(level->bloomLightFilter.x, level->bloomLightFilter.y, level->bloomLightFilter.z, 0.0f);
    v.bloomThreshold = ir ? level->irBloomThreshold : level->bloomThreshold;
    v.bloomColorFilter = VECTOR4(level->bloomColorFilter.x, level->bloomColorFilter.y, level->bloomColorFilter.z, 0.0f);
    v.bloomBlurMean = level->bloomBlurMean;
    v.bloomBlurMultiplier = level->bloomBlurMultiplier;
    v.bloomBlurDeviation = level->bloomBlurDeviation;
    v.bloomBlurError = level->bloomBlurError;
    // Sepia and noise.
    v.sepiaColor = ir ? level->irSepiaColor : level->sepiaColor;
    v.sepiaLevel = ir ? level->irSepiaLevel : level->sepiaLevel;
    v.noiseFactor = ir ? level->irNoiseFactor : level->noiseFactor;
    // Colour levels: the per-channel pairs are the editor's; the picture takes the global pair on
    // all three channels.
    const float levels[4] = {level->globalIn.x, level->globalIn.y, level->globalOut.x, level->globalOut.y};
    // Rows 0 and 1 hold the input pair, rows 2 and 3 the output pair: a globalIn of (0.1, 0.9)
    // makes row 0 (0.1, 0.1, 0.1, 0) and row 1 (0.9, 0.9, 0.9, 0).
    for (int row = 0; row < 4; ++row)
        v.colorLevels[row] = VECTOR4(levels[row], levels[row], levels[row], 0.0f);
    v.gamma = level->gamma;
    v.colorCorrection = level->GetColorCorrection();
    return true;
}

void VERURE::SetBlurTargetByName(const char* name)
{
    CMDBASE* actor = g_Scene && name ? g_Scene->FindActorByName(name) : nullptr;
    // A null or unmatched name replaces the earlier target with an empty handle. The actor's class
    // is not checked here but in FocusPlanes.
    blurTarget = actor ? actor->id : SAFEID();
}

void VERURE::CmdSetBlurTarget(SRESULT& result, const CMDARGS& args)
{
    // Starts null so that an argument left unwritten clears the target.
    const char* name = nullptr;
    args.GetStringArg(1, name);
    SetBlurTargetByName(name);
    // Reports true whether or not an actor matched the name.
    result.SetBool(true);
}

void VERURE::CmdStartIrEffect(SRESULT& result, const CMDARGS& args)
{
    // Zero is what StartIrEffect receives if the argument is not written.
    float seconds = 0.0f;
    args.GetFloatArg(1, seconds);
    StartIrEffect(seconds);
    result.SetBool(true);
}

} // namespace vossik

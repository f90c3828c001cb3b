/*
 * Defines runner registry entries for classes without commands of their own, and the VERURE
 * methods that hand the current level's picture settings to the renderer and answer questions
 * about the players. The player methods build on one another: GetPlayerShooter turns a slot into
 * an actor, IsPlayerAlive judges that actor, and GetPlayersCentre averages the living ones.
 */
#include "game/GameLeastClasses.h"

#include "core/EngineRunners.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "game/BloomBC.h"
#include "game/GameLeastActors.h"
#include "game/RenderPassBC.h"
#include "game/Zuzarovazu.h"
#include "game/actors/DestructibleMaster.h"
#include "game/actors/ShooterMaster.h"

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
ATTINFO g_noAttributes[] = {ATTINFO{}};
} // namespace

// Name becomes the variable and both registry strings; the parent is linked by address, so it has
// to be an object that lives as long as the entry.
#define VSK_LEAST_CLASS(Name, Parent) RUNNERCLASS Name{#Name, #Name, &(Parent), g_noCommands, g_noAttributes}

namespace leastclass {
VSK_LEAST_CLASS(NETMANXA, runner::NETMAN);
// Written out because this entry and the next carry a real attribute table. The qualified name is
// the class in vossik, not the registry entry of the same name being defined here.
RUNNERCLASS BLOOMBC{"BLOOMBC", "BLOOMBC", &runner::RENDERPASSCALLBACK, g_noCommands, ::vossik::BLOOMBC::s_attributes};
RUNNERCLASS RENDERPASSBC{"RENDERPASSBC", "RENDERPASSBC", &runner::RENDERPASS, g_noCommands,
                          ::vossik::RENDERPASSBC::s_attributes};
// The kinds of these templates still make plain templates: no parent with keys of its own yet.
VSK_LEAST_CLASS(FIGHTERMASTER, ::vossik::SHOOTERMASTER::s_runner);
VSK_LEAST_CLASS(DOORMASTER, ::vossik::DESTRUCTIBLEMASTER::s_runner);
VSK_LEAST_CLASS(WEAPONMASTER, ::vossik::DESTRUCTIBLEMASTER::s_runner);
VSK_LEAST_CLASS(POWERUPMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(AMMOMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(DEBUFFMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(SPIRITTRAPMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(FUSIONBEAMMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(FUSIONSNAREMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(LEADERBOARDMASTER, runner::RESOURCEMASTER);
VSK_LEAST_CLASS(PRECACHEXA, runner::PRECACHE);
} // namespace leastclass

RUNNERCLASS VERURE::s_runner{"VERURE", "VERURE", &runner::GAME, g_noCommands, g_noAttributes};

// Takes a snapshot of the level's values, so a later edit to the level needs another call to be
// carried over. Returns false with nothing written when there is no current level or no renderer.
bool VERURE::CopyLevelRenderSettings()
{
    LEVEL* level = LEVEL::Current();
    ZUZAROVAZU* renderer = ZUZAROVAZU::Instance();
    if (!level || !renderer)
        return false;
    // Anything above zero switches bloom factor, bloom threshold, noise and sepia to the ir set in
    // full. There is no blend: 0.1 and 1.0 select the same values, and the remaining settings are
    // shared by both modes.
    const bool ir = irVisionLevel > 0.0f;
    LEVELRENDERVALUES& v = renderer->levelValues;
    v.focusBlurFactor = level->focusBlurFactor;
    v.bloomSourceFactor = level->bloomSourceFactor;
    v.bloomFactor = ir ? level->irBloomFactor : level->bloomFactor;
    v.bloomLightFilter = VECTOR4(level->bloomLightFilter.x, level->bloomLightFilter.y, level->bloomLightFilter.z, 0.0f);
    v.bloomThreshold = ir ? level->irBloomThreshold : level->bloomThreshold;
    v.bloomBlurMean = level->bloomBlurMean;
    v.bloomBlurMultiplier = level->bloomBlurMultiplier;
    v.bloomBlurDeviation = level->bloomBlurDeviation;
    v.bloomBlurError = level->bloomBlurError;
    v.noiseFactor = ir ? level->irNoiseFactor : level->noiseFactor;
    v.focusBlurMean = level->focusBlurMean;
    v.focusBlurMultiplier = level->focusBlurMultiplier;
    v.focusBlurDeviation = level->focusBlurDeviation;
    v.focusBlurError = level->focusBlurError;
    v.bloomColorFilter = VECTOR4(level->bloomColorFilter.x, level->bloomColorFilter.y, level->bloomColorFilter.z, 0.0f);
    v.sepiaColor = ir ? level->irSepiaColor : level->sepiaColor;
    v.sepiaLevel = ir ? level->irSepiaLevel : level->sepiaLevel;
    // The per-channel pairs are the editor's; the picture takes the global pair on all three.
    const float levels[4] = {level->globalIn.x, level->globalIn.y, level->globalOut.x, level->globalOut.y};
    // Rows run in x, in y, out x, out y. A globalIn.y of 0.9 makes row 1 (0.9, 0.9, 0.9, 0).
    for (int row = 0; row < 4; ++row)
        v.colorLevels[row] = VECTOR4(levels[row], levels[row], levels[row], 0.0f);
    v.gamma = level->gamma;
    v.colorCorrection = level->GetColorCorrection();
    return true;
}

VECTOR3 VERURE::GetPlayersCentre() const
{
    VECTOR3 sum;
    int32_t living = 0;
    for (int32_t slot = 0; slot < kPlayerSlots; ++slot) {
        ACTOR* shooter = GetPlayerShooter(slot);
        if (!shooter || !IsPlayerAlive(slot))
            continue;
        sum = sum + shooter->GetPos();
        ++living;
    }
    // Divides by the living players, not by the slots: two of them at x 2 and x 6 give 8 * 0.5 =
    // 4. With nobody living the default vector is returned, which avoids dividing by zero.
    return living ? sum * (1.0f / float(living)) : VECTOR3();
}

// A shooter that is not a DESTRUCTIBLE has no life state to ask for and counts as alive; an empty
// slot does not.
bool VERURE::IsPlayerAlive(int32_t slot) const
{
    ACTOR* shooter = GetPlayerShooter(slot);
    if (!shooter)
        return false;
    auto* destructible = dynamic_cast<DESTRUCTIBLE*>(shooter);
    return !destructible || destructible->IsAlive();
}

// Null when no game object exists and also when the current one is of another class, so callers
// must check.
VERURE* VERURE::Instance()
{
    return dynamic_cast<VERURE*>(g_AIGame);
}

ACTOR* VERURE::GetPlayerShooter(int32_t slot) const
{
    // The range test has to come before playerSlots is indexed.
    if (slot < 0 || slot >= kPlayerSlots || !g_Scene)
        return nullptr;
    // The slot stores an id, not a pointer, and it is resolved afresh on each call.
    return dynamic_cast<ACTOR*>(g_Scene->GetActorBySafeId(playerSlots[slot]));
}

#undef VSK_LEAST_CLASS

} // namespace vossik

/*
 * Fills in the noise defaults of a ribbon template, starts a copy's generators from its settings,
 * and carries the shared keys from one template to another.
 */
#include "game/weapons/FusionRibbon.h"

namespace vossik {

// The noise boxes default to one unit each side across the ribbon and none along it.
FUSIONRIBBONMASTER::FUSIONRIBBONMASTER(const char* shortName, RESOURCEMANAGER* manager)
    : CURVEMASTER(shortName, manager)
{
    for (LATERALNOISE& n : m_noise) {
        n.boxMin = VECTOR3(-1.0f, -1.0f, 0.0f);
        n.boxMax = VECTOR3(1.0f, 1.0f, 0.0f);
        n.attack = 1.0f;
    }
}

void FUSIONRIBBONMASTER::StartNoise(LATERALNOISE (&noise)[kNoiseLayers]) const
{
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        const LATERALNOISE& settings = m_noise[i];
        noise[i].period = settings.period;
        noise[i].frequency = settings.frequency;
        noise[i].boxMin = settings.boxMin;
        noise[i].boxMax = settings.boxMax;
        noise[i].attack = settings.attack;
        // Comes after the five settings are in place; the template's own layers stay untouched, so
        // copies don't share running noise.
        NoiseInit(noise[i]);
    }
}

// The setters are virtual, so an override in a derived kind also receives the copied values.
void FUSIONRIBBONMASTER::CopyRibbonKeys(const FUSIONRIBBONMASTER& source)
{
    SetAttachBone(source.m_attachBone);
    SetAttachOffset(source.m_attachOffset);
    SetAttachAng(source.m_attachAng);
    SetSnarePoints(source.m_snarePoints);
    SetSnareRevolveRate(source.m_snareRevolveRate);
    // Valid accepts just 0 and 1: with a third layer, index 2 would be silently dropped here.
    for (int32_t i = 0; i < kNoiseLayers; ++i) {
        const LATERALNOISE& n = source.m_noise[i];
        SetNoisePeriod(i, n.period);
        SetNoiseAttackDist(i, n.attack);
        SetNoiseLateralFrequency(i, n.frequency);
        SetNoiseLateralBoundsMin(i, n.boxMin);
        SetNoiseLateralBoundsMax(i, n.boxMax);
    }
}

} // namespace vossik

// The start-up screen: while the engine's start-up loads its kinds, the logo hops along and the
// text is revealed step by step with the progress; all of it hides when start-up finishes.
#include "game/look/Rozazoziv.h"

#include "Resources/system/Resources.h"
#include "Resources/packs/ShaderSetLoader.h"
#include "render/meshes/DecalResource.h"
#include "render/shaders/ShaderMaster.h"
#include "render/textures/TextureMaster.h"

#include <cmath>
#include <numbers>

namespace vossik {

namespace {
constexpr double kPi = std::numbers::pi;
// Progress comes as a ratio of counts: a step is taken at its threshold despite rounding.
constexpr double kThresholdSlack = 1e-6;
} // namespace

ROZAZOZIV::ROZAZOZIV()
{
    logo.CreateFromFile(kLogoFile);
    text.CreateFromFile(kTextFile);
    textBack.CreateFromFile(kTextBackFile);
    if (text.material) {
        // (left, right, top, bottom): the whole texture until it has loaded.
        float uv[4];
        text.material->GetFlipBookFrameUV(0, uv);
        for (int i = 0; i < 4; ++i)
            textRect[i] = uv[i];
    }
    RESOURCES* registry = RESOURCES::Instance();
    if (auto* programs = dynamic_cast<SHADERSETLOADER*>(registry ? registry->FindManager("APISHADER") : nullptr))
        programs->LoadShaders("_init");
}

ROZAZOZIV::~ROZAZOZIV()
{
    logo.Release();
    text.Release();
    textBack.Release();
    ReleaseLoadingScreen();
}

int32_t ROZAZOZIV::StartLoadingScreen()
{
    for (const DECALFROMCODE* d : {&logo, &text, &textBack})
        if (d->texture && !d->texture->IsReady())
            return d->texture->GetLoadState();
    logo.Place(0.06f, 0.08f, 0.5f, 0.5f, 1.0f, 10);
    text.Place(kTextWidth, kTextHeight, kTextX, kTextY, 1.0f, 2);
    textBack.Place(kTextWidth, kTextHeight, kTextX, kTextY, 1.0f, 1);
    state = LOADING;
    return kMasterReady;
}

void ROZAZOZIV::Start(float) { StartLoadingScreen(); }

void ROZAZOZIV::Step(float stepTime)
{
    // The engine's step loads one kind and measures the progress; its bars are never shown.
    ISTARTUP::Step(stepTime);
    if (state == LOADING)
        Redraw(progress);
}

void ROZAZOZIV::Finish(float stepTime)
{
    logo.Hide();
    text.Hide();
    textBack.Hide();
    ISTARTUP::Finish(stepTime);
}

VECTOR2 ROZAZOZIV::LogoPosition(float p)
{
    // A hop of kHopHeight every reveal period of progress.
    const double phase = std::fmod(std::fabs(double(p) - kRevealStart), double(kRevealPeriod)) / kRevealPeriod;
    return VECTOR2(kLogoStartX + kLogoTravel * p, float(kLogoBaseY - std::sin(kPi * phase) * kHopHeight));
}

float ROZAZOZIV::Reveal(float p)
{
    if (p < kRevealStart - kThresholdSlack)
        return 0.0f;
    int index = int(std::floor((double(p) - kRevealStart) / kRevealPeriod + kThresholdSlack));
    index = index < 0 ? 0 : index > 2 ? 2 : index;
    return kRevealSteps[index];
}

void ROZAZOZIV::Redraw(float p)
{
    if (DECALRESOURCE* d = logo.instance)
        d->SetScreenPos(LogoPosition(p));
    const float v = Reveal(p);
    if (DECALRESOURCE* d = text.instance) {
        // The left edge stays put: the centre moves with the width and the texture is cut to it.
        d->SetScale(VECTOR3(kTextWidth * v, kTextHeight, 1.0f));
        d->SetScreenPos(VECTOR2(kTextX - (1.0f - v) * (kTextWidth * 0.5f), kTextY));
        const float u2 = textRect[1] - (1.0f - v) * (textRect[1] - textRect[0]);
        d->SetTextureCoords(textRect[0], textRect[2], u2, textRect[3]);
    }
}

} // namespace vossik

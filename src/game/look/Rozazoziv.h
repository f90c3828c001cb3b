#pragma once
// The game's start-up loading screen: a logo hopping from left to right along the bottom of the
// screen and the title revealed in three steps as the resource kinds load, in place of the
// engine's progress bars (made, never shown). Screen coordinates run 0 to 1, y downwards. Main
// thread.
#include "math/Vector.h"
#include "render/Startup.h"

#include <cstdint>

namespace vossik {

// ROZAZOZIV: the game's own name for its start-up loading screen.
class ROZAZOZIV : public STARTUP {
public:
    static constexpr const char* kLogoFile = "init/logo.png";
    static constexpr const char* kTextFile = "init/text_front.png";
    static constexpr const char* kTextBackFile = "init/text_back.png";
    static constexpr float kTextX = 0.73f, kTextY = 0.85f, kTextWidth = 0.39f, kTextHeight = 0.13f;
    static constexpr float kRevealStart = 0.25f, kRevealPeriod = 0.3f;
    static constexpr float kRevealSteps[3] = {0.432f, 0.68f, 1.0f};
    static constexpr float kLogoStartX = 0.545f, kLogoEndX = 0.913f, kLogoBaseY = 0.78f, kLogoTravel = 0.368f;
    static constexpr float kHopHeight = 0.125f;

    // Makes the three decals, reads the title's texture rectangle and asks for the "_init"
    // shader set.
    ROZAZOZIV();
    // Gives back its three decals and the engine's two bars.
    ~ROZAZOZIV() override;

    // Places the three decals once their textures have loaded (state LOADING).
    void Start(float stepTime) override;
    // One kind's templates, then the redraw at the new progress.
    void Step(float stepTime) override;
    // Hides the three decals.
    void Finish(float stepTime) override;

    // Starts the loading screen once its three textures are ready (then the decals are placed) and
    // answers kMasterReady; until then the load state of the first texture still loading, and the
    // caller asks again. A texture that could not be made is not waited for.
    int32_t StartLoadingScreen();
    // The logo and the title at progress p (0 to 1).
    void Redraw(float p);

    // The logo's centre at progress p.
    static VECTOR2 LogoPosition(float p);
    // The part of the title shown at progress p: 0, then the reveal steps.
    static float Reveal(float p);

    DECALFROMCODE logo;
    DECALFROMCODE text;
    DECALFROMCODE textBack;
    // First u, second u, first v, second v of the title's texture.
    float textRect[4] = {0.0f, 1.0f, 0.0f, 1.0f};
};

} // namespace vossik

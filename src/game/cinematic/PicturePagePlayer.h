#pragma once
// The picture-page player: shows a page in the interface's cinematic layer, eases a view frame
// over the page image between letterbox bars, fades texts and balloons in and out on the page's
// timeline, cross-fades to the next page, fast-forwards to a starting step, skips on request and
// runs an end script when playback stops.
//
// Controls are held by handle and resolved on every use, so a control closed meanwhile reads as
// absent. Time only moves through Update (the page manager's frame step) and Step; one Update
// crosses at most kMaxBoundaries step boundaries, so pages of zero-length steps that name each
// other cannot hold the frame (nor build more than kMaxPageChanges pages in it). Main thread only.
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

class GUICONTROL;
class GUIGROUP;
class PICTUREPAGEMASTER;

class PICTUREPAGEPLAYER {
public:
    static constexpr float kFastForward = 4.0f;
    static constexpr float kSkipMargin = 0.001f;   // a skip stops this long before the next event
    static constexpr float kSkipHintSeconds = 7.0f;
    static constexpr float kOverflowFade = 0.5f;    // fade-out of a text pushed out by MaxDialogs
    static constexpr int32_t kMaxBoundaries = 256;
    // Each change builds a whole page; a zero-length chain of them waits for later frames.
    static constexpr int32_t kMaxPageChanges = 8;
    static constexpr int32_t kBars = 4;
    static constexpr int32_t kBarZSort = 20;
    static constexpr int32_t kBlackZSort = 50;

    // Where the displayed group sits and how the bars frame it.
    struct VIEW {
        VECTOR2 position{0.0f, 0.0f};
        VECTOR2 scale{1.0f, 1.0f};
        VECTOR2 barSize{0.0f, 0.0f};
        VECTOR2 barPos{0.5f, 0.5f};
    };
    // The control a step moves in (FROMLEFT, FROMRIGHT, BLEND: three phases) or fades (BLENDIN,
    // BLENDOUT: one phase), with its start, middle and end placement.
    struct ANIMATED {
        SAFEID control;
        int32_t animation = 0;
        bool threePhases = false;
        VECTOR2 position[3];
        VECTOR2 size[3];
        float opacity[3] = {1.0f, 1.0f, 1.0f};
    };

    PICTUREPAGEPLAYER();
    ~PICTUREPAGEPLAYER();
    PICTUREPAGEPLAYER(const PICTUREPAGEPLAYER&) = delete;
    PICTUREPAGEPLAYER& operator=(const PICTUREPAGEPLAYER&) = delete;

    // Stops playback first; an unknown name is reported and leaves no page.
    void SetPicturePageMaster(const char* name);
    // Builds the page in the cinematic layer and starts it; failures are reported and leave the
    // player stopped. endScript: a script template's handle, or the null handle for none.
    void Play(const SAFEID& endScript);
    // Closes what the player made (its music too), empties the cinematic layer and runs the end
    // script once (it is forgotten after running, so a later Stop runs nothing). The page stays
    // set, so the player can be asked about it after.
    void Stop();
    void RequestSkip();
    // Cross-fades to the page; a null page is reported and changes nothing (false).
    bool ChangePage(int32_t stepIndex, PICTUREPAGEMASTER* page);
    void Update(float dt);
    void Step(float t);
    void UpdateAnimationCtrl();
    bool IsPlaying() const { return playing; }
    // Back to a new player's state without closing or running anything (the page templates or the
    // interface are going).
    void Forget();

    // The view that shows the frame (left, top, right, bottom in image units) of an image of size
    // imageSize drawn as a picture of size pictureSize. A zero, negative or non-finite extent
    // gives scale 1, position (0, 0) and no bars.
    static VIEW FrameFit(const VECTOR2& imageSize, const VECTOR2& pictureSize, const VECTOR4& frame);
    // sin(pi/2 x)^2 of x = elapsed / duration clamped to [0, 1]; 1 for a duration of 0 or less (a
    // blend of no length is done) or a NaN ratio.
    static float Ease(float elapsed, float duration);

    // ---- state (read by tests and the interface) ----
    PICTUREPAGEMASTER* page = nullptr; // not owned; the page manager keeps it
    SAFEID displayed, previousDisplayed, texts, balloons;
    VECTOR2 pictureSize{0.5f, 1.0f};
    SAFEID bars[kBars];
    SAFEID black;
    SAFEID music;
    SAFEID endScript;
    bool skipRequested = false;
    bool playing = false;
    int32_t state = 1; // a PAGEBEHAVIOR value
    int32_t stepIndex = -1;
    float timeLeft = -1.0f;
    float playbackTime = 0.0f;
    int32_t startFrom = -1;
    VECTOR2 imageSize{0.0f, 0.0f};
    VIEW current, previous, target;
    float blendTime = 0.0f;
    float elapsed = 0.0f;
    // Black-screen fade.
    float blackDuration = 0.0f;
    float blackElapsed = 0.0f;
    float blackCurrent = 1.0f;
    float blackFrom = 1.0f;
    float blackTo = 1.0f;
    ANIMATED animated;
    std::vector<SAFEID> shownDialogs;  // oldest first
    std::vector<SAFEID> fadingDialogs;
    float skipHint = 0.0f;
    int32_t pageChanges = 0; // in the current Update

private:
    GUICONTROL* Resolve(const SAFEID& id) const;
    GUIGROUP* ResolveGroup(const SAFEID& id) const;
    void Close(SAFEID& id);
    // The control a step animates: a child of the balloon or text group; null when none.
    GUICONTROL* StepControl(int32_t index) const;
    void PlaceBars(const VIEW& view);
    void ApplyView();
    void FireAsyncSteps(float from, float to);
    void EnterStep();
    void SetAnimated(int32_t index);
    void StartBlackFade(float to, float duration);
    void ClampDialogs();
};

// The one player of the program, made on first use: one cinematic plays at a time (a new page
// stops the last).
PICTUREPAGEPLAYER& PicturePagePlayer();

} // namespace vossik

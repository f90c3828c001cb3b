#pragma once
// A playing effect: creates each element's resource when its start comes, keeps it placed on the
// effect every frame, releases it when its life is over, and at the total length starts again
// (looping) or releases itself. An owner that lets it go either releases it or, with
// ForceCompletePlay, leaves it to play out, optionally pinned to its last screen point.
#include "Resources/system/AttachableResource.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class FXMASTER;
struct FXELEMENT;

class FXRESOURCE : public ATTACHABLERESOURCE {
public:
    static constexpr int32_t kMaxElements = 32;
    // Effects inside effects: an effect that names itself among its elements would otherwise
    // add a copy of itself every frame for as long as its element lives.
    static constexpr int32_t kMaxNesting = 8;

    explicit FXRESOURCE(FXMASTER* master);

    void OnAcquire() override
    {
        ATTACHABLERESOURCE::OnAcquire();
        nesting = 0;
    }

    void OnActivate() override { Reset(false); }
    void Deactivate() override;
    void Step() override;
    void Remove() override;

    // A new run: start times (each the sum of the waits up to it) and total length (the latest
    // end) from the template, every element pending and its resource released; on a looping
    // restart, elements whose life is the whole length keep theirs.
    void Reset(bool restart);
    // Creates, places and starts element i's resource and runs its script; false when no
    // resource could be made.
    bool CreateElement(int32_t i);
    FXMASTER* Template() const;
    // The living resource of element i, or null.
    RESOURCE* ElementResource(int32_t i) const;

    SAFEID handles[kMaxElements];
    bool started[kMaxElements] = {};
    bool finishedElements[kMaxElements] = {};
    float startTimes[kMaxElements] = {};
    float playTime = 0.0f;
    float totalLength = 0.0f;
    int32_t randomPick = -1;
    bool completing = false;
    VECTOR2 screenPos{0.5f, 0.5f};
    bool screenFollow = false;
    int32_t nesting = 0; // effects this one is an element of, one inside the other

private:
    // Placement of an element's resource on this effect: through the offset fields on the owner
    // actor when there is one, else in the world from the effect's own transform. On creation also
    // its specific value, owner actor and tag, and a tag-attached element keeps the place its tag
    // gives; a renewal writes position and rotation even when it hangs on a tag.
    void Place(int32_t i, ATTACHABLERESOURCE& res, bool tagAttached, bool creating);
    void FaceCamera();
};

} // namespace vossik

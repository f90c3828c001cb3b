#pragma once
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class GUIGROUP;

// A named slot of the GUI showing at most one group, drawn through the render passes whose
// flags meet its render mask. A layer may be mapped onto a quadrilateral of the screen (a
// projective transform), so that controls of an in-world panel follow its corners. Owned by
// the GUI; main thread only.
struct GUILAYER {
    LITESTRING name;
    GUIGROUP* group = nullptr; // not owned: the GUI's control table keeps it
    int32_t zSort = 0;
    uint8_t scriptable = 0;
    int32_t clickableCount = 0;
    int32_t renderMask = 1;
    float inverseMapping[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // screen to layer, row-major
    float mapping[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};        // layer to screen; last element 1
    uint8_t mapped = 0;

    // Closes the shown group and shows a new one from the template (wide-screen variant first); an
    // empty name only closes it. A missing template is reported and leaves the layer empty.
    void DisplayGroup(const char* templateName);
    // The group-creation step: a top group from a template id, named after the layer, centred, full
    // size, opaque, at the layer's z-sort, visible and enabled, then initialised and pushed to its
    // pieces. The cursors are rebuilt first, so their lists do not hold the old screen's controls.
    GUIGROUP* CreateGroup(const SAFEID& templateId);
    // Adds the control "_invitationReceived" from the group template "invitationReceived" at
    // z-sort 160 to the shown group (the empty screen shown first when there is none).
    void AddInvitationPopup(const VECTOR2& position, const VECTOR2& size, float opacity);
    // Maps the layer's rectangle (-E, 0)..(1 + E, 1), E the camera's extra width each side, to the
    // screen points, for a layer pinned to a moving object: its top-left corner to B, top-right to
    // C, bottom-right to A and bottom-left to D; the inverse maps the pointer back into the layer's
    // units. Degenerate corners leave the mapping as it was.
    void SetMapping(const VECTOR2& a, const VECTOR2& b, const VECTOR2& c, const VECTOR2& d);
    // Layer units to screen units; an unmapped layer's units are the screen's.
    void MapToScreen(VECTOR2& p) const;
    void MapToLayer(VECTOR2& p) const;
};

// The projective transform (row-major, last element 1) sending the four source points to the
// four targets; false, out untouched, when the points are degenerate (three in a line) or the
// solution is not finite.
bool SolveHomography(const VECTOR2 from[4], const VECTOR2 to[4], float out[9]);

} // namespace vossik

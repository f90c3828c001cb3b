// A named slot of the GUI showing at most one group, drawn through the render passes whose flags
// meet its render mask.
#include "gui/system/GuiLayer.h"

#include "core/interfaces/IRenderer.h"
#include "Scene/Camera.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "render/device/RenderView.h"

#include <cmath>
#include <cstdio>

namespace vossik {

namespace {

// (x, y, 1) through a row-major 3 x 3 matrix, divided by the third component.
void Project(const float m[9], VECTOR2& p)
{
    // Both coordinates are copied first because p.x is overwritten before p.y is computed from the
    // old x.
    const double x = p.x, y = p.y;
    const double w = m[6] * x + m[7] * y + m[8];
    // A zero divisor means the point has no finite image; p then stays as it was and the caller
    // gets no signal.
    if (w == 0.0)
        return;
    p.x = float((m[0] * x + m[1] * y + m[2]) / w);
    p.y = float((m[3] * x + m[4] * y + m[5]) / w);
}

// Inverse of a row-major 3 x 3 matrix, scaled so that its last element is 1 when it can be.
bool Invert(const float m[9], float out[9])
{
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    // Cofactors of the first row: they give the determinant and also form the first column of the
    // adjugate below.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (det == 0.0 || !std::isfinite(det))
        return false;
    double r[9] = {A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                   a * e - b * d};
    // Any common factor cancels when Project divides by the third component, so the adjugate need
    // not be divided by the determinant. For diag(2, 2, 2) the adjugate is diag(4, 4, 4) and the
    // determinant 8; dividing by 4 gives the identity, which projects points exactly as the true
    // inverse diag(0.5, 0.5, 0.5) does.
    const double scale = r[8] != 0.0 ? r[8] : det;
    for (int k = 0; k < 9; ++k)
        out[k] = float(r[k] / scale);
    return true;
}

} // namespace

bool SolveHomography(const VECTOR2 from[4], const VECTOR2 to[4], float out[9])
{
    // Eight unknowns h0..h7 (h8 = 1): two rows per point pair, Gaussian elimination with
    // partial pivoting in double.
    double m[8][9];
    for (int k = 0; k < 4; ++k) {
        const double x = from[k].x, y = from[k].y, u = to[k].x, v = to[k].y;
        double* r0 = m[2 * k];
        double* r1 = m[2 * k + 1];
        // Multiplying u = (h0x + h1y + h2) / (h6x + h7y + 1) by its divisor makes it linear in the
        // unknowns. The pair (1, 0) to (2, 3) gives h0 + h2 - 2 h6 = 2 here and h3 + h5 - 3 h6 = 3
        // in the next row.
        const double row0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        const double row1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        for (int j = 0; j < 9; ++j) {
            r0[j] = row0[j];
            r1[j] = row1[j];
        }
    }
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 8; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        // Written as a negated comparison so that a NaN pivot is refused along with a tiny one.
        if (!(std::fabs(m[pivot][col]) > 1e-12))
            return false;
        if (pivot != col)
            for (int j = 0; j < 9; ++j)
                std::swap(m[pivot][j], m[col][j]);
        // Clears the column above the pivot as well as below it, so no back substitution is
        // needed: each unknown is its right-hand side over its diagonal element.
        for (int r = 0; r < 8; ++r) {
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            for (int j = col; j < 9; ++j)
                m[r][j] -= f * m[col][j];
        }
    }
    float h[9];
    for (int k = 0; k < 8; ++k) {
        h[k] = float(m[k][8] / m[k][k]);
        // Tested after narrowing, since a finite double can overflow to infinity as a float.
        if (!std::isfinite(h[k]))
            return false;
    }
    h[8] = 1.0f;
    for (int k = 0; k < 9; ++k)
        out[k] = h[k];
    return true;
}

void GUILAYER::DisplayGroup(const char* templateName)
{
    if (group && !static_cast<GUICONTROL*>(group)->Closed())
        static_cast<GUICONTROL*>(group)->CloseControl();
    // Cleared before the lookup, so an unknown template or a failed creation leaves the layer
    // empty rather than pointing at the closed group.
    group = nullptr;
    if (!templateName || !*templateName)
        return;
    const SAFEID templateId = FindGroupTemplate(templateName);
    if (!templateId.IsSet()) {
        ERRORLOG::LogError("%s> %s does not exist", "GUILAYER::DisplayGroup", templateName);
        return;
    }
    CreateGroup(templateId);
}

GUIGROUP* GUILAYER::CreateGroup(const SAFEID& templateId)
{
    CURSORMANAGER::FlushRebuilds();
    GUICONTROLMASTER* master = GUICONTROL::ResolveTemplate(templateId);
    auto* made = master ? static_cast<GUIGROUP*>(GUIGROUP::Create(master, templateId, nullptr, this)) : nullptr;
    if (!made)
        return nullptr;
    // Replaces the pointer without closing a previous group; DisplayGroup does that before it
    // calls here. Set ahead of Init, so code reached from there sees the new group on the layer.
    group = made;
    made->SetName(name.CStr());
    made->SetRelScreenPos(VECTOR2(0.5f, 0.5f));
    made->SetRelSize(VECTOR2(1.0f, 1.0f));
    made->SetRelOpacity(1.0f);
    made->SetRelZSort(zSort);
    made->SetVisible(true);
    made->SetEnabled(true);
    made->Init();
    made->MarkAllChanged();
    return made;
}

void GUILAYER::AddInvitationPopup(const VECTOR2& position, const VECTOR2& size, float opacity)
{
    if (!group)
        DisplayGroup(kBaseScreen);
    // The base screen may fail to appear too, and then there is nothing to add the popup to.
    if (!group)
        return;
    char reference[64];
    std::snprintf(reference, sizeof reference, "GGRP:%s", "invitationReceived");
    group->AddNewControl(reference, "_invitationReceived", position, size, opacity, 160);
}

void GUILAYER::SetMapping(const VECTOR2& a, const VECTOR2& b, const VECTOR2& c, const VECTOR2& d)
{
    IRENDERVIEW* renderer = RenderView();
    CAMERA* camera = renderer ? renderer->LayerCamera(renderMask) : nullptr;
    const float aspect = camera ? camera->GetAspectRatio() : 4.0f / 3.0f;
    // Half of the width beyond 4:3, as a fraction of the 4:3 width. At 16:9 it is (1.333 - 1) / 2,
    // about 0.167, so x runs from -0.167 to 1.167; at 4:3, also the fallback without a camera, it
    // is 0, and narrower views make it negative.
    const float e = (aspect * 0.75f - 1.0f) * 0.5f;
    const VECTOR2 from[4] = {VECTOR2(-e, 0.0f), VECTOR2(1.0f + e, 0.0f), VECTOR2(1.0f + e, 1.0f), VECTOR2(-e, 1.0f)};
    const VECTOR2 to[4] = {b, c, a, d};
    float forward[9], inverse[9];
    // Both matrices are built in locals and copied only when both succeed, so the stored pair
    // stays each other's inverse.
    if (!SolveHomography(from, to, forward) || !Invert(forward, inverse)) {
        ERRORLOG::LogError("%s> degenerate corners for layer %s", "GUILAYER::SetMapping", name.CStr());
        return;
    }
    for (int k = 0; k < 9; ++k) {
        mapping[k] = forward[k];
        inverseMapping[k] = inverse[k];
    }
    mapped = 1;
}

void GUILAYER::MapToScreen(VECTOR2& p) const
{
    if (mapped)
        Project(mapping, p);
}

void GUILAYER::MapToLayer(VECTOR2& p) const
{
    // Undoes MapToScreen up to rounding, whatever scale Invert chose, because the division in
    // Project removes it.
    if (mapped)
        Project(inverseMapping, p);
}

} // namespace vossik

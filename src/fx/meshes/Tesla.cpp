// Lightning ribbons ("TESL"): a jagged bolt between two points, rebuilt by midpoint displacement at
// the template's rate.
#include "fx/meshes/Tesla.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/Random.h"
#include "math/ScalarRoutines.h"

#include <cmath>
#include <emmintrin.h>

namespace vossik {

// One attribute row per template key; Point holds the two ends.
#define VSK_TESLA(Name, Code, ...) VSK_ATT(TESLAMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO TESLAMASTER::s_attributes[] = {
    VSK_TESLA(Depth, ATT_INT),
    VSK_TESLA(Rate, ATT_FLOAT),
    VSK_TESLA(RandX, ATT_V2),
    VSK_TESLA(RandY, ATT_V2),
    VSK_TESLA(RandZ, ATT_V2),
    VSK_TESLA(Point, ATT_V3, 2),
    ATTINFO{},
};
#undef VSK_TESLA

TESLAMASTER::~TESLAMASTER()
{
    // The copies go while this part still exists.
    StopBgLoading();
    DestroyCopies(true);
}

bool TESLAMASTER::CopyFrom(CMDBASE* other)
{
    if (!CURVEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<TESLAMASTER*>(other);
    if (!source)
        return false;
    SetDepth(source->m_depth);
    SetRate(source->m_rate);
    SetRandX(source->m_rand[0]);
    SetRandY(source->m_rand[1]);
    SetRandZ(source->m_rand[2]);
    SetPoint(0, source->m_points[0]);
    SetPoint(1, source->m_points[1]);
    return true;
}

RESOURCE* TESLAMASTER::CreateNewCopy()
{
    return new TESLARESOURCE(this);
}

void TESLAMASTER::SetRate(float rate)
{
    ForEachCopy([](CURVERESOURCE& c) { static_cast<TESLARESOURCE&>(c).timer = 0.0f; });
    m_rate = rate;
}

void TESLAMASTER::SetPoint(int32_t index, const VECTOR3& p)
{
    if (index != 0 && index != 1) {
        ERRORLOG::LogError("%s> point %d is not 0 or 1", "TESLAMASTER::SetPoint", index);
        return;
    }
    m_points[index] = p;
}

void TESLARESOURCE::OnActivate()
{
    ChoosePointCount();
    CreateMesh();
    m_tesla->SetTexture(m_tesla->GetTexture());
}

void TESLARESOURCE::ChoosePointCount()
{
    RESOURCES* registry = RESOURCES::Instance();
    const int64_t e = int64_t(m_tesla->GetDepth()) - (registry ? registry->GetDetailReduction() : 0);
    // Compared as a double: huge depths give infinity, which no integer conversion may see.
    const double count = std::trunc(PowInt(2.0, e)) + 1.0;
    const int32_t n = count > double(kMaxPoints) ? kMaxPoints : count < 3.0 ? 3 : int32_t(count);
    if (SetPointCount(n))
        timer = 0.0f;
}

// Each level of midpoint displacement halves every segment with a random offset that halves per
// level.
bool TESLARESOURCE::Regenerate()
{
    timer -= KernelClock().gameStep;
    if (timer > 0.0f)
        return m_tesla->GetLookCamera();
    timer = 1.0f / m_tesla->GetRate();
    const int32_t n = pointCount;
    if (n < 3)
        return false;
    points[0] = m_tesla->GetPoint(0);
    points[n - 1] = m_tesla->GetPoint(1);
    // The levels that fit the span, no more than the depth.
    const int32_t span = n - 1; // a power of two, 2 to 128
    VSK_ASSERT(span <= kMaxSegments && (span & (span - 1)) == 0, "a bolt's span is no power of two its arrays hold");
    int32_t levels = 0;
    while ((2 << levels) <= span)
        ++levels;
    const int32_t spanLevels = levels;
    if (m_tesla->GetDepth() < levels)
        levels = m_tesla->GetDepth() < 0 ? 0 : m_tesla->GetDepth();
    // Each axis draws as FLOATRANGE::GetRandom does, written out here: a bolt takes up to
    // 381 draws a frame, all made by one call up front (one per segment and axis that is not
    // fixed, x first, in the order the segments are cut).
    float low[3], width[3];
    bool fixed[3];
    int drawn = 0;
    // Axes whose range is empty take the low end and draw nothing.
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = m_tesla->Range(axis).x;
        width[axis] = m_tesla->Range(axis).y - low[axis];
        fixed[axis] = width[axis] == 0.0f || !(m_tesla->Range(axis).y > low[axis]);
        drawn += fixed[axis] ? 0 : 1;
    }
    int draws[(kMaxSegments - 1) * 3]; // a span of 128 is cut 127 times
    const int count = ((1 << levels) - 1) * drawn;
    Random15Many(draws, count);
    // The offsets the draws give (axis by axis, low + draw / 32767 x width), four at a time: the
    // divisions would cost more than the rest of the bolt, and side by side they give the bits one
    // at a time gives. Twelve draws take each drawn axis a whole number of times.
    int axes[3];
    for (int axis = 0, d = 0; axis < 3; ++axis)
        if (!fixed[axis])
            axes[d++] = axis;
    alignas(16) float lows[12], widths[12];
    for (int i = 0; drawn && i < 12; ++i) {
        lows[i] = low[axes[i % drawn]];
        widths[i] = width[axes[i % drawn]];
    }
    float offsets[(kMaxSegments - 1) * 3];
    int k = 0;
    for (const __m128 max = _mm_set1_ps(32767.0f); k + 4 <= count; k += 4) {
        const __m128 unit = _mm_div_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(draws + k))), max);
        const int lane = k % 12;
        _mm_storeu_ps(offsets + k, _mm_add_ps(_mm_load_ps(lows + lane), _mm_mul_ps(unit, _mm_load_ps(widths + lane))));
    }
    for (; k < count; ++k)
        offsets[k] = lows[k % 12] + float(draws[k]) / 32767.0f * widths[k % 12];
    // With a fixed axis, the drawn offsets spread out to three per middle, last first, as each
    // lands at or after where it was read.
    const int middles = (1 << levels) - 1;
    if (drawn < 3)
        for (int m = middles - 1, from = count; m >= 0; --m)
            for (int axis = 2; axis >= 0; --axis)
                offsets[3 * m + axis] = fixed[axis] ? low[axis] : offsets[--from];
    // The midpoints, level by level: each segment's middle is the mean of its ends plus its offset.
    // Levels past the depth (a depth of 0 or below still keeps 3 points) put their middles on the
    // straight line, undisplaced, so that no point is left where the last recolouring put it.
    const float* offset = offsets;
    VECTOR3* const pts = points;
    float scale = 1.0f;
    int32_t segments = 1;
    int32_t halfStep = span / 2;
    for (int32_t level = 0; level < spanLevels; ++level) {
        const int32_t length = span / segments;
        for (int32_t j = 0; j < segments; ++j) {
            const VECTOR3& start = pts[j * length];
            const VECTOR3& end = pts[j * length + length];
            VECTOR3 middle = (start + end) * 0.5f;
            if (level < levels) {
                middle = middle + VECTOR3(offset[0], offset[1], offset[2]) * scale;
                offset += 3;
            }
            pts[j * length + halfStep] = middle;
        }
        scale *= 0.5f;
        halfStep /= 2;
        segments *= 2;
    }
    return true;
}

void TESLARESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    if (Regenerate())
        UpdateMesh();
    MESHRESOURCE* mesh = ResolveMesh();
    if (!mesh)
        return;
    if (dirty & DIRTY_POSITION) {
        dirty &= uint8_t(~DIRTY_POSITION);
        mesh->SetPosition(position);
    }
    if (dirty & DIRTY_SCALE) {
        dirty &= uint8_t(~DIRTY_SCALE);
        mesh->SetScale(scale);
    }
    if (dirty & DIRTY_OPACITY) {
        dirty &= uint8_t(~DIRTY_OPACITY);
        UpdateColors();
    }
    if (dirty & DIRTY_ROTATION) {
        dirty &= uint8_t(~DIRTY_ROTATION);
        mesh->SetOrientation(rotation);
    }
}

} // namespace vossik

// Poly trails ("PYTR"): a ribbon through samples its owner left behind, taken at the template's
// rate and aged along the list.
#include "fx/meshes/PolyTrail.h"

#include "core/kernel/FrameClock.h"
#include "Resources/system/Resources.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace vossik {

// One attribute row per template key.
#define VSK_TRAIL(Name, Code, ...) VSK_ATT(POLYTRAILMASTER, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)
ATTINFO POLYTRAILMASTER::s_attributes[] = {
    VSK_TRAIL(Life, ATT_FLOAT),
    VSK_TRAIL(Rate, ATT_FLOAT),
    VSK_TRAIL(ExternalVel, ATT_V3),
    VSK_TRAIL(RelativeToActor, ATT_BOOL),
    VSK_TRAIL(NumExtraPoints, ATT_INT),
    ATTINFO{},
};
#undef VSK_TRAIL

namespace {

// ceil of a float as a whole number: NaN gives 0, values beyond int32 saturate.
int64_t CeilSaturated(float v)
{
    if (!(v == v))
        return 0;
    const double c = std::ceil(double(v));
    if (c >= 2147483647.0)
        return 2147483647;
    if (c <= -2147483648.0)
        return -2147483647 - 1;
    return int64_t(c);
}

// The ribbon's point arrays bound every count below.
constexpr int64_t kMaxPoints = CURVERESOURCE::kMaxPoints;

} // namespace

// ---- template ------------------------------------------------------------------------------------

POLYTRAILMASTER::~POLYTRAILMASTER()
{
    // The copies go while this part still exists.
    StopBgLoading();
    DestroyCopies(true);
}

bool POLYTRAILMASTER::CopyFrom(CMDBASE* other)
{
    if (!CURVEMASTER::CopyFrom(other))
        return false;
    auto* source = dynamic_cast<POLYTRAILMASTER*>(other);
    if (!source)
        return false;
    SetLife(source->m_life);
    SetRate(source->m_rate);
    SetExternalVel(source->m_externalVel);
    SetRelativeToActor(source->GetRelativeToActor());
    SetNumExtraPoints(source->m_extraPoints);
    return true;
}

RESOURCE* POLYTRAILMASTER::CreateNewCopy()
{
    return new POLYTRAILRESOURCE(this);
}

void POLYTRAILMASTER::SetLife(float seconds)
{
    m_life = seconds;
    RestartActiveCopies();
}

void POLYTRAILMASTER::SetRate(float perSecond)
{
    m_rate = perSecond;
    RestartActiveCopies();
}

void POLYTRAILMASTER::SetRelativeToActor(bool on)
{
    m_flags = on ? (m_flags | FLAG_RELATIVETOACTOR) : (m_flags & ~FLAG_RELATIVETOACTOR);
}

void POLYTRAILMASTER::SetNumExtraPoints(int32_t n)
{
    m_extraPoints = n;
    RestartActiveCopies();
}

float POLYTRAILMASTER::SampleRate() const
{
    RESOURCES* registry = RESOURCES::Instance();
    return m_rate * (registry ? registry->GetRateFactor() : 1.0f);
}

int32_t POLYTRAILMASTER::RawCount() const
{
    int64_t raw = CeilSaturated(m_life * SampleRate()) + 1;
    const int64_t e = ExtraPoints();
    // The largest raw count whose subdivided strip still fits the arrays.
    if (e > 0 && raw > 4 && raw + (raw - 4) * e > kMaxPoints) {
        const int64_t fitting = (4 * e + kMaxPoints) / (e + 1);
        raw = raw < fitting ? raw : fitting;
    }
    return int32_t(raw < 2 ? 2 : raw > kMaxPoints ? kMaxPoints : raw);
}

int32_t POLYTRAILMASTER::ShownCount(int32_t raw) const
{
    const int64_t e = ExtraPoints();
    const int64_t shown = int64_t(raw) + (int64_t(raw) - 4) * e;
    return e > 0 && raw > 4 && shown <= kMaxPoints ? int32_t(shown) : raw;
}

// Restarted so each takes the new point count.
void POLYTRAILMASTER::RestartActiveCopies()
{
    ForEachCopy([](CURVERESOURCE& c) {
        if (!c.Active())
            return;
        c.SetActive(false);
        // A dying copy gave itself back when it stopped: it stays in its template's pool.
        if (c.InUse() && !c.Active())
            c.SetActive(true);
    });
}

// ---- copy ----------------------------------------------------------------------------------------

void POLYTRAILRESOURCE::OnActivate()
{
    ResetPoints();
    ChoosePointCount();
    CreateMesh();
}

void POLYTRAILRESOURCE::ResetPoints()
{
    dying = false;
    resetPending = true;
    for (int32_t i = 0; i < pointCount; ++i) {
        points[i] = VECTOR3();
        params[i] = 1.0f;
    }
}

void POLYTRAILRESOURCE::Deactivate()
{
    if (dying)
        Release();
    pointCount = 0;
    ReleaseMesh();
}

void POLYTRAILRESOURCE::Remove()
{
    if (!Active()) {
        Release();
        return;
    }
    dying = true;
    if (MESHRESOURCE* mesh = ResolveMesh())
        mesh->SetOpacity(0.0f);
}

void POLYTRAILRESOURCE::ChoosePointCount()
{
    const int32_t n = m_trail->ShownCount(m_trail->RawCount());
    const float rate = m_trail->SampleRate();
    // A rate that is not a positive finite number takes one sample and no more.
    timePerSample = rate > 0.0f && rate < std::numeric_limits<float>::infinity()
                        ? 1.0f / rate
                        : std::numeric_limits<float>::infinity();
    if (SetPointCount(n))
        params[0] = 1.0f;
}

// While subdividing, the step works on the raw samples; DrawStrip sets the drawn count again.
void POLYTRAILRESOURCE::Step()
{
    ATTACHABLERESOURCE::Step();
    if (!Active())
        return;
    if (m_trail->ExtraPoints() > 0)
        pointCount = m_trail->RawCount();
    MESHRESOURCE* drawn = UpdateTrail();
    if (!Active() || !InUse())
        return;
    MESHRESOURCE* mesh = drawn ? drawn : ResolveMesh();
    if (!mesh)
        return;
    // The mesh follows position and scale changes; opacity changes recolour the vertices.
    if (dirty & DIRTY_POSITION) {
        dirty &= uint8_t(~DIRTY_POSITION);
        mesh->SetPosition(position);
        lastPosition = position;
    }
    if (dirty & DIRTY_SCALE) {
        dirty &= uint8_t(~DIRTY_SCALE);
        mesh->SetScale(scale);
        lastScale = scale;
    }
    if (dirty & DIRTY_OPACITY) {
        dirty &= uint8_t(~DIRTY_OPACITY);
        UpdateColors();
    }
    // The mesh of a trail is never turned: its points are kept in unrotated axes.
    dirty &= uint8_t(~DIRTY_ROTATION);
}

// Rescale when the copy's scale changed, then age a dying trail or sample and move, then draw.
MESHRESOURCE* POLYTRAILRESOURCE::UpdateTrail()
{
    const float dt = KernelClock().gameStep;
    const int32_t n = pointCount;
    if (n < 2)
        return nullptr;
    VECTOR3 delta = position - lastPosition;
    if (!resetPending && scale != lastScale) {
        const VECTOR3 ratio(lastScale.x / scale.x, lastScale.y / scale.y, lastScale.z / scale.z);
        for (int32_t i = 0; i < n; ++i)
            points[i] = VECTOR3(points[i].x * ratio.x, points[i].y * ratio.y, points[i].z * ratio.z);
        delta = VECTOR3(delta.x / scale.x, delta.y / scale.y, delta.z / scale.z);
    }
    if (dying) {
        if (AgeWhileDying(dt))
            return nullptr;
    } else {
        if (resetPending) {
            resetPending = false;
            delta = VECTOR3();
            sampleTimer = 0.0f;
            validCount = 1;
        }
        const int32_t taken = TakeSamples(dt, rotation.GetRight().GetNormalized());
        FillGap(taken);
        DriftAndAge(dt, delta);
    }
    return DrawStrip(n);
}

// New samples start at the origin, the copy's place.
int32_t POLYTRAILRESOURCE::TakeSamples(float dt, const VECTOR3& dir)
{
    const int32_t n = pointCount;
    sampleTimer -= dt;
    int32_t taken = 0;
    while (!(sampleTimer > 0.0f)) {
        if (taken >= n) {
            // Every point is new already: the rest of the frame only runs the timer on.
            sampleTimer += timePerSample * std::ceil(-sampleTimer / timePerSample);
            if (!(sampleTimer > 0.0f))
                sampleTimer = timePerSample;
            break;
        }
        sampleTimer += timePerSample;
        validCount = validCount + 1 < n ? validCount + 1 : n;
        std::memmove(points + 1, points, sizeof(VECTOR3) * size_t(n - 1));
        std::memmove(sides + 1, sides, sizeof(VECTOR3) * size_t(n - 1));
        std::memmove(params + 1, params, sizeof(float) * size_t(n - 1));
        points[0] = VECTOR3();
        sides[0] = dir;
        params[0] = 1.0f;
        ++taken;
    }
    return taken;
}

void POLYTRAILRESOURCE::FillGap(int32_t taken)
{
    // Several samples in one frame all sit at the origin: spread them towards the sample that
    // was second newest before the frame.
    if (taken <= 1 || taken >= pointCount - 1)
        return;
    const VECTOR3 step = points[taken + 1] * (1.0f / float(taken));
    for (int32_t j = 1; j <= taken; ++j)
        if (points[j].IsZero())
            points[j] = step * float(j - 1);
}

// Older points move against the copy's motion and with the external drift (turned with the actor
// when relative) and lose life; points not yet sampled copy their newer neighbour.
void POLYTRAILRESOURCE::DriftAndAge(float dt, const VECTOR3& delta)
{
    VECTOR3 drift = m_trail->GetExternalVel();
    if (m_trail->GetRelativeToActor()) {
        MATRIX4 turn;
        turn.FromQuaternion(rotation);
        MATRIX4::TransformPointInPlace(drift, turn);
    }
    drift = drift * dt;
    const float decay = dt / m_trail->GetLife();
    for (int32_t j = 1; j < pointCount; ++j) {
        points[j] = points[j] - delta + drift;
        if (j < validCount) {
            params[j] -= decay;
            if (!(params[j] > 0.0f))
                params[j] = 0.0f;
        } else {
            params[j] = params[j - 1];
        }
    }
}

bool POLYTRAILRESOURCE::AgeWhileDying(float dt)
{
    const float decay = dt / m_trail->GetLife();
    for (int32_t i = 0; i < pointCount; ++i) {
        params[i] -= decay;
        if (!(params[i] > 0.0f))
            params[i] = 0.0f;
    }
    if (params[0] != 0.0f)
        return false;
    Release();
    return true;
}

// Writes the vertices: the raw samples, or their subdivision when extra points are shown.
MESHRESOURCE* POLYTRAILRESOURCE::DrawStrip(int32_t raw)
{
    const bool look = m_trail->GetLookCamera();
    if (look)
        rotation = QUATERNION();
    const int32_t shown = m_trail->ShownCount(raw);
    const bool smooth = shown != raw;
    if (smooth) {
        subdividedCount = Subdivide(raw, !look);
        pointCount = subdividedCount;
    }
    MESHRESOURCE* mesh = MeshForUpdate();
    if (!mesh)
        return nullptr;
    if (smooth)
        WriteVertices(subPoints, subSides, subLives, subdividedCount);
    else
        WriteVertices(points, sides, params, raw);
    mesh->MarkChanged(MESH_POSITIONS | MESH_UVS);
    return mesh;
}

int32_t POLYTRAILRESOURCE::Subdivide(int32_t n)
{
    return Subdivide(n, true);
}

// Inserts the extra points between inner samples j and j + 1 along a cubic Hermite curve whose
// tangents are a quarter of the neighbours' difference; the two first and two last samples are
// kept as they are.
int32_t POLYTRAILRESOURCE::Subdivide(int32_t n, bool withSides)
{
    const int32_t extra = m_trail->ExtraPoints();
    // Only counts whose output fits reach here, so extra < kMaxPoints.
    VSK_ASSERT(n >= 2 && n <= kMaxPoints && extra < kMaxPoints && (n <= 4 || n + int64_t(n - 4) * extra <= kMaxPoints),
               "a trail subdivided past its arrays");
    float weight[kMaxPoints][4];
    // The Hermite weights for each extra point's position between the two samples.
    for (int32_t m = 1; m <= extra; ++m) {
        const float t = float(m) / float(extra + 1);
        const float t2 = t * t, t3 = t2 * t;
        weight[m][0] = 2.0f * t3 - 3.0f * t2 + 1.0f;
        weight[m][1] = t3 - 2.0f * t2 + t;
        weight[m][2] = 3.0f * t2 - 2.0f * t3;
        weight[m][3] = t3 - t2;
    }
    int32_t out = 0;
    // A camera-facing strip is drawn without the sides: they are not copied either.
    const auto keep = [&](int32_t i) {
        subPoints[out] = points[i];
        if (withSides)
            subSides[out] = sides[i];
        subLives[out] = params[i];
        ++out;
    };
    keep(0);
    keep(1);
    // A point and its life travel as one four-lane value (x, y, z, life); lane by lane it is
    // the same arithmetic as the scalar form, so the results do not change.
    const auto lanes = [&](int32_t i) { return _mm_setr_ps(points[i].x, points[i].y, points[i].z, params[i]); };
    const __m128 quarter = _mm_set1_ps(0.25f);
    // The arrays hold kMaxPoints entries: the first window reads inside them whatever n is.
    __m128 before = lanes(1), a = lanes(2), b = lanes(3);
    for (int32_t j = 2; j <= n - 3; ++j) {
        const __m128 after = lanes(j + 2);
        const __m128 ta = _mm_mul_ps(_mm_sub_ps(b, before), quarter);
        const __m128 tb = _mm_mul_ps(_mm_sub_ps(after, a), quarter);
        keep(j);
        for (int32_t m = 1; m <= extra; ++m) {
            const float* h = weight[m];
            __m128 q = _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(h[0])), _mm_mul_ps(ta, _mm_set1_ps(h[1])));
            q = _mm_add_ps(q, _mm_mul_ps(b, _mm_set1_ps(h[2])));
            q = _mm_add_ps(q, _mm_mul_ps(tb, _mm_set1_ps(h[3])));
            alignas(16) float v[4];
            _mm_store_ps(v, q);
            subPoints[out + m - 1] = VECTOR3(v[0], v[1], v[2]);
            subLives[out + m - 1] = v[3];
        }
        if (withSides) {
            const VECTOR3 s0 = sides[j], s1 = sides[j + 1];
            const VECTOR3 ts0 = (s1 - sides[j - 1]) * 0.25f, ts1 = (sides[j + 2] - s0) * 0.25f;
            for (int32_t m = 1; m <= extra; ++m) {
                const float* h = weight[m];
                subSides[out + m - 1] = (s0 * h[0] + ts0 * h[1] + s1 * h[2] + ts1 * h[3]).GetNormalized();
            }
        }
        out += extra;
        before = a;
        a = b;
        b = after;
    }
    keep(n - 2);
    keep(n - 1);
    return out;
}

} // namespace vossik

// The wave deformers of mesh decals. Each step the positions start from the grid at rest; the
// deformers add to the primary vertex of each grid point, in the order sine waves, rings, twist,
// breathing edges; the border mode then holds the outer corners and stitching copies every
// primary vertex to the other corners of its point. The deformers walk the (C + 1) x (R + 1)
// grid points only, never the 4096 vertices, and the rings sit in a fixed table of 32 slots, so
// a step allocates nothing.
#include "fx/meshes/MeshDecal.h"

#include "core/base/ErrorLog.h"
#include "math/FloatRange.h"
#include "platform/Random.h"

#include <cmath>
#include <numbers>

namespace vossik {

namespace {

constexpr float kRadPerDegree = std::numbers::pi_v<float> / 180.0f;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDefaultRingInterval = 3.0f;

// A draw of rand()/32767 - 0.5.
float CentreDraw()
{
    return float(Random15()) / 32767.0f - 0.5f;
}

// A template's two-value key as a random range.
FLOATRANGE Range(const VECTOR2& v)
{
    return FLOATRANGE{v.x, v.y};
}

// A range counts as set when either end is above zero.
bool RangeUsed(const VECTOR2& v)
{
    return v.x > 0.0f || v.y > 0.0f;
}

} // namespace

void MESHDECALRESOURCE::ResetWavePoints()
{
    for (MESHDECALRING& ring : rings)
        ring = MESHDECALRING{};
    ringCount = 0;
    const VECTOR2& interval = m_decal->GetRandomTime();
    nextRing = RangeUsed(interval) ? Range(interval).GetRandom() : kDefaultRingInterval;
    twistAngle = m_decal->GetOuterRimAngle();
    twistGrowing = twistAngle < 0.0f;
    for (int e = 0; e < 4; ++e)
        edges[e] = m_decal->EdgeRange(e).x;
    waveClock[0] = waveClock[1] = 0.0f;
    breathClock = 0.0f;
}

// The two sine waves differ only in their keys and clocks.
void MESHDECALRESOURCE::ApplyWave1(float dt)
{
    ApplySine(m_decal->GetWave1Amplitude(), m_decal->GetWave1Freq(), m_decal->GetWave1Speed(),
              m_decal->GetWave1UseBeat(), waveClock[0], dt);
}

void MESHDECALRESOURCE::ApplyWave2(float dt)
{
    ApplySine(m_decal->GetWave2Amplitude(), m_decal->GetWave2Freq(), m_decal->GetWave2Speed(),
              m_decal->GetWave2UseBeat(), waveClock[1], dt);
}

// Adds a sine wave over the grid points, its clock advanced by dt; the beat can raise its height.
void MESHDECALRESOURCE::ApplySine(const VECTOR3& amplitude, const VECTOR3& freq, const VECTOR3& speed, bool useBeat,
                                  float& clock, float dt)
{
    clock += dt;
    const float t = clock;
    const float k = useBeat ? 1.0f + BeatLevel(6) : 1.0f;
    // Columns lift along y and z, rows push along x; rows step by 360 / C as well.
    for (int32_t c = 0; c <= columns; ++c) {
        const float a = 360.0f * float(c) / float(columns);
        const float dy = amplitude.x * k * std::sin((a + t * speed.x) * freq.x * kRadPerDegree);
        const float dz = amplitude.z * k * std::sin((a + t * speed.z) * freq.z * kRadPerDegree);
        for (int32_t r = 0; r <= rows; ++r) {
            MESHVERTEX& p = Point(c, r);
            p.y += dy;
            p.z += dz;
        }
    }
    for (int32_t r = 0; r <= rows; ++r) {
        const float b = 360.0f * float(r) / float(columns);
        const float dx = amplitude.y * k * std::sin((b + t * speed.y) * freq.y * kRadPerDegree);
        for (int32_t c = 0; c <= columns; ++c)
            Point(c, r).x += dx;
    }
}

bool MESHDECALRESOURCE::AddWavePoint(float speed, float width, float decayTime, float amplitude, float decayTo,
                                     float frequency, const VECTOR2& centre)
{
    for (MESHDECALRING& ring : rings) {
        if (ring.active)
            continue;
        ring.age = 0.0f;
        ring.x = centre.x;
        ring.y = centre.y;
        ring.speed = speed;
        ring.width = width;
        ring.decayTime = decayTime;
        ring.amplitude = amplitude;
        ring.decayTo = decayTo;
        ring.frequency = frequency;
        // A distance that surely reaches past the farthest corner of the grid from the centre.
        const float dx = centre.x > 0.5f ? centre.x : 1.0f - centre.x;
        const float dy = centre.y > 0.5f ? centre.y : 1.0f - centre.y;
        ring.limit = width + std::sqrt(dx * dx + dy * dy);
        ring.active = true;
        ++ringCount;
        return true;
    }
    return false;
}

void MESHDECALRESOURCE::ApplyWavePoints(float dt)
{
    const MESHDECALMASTER& d = *m_decal;
    // 1. Starting rings: by the timer, or by the beat level.
    bool start = false;
    float speedFactor = 1.0f;
    VECTOR2 centre;
    if (!d.GetWavePointUseBeat()) {
        nextRing -= dt;
        if (!(nextRing > 0.0f)) {
            start = true;
            if (RangeUsed(d.GetRandomTime())) {
                nextRing = Range(d.GetRandomTime()).GetRandom();
                centre.y = CentreDraw();
                centre.x = CentreDraw();
            } else {
                nextRing = kDefaultRingInterval;
                centre = d.GetWavePos();
            }
        }
    } else if (BeatLevel(4) > 0.0f) {
        start = true;
        speedFactor = 1.0f + 3.0f * BeatLevel(6);
        centre.y = CentreDraw();
        centre.x = CentreDraw();
    }
    if (start)
        AddWavePoint(d.GetWaveSpeed() * speedFactor, d.GetWaveWidth(), d.GetWaveDecayTime(), d.GetPointAmplitude(),
                     d.GetPointDecayToFactor(), d.GetPointFrequency(), centre);

    // 2. Every running ring grows, fades and pushes the points between its edges.
    const VECTOR3* rest = m_grid->positions;
    const bool lift = d.GetWaveInZPlane();
    for (MESHDECALRING& ring : rings) {
        if (!ring.active)
            continue;
        ring.age += dt;
        const float front = ring.age * ring.speed;
        const float inner = front - ring.width > 0.0f ? front - ring.width : 0.0f;
        if (inner > ring.limit || (ring.decayTime > 0.0f && ring.age >= ring.decayTime)) {
            ring.active = false;
            --ringCount;
            continue;
        }
        // The ring's height fades over its decay time and, across its width, moves from the amplitude to
        // the amplitude times the decay factor.
        const float fade = ring.decayTime > 0.0f ? 1.0f - ring.age / ring.decayTime : 1.0f;
        const float w = ring.width > 0.0f ? ring.width : 0.1f;
        const float inner2 = inner * inner, front2 = front * front;
        for (int32_t r = 0; r <= rows; ++r)
            for (int32_t c = 0; c <= columns; ++c) {
                const int32_t v = m_grid->primary[r * (columns + 1) + c];
                const float dx = rest[v].x - ring.x, dy = rest[v].y - ring.y;
                const float d2 = dx * dx + dy * dy;
                if (!(inner2 < d2 && d2 < front2))
                    continue;
                const float dist = std::sqrt(d2);
                const float s = (front - dist) / w;
                const float height = ring.amplitude + (ring.amplitude * ring.decayTo - ring.amplitude) * s;
                const float wave = std::sin(s * ring.frequency * 360.0f * kRadPerDegree);
                MESHVERTEX& p = vertices[v];
                // In the z plane the ring lifts the points; otherwise it pushes them away from its centre.
                if (lift) {
                    p.z += wave * height * fade;
                } else if (dist > 0.0f) {
                    p.x += dx / dist * fade * height * wave;
                    p.y += dy / dist * fade * height * wave;
                }
            }
    }
}

// Twists the grid around the spiral centre: the angle swings between plus and minus the outer rim
// angle at the spiral speed, eased by a sine, and grows with the distance from the centre (or
// shrinks towards the rim when inverted).
void MESHDECALRESOURCE::ApplySpiral(float dt)
{
    const MESHDECALMASTER& d = *m_decal;
    const float m = std::fabs(d.GetOuterRimAngle());
    // Without a largest angle the twist has no range to swing through (and would divide by 0).
    if (!(m > 0.0f))
        return;
    float step = d.GetSpiralAngleSpeed() * dt;
    if (step != step)
        step = 0.0f;
    if (twistGrowing) {
        twistAngle += step;
        if (twistAngle >= m) {
            twistAngle = m;
            twistGrowing = false;
        }
    } else {
        twistAngle -= step;
        if (twistAngle <= -m) {
            twistAngle = -m;
            twistGrowing = true;
        }
    }
    const float a = m * std::sin((twistAngle / m * 180.0f - 90.0f) * kRadPerDegree);
    const VECTOR2& centre = d.GetWaveSpiralPos();
    const bool invert = d.GetWaveSpiralInvert();
    const VECTOR3* rest = m_grid->positions;
    for (int32_t r = 0; r <= rows; ++r)
        for (int32_t c = 0; c <= columns; ++c) {
            const int32_t v = m_grid->primary[r * (columns + 1) + c];
            const float dx = rest[v].x - centre.x, dy = rest[v].y - centre.y;
            const float t = 2.0f * std::sqrt(dx * dx + dy * dy);
            float g = invert ? a * (1.0f - t) : a * t;
            // Inverted, the twist fades out towards the rim and never turns the other way.
            if (invert && ((a >= 0.0f && g < 0.0f) || (a <= 0.0f && g > 0.0f)))
                g = 0.0f;
            // Turns the point around the origin by g degrees.
            const float cg = std::cos(g * kRadPerDegree), sg = std::sin(g * kRadPerDegree);
            MESHVERTEX& p = vertices[v];
            const float x = p.x, y = p.y;
            p.x = x * cg - y * sg;
            p.y = y * cg + x * sg;
        }
}

// Breathing edges: each edge moves between the two ends of its range over the distort time, and the
// grid bends so that the middle of each edge moves most.
void MESHDECALRESOURCE::ApplyDistort(float dt)
{
    const MESHDECALMASTER& d = *m_decal;
    breathClock += dt;
    const float period = d.GetDistortTime();
    const float phase = period > 0.0f ? std::fmod(breathClock, period) / period : 1.0f;
    const float c = 0.5f * std::sin(2.0f * kPi * phase) + 0.5f;
    for (int e = 0; e < 4; ++e) {
        const VECTOR2& range = d.EdgeRange(e);
        edges[e] = range.x + (range.y - range.x) * c;
    }
    const float left = edges[0], right = edges[1], top = edges[2], bottom = edges[3];
    const VECTOR3* rest = m_grid->positions;
    for (int32_t r = 0; r <= rows; ++r)
        for (int32_t col = 0; col <= columns; ++col) {
            const int32_t v = m_grid->primary[r * (columns + 1) + col];
            const float x = rest[v].x, y = rest[v].y;
            const float o = x + 0.5f, e = 0.5f - y;
            const float sx = std::sin(kPi * e), sy = std::sin(kPi * o);
            const float tx = (-left * sx) + o * (1.0f + right * sx + left * sx) - 0.5f;
            const float ty = 0.5f - ((-top * sy) + e * (1.0f + bottom * sy + top * sy));
            vertices[v].x += tx - x;
            vertices[v].y += ty - y;
        }
}

// Holds the outer vertices after the deformers: fixed puts them back to rest; grow lets them move
// only outwards and shrink only inwards.
void MESHDECALRESOURCE::ApplyBorderMode()
{
    const int32_t mode = m_decal->GetBorderMode();
    if (mode == MESHDECALMASTER::BORDER_FREE)
        return;
    if (mode != MESHDECALMASTER::BORDER_FIXED && mode != MESHDECALMASTER::BORDER_GROW &&
        mode != MESHDECALMASTER::BORDER_SHRINK) {
        ERRORLOG::LogError("Switch used with default value in %d %s: undefined behavior", __LINE__, "MeshDecal");
        return;
    }
    const VECTOR3* rest = m_grid->positions;
    const bool grow = mode == MESHDECALMASTER::BORDER_GROW;
    // axis 0 x, 1 y; outward +1 when the edge lies on the positive side.
    const auto hold = [&](int32_t v, int axis, float outward) {
        MESHVERTEX& p = vertices[v];
        if (mode == MESHDECALMASTER::BORDER_FIXED) {
            p.x = rest[v].x, p.y = rest[v].y, p.z = rest[v].z;
            return;
        }
        float& value = axis == 0 ? p.x : p.y;
        const float at = axis == 0 ? rest[v].x : rest[v].y;
        const bool keepAbove = grow == (outward > 0.0f);
        if (keepAbove ? value < at : value > at)
            value = at;
    };
    // The top and bottom rows of cells, then the first and last columns.
    for (int32_t k = 0; k < columns; ++k) {
        const int32_t top = 4 * k, bottom = 4 * ((rows - 1) * columns + k);
        hold(top + 0, 1, +1.0f);
        hold(top + 2, 1, +1.0f);
        hold(bottom + 1, 1, -1.0f);
        hold(bottom + 3, 1, -1.0f);
    }
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t right = 4 * (i * columns), left = 4 * (i * columns + columns - 1);
        hold(right + 0, 0, +1.0f);
        hold(right + 1, 0, +1.0f);
        hold(left + 2, 0, -1.0f);
        hold(left + 3, 0, -1.0f);
    }
}

// Copies each primary vertex to the other corners that share its grid point, so neighbouring cells
// stay joined.
void MESHDECALRESOURCE::StitchVertices()
{
    const auto copy = [this](int32_t to, int32_t from) {
        vertices[to].x = vertices[from].x;
        vertices[to].y = vertices[from].y;
        vertices[to].z = vertices[from].z;
    };
    const int32_t C = columns, R = rows;
    for (int32_t r = 0; r < R; ++r)
        for (int32_t c = 0; c < C; ++c) {
            const int32_t b = 4 * (r * C + c);
            const bool lastColumn = c == C - 1, lastRow = r == R - 1;
            if (!lastRow)
                copy(b + 1, 4 * ((r + 1) * C + c));
            if (!lastColumn)
                copy(b + 2, 4 * (r * C + c + 1));
            if (!lastRow && !lastColumn)
                copy(b + 3, 4 * ((r + 1) * C + c + 1));
            else if (lastColumn && !lastRow)
                copy(b + 3, 4 * ((r + 1) * C + c) + 2);
            else if (lastRow && !lastColumn)
                copy(b + 3, 4 * (r * C + c + 1) + 1);
        }
}

} // namespace vossik

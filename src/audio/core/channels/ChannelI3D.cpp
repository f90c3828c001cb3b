// A channel's 3D settings and the distance, cone and doppler factors derived from them.
#include "audio/core/channels/ChannelI.h"
#include "audio/core/channels/ChannelReal.h"
#include "audio/core/channels/SpeakerLevels.h"
#include "audio/core/system/SystemI.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace SONO {

namespace {

constexpr float kDegrees = 57.29577951308232f;

// The dot product of two 3-vectors.
float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Volume of the custom rolloff curve at a distance: 1 before the first point, the last
// point's volume from its distance on, linear between neighbours.
float customRolloff(const Vector3* points, int count, float dist)
{
    if (!points || count <= 0)
        return 1.0f;
    if (dist >= points[count - 1].x)
        return points[count - 1].y;
    for (int i = 1; i < count; ++i)
        if (points[i - 1].x <= dist && dist < points[i].x) {
            float t = (dist - points[i - 1].x) / (points[i].x - points[i - 1].x);
            return (1.0f - t) * points[i - 1].y + t * points[i].y;
        }
    return 1.0f;
}

// Volume at a distance by the mode's rolloff: the custom points, linear from the minimum to
// the maximum distance, or inverse (the default) with the rolloff scale. Not yet clamped.
float rolloffVolume(const Channel3D& a, uint32_t m, float minDistance, float maxDistance, float rolloffScale, float dist)
{
    if (m & MODE_CUSTOM_ROLLOFF)
        return customRolloff(a.rolloffPoints, a.rolloffPointCount, dist);
    float c = dist > maxDistance ? maxDistance : dist;
    c = c < minDistance ? minDistance : c;
    if (m & MODE_LINEAR_ROLLOFF)
        return maxDistance - minDistance > 0 ? (maxDistance - c) / (maxDistance - minDistance) : 1.0f;
    // The inverse curve stretched by the rolloff scale beyond the minimum distance.
    if (c > minDistance && rolloffScale != 1.0f)
        c = (c - minDistance) * rolloffScale + minDistance;
    return minDistance / (c < 0.000001f ? 0.000001f : c);
}

// Cone volume for a listener at r from the sound: 1 inside the inner cone, the outside volume
// beyond the outer one, blended linearly between.
float coneFactor(const Channel3D& a, const float r[3], float dist, bool rightHanded)
{
    float angle = 0.0f;
    if (dist > 0.0f) {
        float o[3] = {a.coneOrientation[0], a.coneOrientation[1], a.coneOrientation[2]};
        if (rightHanded)
            o[2] = -o[2];
        // The angle between the cone's axis and the listener, doubled to compare with the cone's width.
        float c = -dot(o, r) / dist;
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        angle = 2.0f * std::acos(c) * kDegrees;
    }
    if (a.coneInside > angle)
        return 1.0f;
    if (angle < a.coneOutside) {
        float p = (angle - a.coneInside) / (a.coneOutside - a.coneInside);
        return a.coneOutsideVolume * p + (1.0f - p);
    }
    return a.coneOutsideVolume;
}

} // namespace

Result ChannelI::set3DAttributes(const float* pos, const float* vel)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (!(voices[0]->mode & MODE_3D))
        return ERR_NEEDS3D;
    // A NaN or infinite coordinate has no distance: it would be heard at full volume.
    for (int i = 0; i < 3; ++i)
        if ((pos && !std::isfinite(pos[i])) || (vel && !std::isfinite(vel[i])))
            return ERR_INVALID_PARAM;
    // Only a real change marks the channel for the next 3D pass.
    for (int i = 0; i < 3; ++i) {
        if (pos && pos[i] != position3D[i]) {
            position3D[i] = pos[i];
            flags |= FLAG_3D_CHANGED;
        }
        if (vel && vel[i] != velocity3D[i]) {
            velocity3D[i] = vel[i];
            flags |= FLAG_3D_CHANGED;
        }
    }
    Result r = RESULT_OK;
    for (int i = 0; i < voiceCount; ++i)
        if (voices[i]) {
            Result rr = voices[i]->set3DAttributes();
            if (r == RESULT_OK)
                r = rr;
        }
    return r;
}

// The cone's angles in degrees, the inner no wider than the outer, and the outside volume.
Result ChannelI::set3DConeSettings(float inside, float outside, float outsideVolume)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (inside < 0 || inside > 360 || outside < 0 || outside > 360 || inside > outside || outsideVolume < 0 ||
        outsideVolume > 1)
        return ERR_INVALID_PARAM;
    attributes3D.coneInside = inside;
    attributes3D.coneOutside = outside;
    attributes3D.coneOutsideVolume = outsideVolume;
    flags |= FLAG_3D_CHANGED;
    return RESULT_OK;
}

// The direction the cone points in; the next 3D pass uses it.
Result ChannelI::set3DConeOrientation(const float* orientation)
{
    if (!orientation)
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    for (int i = 0; i < 3; ++i)
        attributes3D.coneOrientation[i] = orientation[i];
    flags |= FLAG_3D_CHANGED;
    return RESULT_OK;
}

// The custom rolloff curve: (distance, volume) points in ascending distance.
Result ChannelI::set3DCustomRolloff(const Vector3* points, int count)
{
    if (count < 0 || (count > 0 && !points))
        return ERR_INVALID_PARAM;
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    // The points are the caller's and must outlive the channel's use of them; none means the mode's
    // rolloff applies.
    attributes3D.rolloffPoints = count ? points : nullptr;
    attributes3D.rolloffPointCount = count;
    flags |= FLAG_3D_CHANGED;
    return RESULT_OK;
}

// Doppler 0..5, spread 0..360 degrees, pan level 0..1 (0 plays the sound as 2D).
Result ChannelI::set3DLevels(float dopplerLevel, float spread, float panLevel)
{
    if (!voices[0])
        return ERR_INVALID_HANDLE;
    if (dopplerLevel < 0 || dopplerLevel > 5 || spread < 0 || spread > 360 || panLevel < 0 || panLevel > 1)
        return ERR_INVALID_PARAM;
    attributes3D.dopplerLevel = dopplerLevel;
    attributes3D.spread = spread;
    attributes3D.panLevel = panLevel;
    flags |= FLAG_3D_CHANGED;
    return RESULT_OK;
}

// Steps: skip when neither the channel's 3D state nor a listener moved; for each listener,
// the sound's offset and relative velocity (z negated in right-handed coordinates); the
// nearest listener sets the distance, the rolloff volume, the cone volume and (with one
// listener) the doppler factor.
Result ChannelI::calculate3D()
{
    if (!system || !voices[0])
        return ERR_INVALID_HANDLE;
    int listeners = 1;
    system->get3DNumListeners(&listeners);
    bool moved = false;
    for (int i = 0; i < listeners; ++i)
        moved = moved || system->listener(i).moved;
    if (!(flags & FLAG_3D_CHANGED) && !moved)
        return RESULT_OK;
    float dv = 1.0f, cv = 1.0f, df = 1.0f;
    const uint32_t m = voices[0]->mode;
    if (m & MODE_3D) {
        float dopplerScale = 1, distanceFactor = 1, rolloffScale = 1;
        system->get3DSettings(&dopplerScale, &distanceFactor, &rolloffScale);
        const float effectiveDoppler = dopplerScale * attributes3D.dopplerLevel;
        const bool headRelative = m & MODE_HEAD_RELATIVE;
        const bool rightHanded = system->initFlags() & INIT_RIGHT_HANDED;
        // Any listener is nearer than none, however far the sound: a first distance to beat would
        // leave a sound beyond it at full volume.
        float nearest = HUGE_VALF;
        for (int li = 0; li < listeners; ++li) {
            const Listener& l = system->listener(li);
            const float lp[3] = {l.position.x, l.position.y, l.position.z};
            const float lv[3] = {l.velocity.x, l.velocity.y, l.velocity.z};
            float r[3], w[3];
            for (int i = 0; i < 3; ++i) {
                r[i] = headRelative ? position3D[i] : position3D[i] - lp[i];
                w[i] = headRelative ? velocity3D[i] : velocity3D[i] - lv[i];
            }
            if (rightHanded) {
                r[2] = -r[2];
                w[2] = -w[2];
            }
            float dist = std::sqrt(dot(r, r));
            float length = dist; // of r, which the cone and the doppler divide by
            if (!std::isfinite(dist)) {
                // So far that the offset's square (or the offset) overflows a float: measured in
                // double, and r becomes the unit direction.
                dist = float(std::min(unitOffset(position3D, headRelative ? nullptr : lp, rightHanded, r), double(FLT_MAX)));
                length = 1.0f;
            }
            if (!(dist < nearest))
                continue;
            nearest = dist;
            attributes3D.distance = dist;

            const Rolloff3DCallback cb = system->rolloffCallback3D();
            dv = cb ? cb(handle, dist) : rolloffVolume(attributes3D, m, minDistance, maxDistance, rolloffScale, dist);
            if (!((m & MODE_LINEAR_ROLLOFF) && maxDistance - minDistance <= 0))
                dv = dv > 0 ? (dv < 1 ? dv : 1) : 0; // a NaN volume is silence
            const Channel3D& a = attributes3D;
            if (a.coneInside < 360.0f || a.coneOutside < 360.0f)
                cv = coneFactor(a, r, length, rightHanded);

            if (effectiveDoppler > 0.0f && listeners == 1) {
                float s = length > 0.0f ? dot(w, r) / length : 0.0f;
                float c = 340.0f * distanceFactor;
                df = (c - s * effectiveDoppler) / c;
            }
        }
        if (df < 0.000001f)
            df = 0.000001f;
    }
    distanceVolume = dv;
    coneVolume = cv;
    dopplerFactor = df;
    return RESULT_OK;
}

} // namespace SONO

#pragma once
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class CMDBASE;
class SRESULT;
struct ATTINFO;

// Linear interpolation of one value from `from` to `to` over `duration` seconds. Lerp(from, to, t)
// gives the value at t in [0, 1).
template <class T>
struct CLinealInterpolate {
    T from{};
    T to{};
    float duration = 0;
    float time = 0;
    T value{};
    bool active = false;

    void Start(const T& from_, const T& to_, float duration_)
    {
        from = from_;
        to = to_;
        duration = duration_;
        time = 0;
        value = from_;
        active = duration_ > 0;
    }
    // Advances by dt; at the duration the value is exactly `to` and the interpolator stops.
    // Answers whether it is still running.
    template <class Lerp>
    bool Step(float dt, Lerp lerp)
    {
        time += dt;
        if (time > duration)
            time = duration;
        if (time < duration) {
            value = lerp(from, to, time / duration);
        } else {
            value = to;
            active = false;
        }
        return active;
    }
};

// One running interpolation of an attribute element of an object.
class ATTINTERPOLATION {
public:
    enum KIND : int32_t { KIND_FLOAT, KIND_V2, KIND_V3, KIND_V4, KIND_ANG, KIND_RGB };

    // The record for target's attribute; from and to are taken for the attribute's kind, the
    // element clamped to the attribute's elements. An unknown attribute gives an inert record
    // that ends at its first step. A non-zero option starts nothing: the first step writes the
    // kind's zero value and ends.
    ATTINTERPOLATION(CMDBASE* target, const char* attribute, const SRESULT& from, const SRESULT& to, float duration,
                     const SAFEID& context, int32_t option, int32_t element);

    // Advances and writes the attribute on the object's clock (real time for an interface control
    // that runs in real time); false when the record has ended or its object has gone.
    bool Step(float gameStep, float realStep);

    int32_t option = 0;
    SAFEID context;
    SAFEID target;
    const ATTINFO* attribute = nullptr;
    uint32_t element = 0;
    KIND kind = KIND_FLOAT;

private:
    void Start(const SRESULT& from, const SRESULT& to, float duration);
    bool Write(CMDBASE* object);

    CLinealInterpolate<float> m_float;
    CLinealInterpolate<VECTOR2> m_v2;
    CLinealInterpolate<VECTOR3> m_v3;
    CLinealInterpolate<VECTOR4> m_v4;
    CLinealInterpolate<RGB> m_rgb;
    CLinealInterpolate<QUATERNION> m_ang;
};

} // namespace vossik

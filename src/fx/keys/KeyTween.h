#pragma once
// The timed values a keyframed-effect track runs: a straight three-component tween and an eased
// position move whose speed rises to the middle of its duration and falls to zero at its end.
#include "math/Vector.h"

namespace vossik {

// From one vector to another over a duration, in equal steps of time. A duration not above 0
// never runs: its value is the end value at once.
class LINEARTWEEN3 {
public:
    void Start(const VECTOR3& from, const VECTOR3& to, float duration);
    // Advances by dt; answers whether it is still running (at the duration the value is exactly `to`).
    bool Step(float dt);
    // The current value; the end value once finished.
    VECTOR3 GetValue() const { return m_active ? m_value : m_to; }
    bool Running() const { return m_active; }

private:
    VECTOR3 m_from;
    VECTOR3 m_to;
    VECTOR3 m_value;
    float m_duration = 0.0f;
    float m_time = 0.0f;
    bool m_active = false;
};

// An eased move: the parameter from 0 to 1 is integrated under a triangle of speed that peaks at
// the middle, in sub-steps of at most 0.01 s so a long frame follows the profile closely. The
// parameter is exactly 1 once the duration is over.
class SMOOTHMOVE {
public:
    void Start(const VECTOR3& from, const VECTOR3& to, double duration);
    // Advances by dt and places the current point; answers whether the move is still running.
    bool Step(double dt);
    const VECTOR3& Current() const { return m_current; }
    double Value() const { return m_value; }

private:
    bool StepParameter(double dt);

    VECTOR3 m_from;
    VECTOR3 m_to;
    VECTOR3 m_current;
    double m_velocity = 0.0;
    double m_distance = 1.0;
    double m_duration = 0.0;
    double m_elapsed = 0.0;
    double m_acceleration = 0.0;
    double m_start = 0.0;
    double m_end = 1.0;
    double m_value = 0.0;
    bool m_active = false;
};

} // namespace vossik

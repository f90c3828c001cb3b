// The timed values a keyframed-effect track runs: a straight three-component tween and an eased
// move.
#include "fx/keys/KeyTween.h"

#include <algorithm>

namespace vossik {

// Starts at from; a tween without a positive duration is done at once.
void LINEARTWEEN3::Start(const VECTOR3& from, const VECTOR3& to, float duration)
{
    m_from = from;
    m_to = to;
    m_value = from;
    m_duration = duration;
    m_time = 0.0f;
    m_active = duration > 0.0f;
}

bool LINEARTWEEN3::Step(float dt)
{
    if (!m_active)
        return false;
    m_time = std::min(m_time + dt, m_duration);
    if (m_time < m_duration) {
        m_value = VECTOR3::Lerp(m_from, m_to, m_time / m_duration);
    } else {
        m_value = m_to;
        m_active = false;
    }
    return m_active;
}

// An eased move: the parameter speeds up evenly to the middle of the duration and slows down evenly
// after it, so it covers 0..1 in the duration.
void SMOOTHMOVE::Start(const VECTOR3& from, const VECTOR3& to, double duration)
{
    m_from = from;
    m_to = to;
    m_current = from;
    m_velocity = 0.0;
    m_distance = 1.0;
    m_duration = duration;
    m_elapsed = 0.0;
    m_start = 0.0;
    m_end = 1.0;
    m_value = 0.0;
    m_active = duration != 0.0;
    m_acceleration = m_active ? 1.0 / (duration * duration * 0.25) : 0.0;
}

bool SMOOTHMOVE::Step(double dt)
{
    const bool running = StepParameter(dt);
    m_active = running;
    m_current = VECTOR3::Lerp(m_from, m_to, float(running ? m_value : m_end));
    return running;
}

// Integrates the parameter in sub-steps of at most 0.01 s; false once the duration has passed.
bool SMOOTHMOVE::StepParameter(double dt)
{
    if (!m_active)
        return false;
    const double middle = m_duration / 2.0;
    while (dt > 0.0) {
        double h;
        if (dt > 0.01) {
            h = 0.01;
            dt -= 0.01;
        } else {
            h = dt;
            dt = 0.0;
        }
        const double t0 = m_elapsed;
        m_elapsed = std::min(m_elapsed + h, m_duration);
        if (m_elapsed >= m_duration) {
            m_value = m_end;
            return false;
        }
        if (m_elapsed < middle) {
            m_velocity += m_acceleration * h; // speeding up
            m_value += m_velocity * h;
        } else if (t0 < middle) {
            // The sub-step crosses the middle: speed up to it, slow down after it.
            m_velocity += m_acceleration * (middle - t0);
            m_value += (middle - t0) * m_velocity;
            const double rest = m_elapsed - middle;
            m_velocity -= m_acceleration * rest;
            m_value += m_velocity * rest;
        } else {
            m_velocity -= m_acceleration * h; // slowing down
            m_value += m_velocity * h;
        }
        m_value = std::clamp(m_value, 0.0, 1.0);
    }
    return true;
}

} // namespace vossik

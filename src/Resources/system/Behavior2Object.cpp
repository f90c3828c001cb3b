// The behaviour queue and the behaviours.
//
// A behaviour holds one state record: an interpolator over a float or a VECTOR2 (once, repeating,
// there and back, or switching), a linear tween of a VECTOR3, a slerp between two rotations, a
// delay, or a path walk. Queueing by name parses the behaviour's text form; the commands fill
// the same records from typed values. The queue is an intrusive list, newest first.
#include "Resources/system/Behavior2Object.h"

#include "Resources/Path/PathMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// Linear blends of two values by a fraction f in [0, 1].
inline float Blend(float a, float b, float f) { return a + (b - a) * f; }
inline VECTOR2 Blend(const VECTOR2& a, const VECTOR2& b, float f) { return VECTOR2(Blend(a.x, b.x, f), Blend(a.y, b.y, f)); }
inline VECTOR3 Blend(const VECTOR3& a, const VECTOR3& b, float f) { return a + (b - a) * f; }

// Interpolator kinds, the argument of the template behaviours.
enum class INTERP { Lineal, Repeating, Looping, Binary };

// The interpolator's name as it appears in the error messages of the template behaviours.
const char* InterpName(INTERP kind)
{
    switch (kind) {
    case INTERP::Lineal: return "CLinealInterpolate";
    case INTERP::Repeating: return "CLinealInterpolateRepeating";
    case INTERP::Looping: return "CLinealInterpolateLooping";
    case INTERP::Binary: return "CBinaryInterpolator";
    }
    return "";
}

// Takes whole durations off time until it is at most one duration, as subtracting them one at
// a time does, and answers how many (only its parity is exact for huge counts). An infinite
// time, a duration too small to move it or a time far past the duration would keep a loop of
// single subtractions going for ever or for millions of turns: those are worked out at once.
int64_t TakeOffDurations(float& time, float duration)
{
    if (!(time > duration))
        return 0;
    if (!(duration > 0.0f) || !std::isfinite(time)) {
        time = duration;
        return 0;
    }
    int64_t turns = 0;
    if (time > duration * 1024.0f) {
        const double whole = std::ceil(double(time) / double(duration)) - 1.0;
        time = float(double(time) - whole * double(duration));
        turns = int64_t(std::fmod(whole, 2.0));
    }
    while (time > duration) {
        time -= duration;
        ++turns;
    }
    return turns;
}

// One interpolator record over T. The value written after a step is the value while active,
// else the end value.
template <class T, INTERP KIND>
struct INTERPOLATOR {
    T from{};
    T to{};
    float duration = 0.0f; // the half period for the looping kind
    float time = 0.0f;
    T value{};
    bool active = false;
    bool forward = true;

    // keepEnds: a zero duration keeps from and to (the scalar commands) instead of zeroing the record.
    void Start(const T& from_, const T& to_, float duration_, bool keepEnds = false)
    {
        // The linear kind always takes its ends; the repeating kinds need a positive duration, and a
        // zero one leaves the record inactive (writing its end value).
        if (KIND == INTERP::Lineal || duration_ > 0.0f) {
            from = from_;
            to = to_;
            // The looping kind goes there and back in the given duration, so each way takes half.
            duration = KIND == INTERP::Looping ? duration_ * 0.5f : duration_;
            time = 0.0f;
            value = from;
            active = duration_ > 0.0f;
            forward = true;
            return;
        }
        *this = INTERPOLATOR();
        if (keepEnds) {
            from = from_;
            to = to_;
        }
        active = false;
    }
    // Advances by dt seconds; false once the record is over (only the linear kind ever ends).
    bool Step(float dt)
    {
        if (!active)
            return false;
        time += dt;
        switch (KIND) {
        case INTERP::Lineal:
            if (time > duration)
                time = duration;
            if (time >= duration) {
                active = false;
                value = to;
                return false;
            }
            value = Blend(from, to, time / duration);
            return true;
        // Repeating: from the start again each duration.
        case INTERP::Repeating:
            TakeOffDurations(time, duration);
            value = Blend(from, to, time / duration);
            return true;
        // Looping: every odd number of whole durations taken off turns the direction.
        case INTERP::Looping:
            if (TakeOffDurations(time, duration) & 1)
                forward = !forward;
            value = forward ? Blend(from, to, time / duration) : Blend(to, from, time / duration);
            return true;
        // Switching: the first half of each duration shows from, the second half to.
        case INTERP::Binary:
            TakeOffDurations(time, duration);
            value = time > duration / 2 ? to : from;
            return true;
        }
        return false;
    }
    const T& Output() const { return active ? value : to; }
};

template <class T>
using LINEAR = INTERPOLATOR<T, INTERP::Lineal>;

// The slerp between two rotations, stepped like the linear interpolator.
struct SLERPTWEEN {
    QUATERNION start;
    QUATERNION end;
    float duration = 0.0f;
    float time = 0.0f;
    QUATERNION value;
    bool active = false;

    void Start(const QUATERNION& a, const QUATERNION& b, float d)
    {
        start = a;
        end = b;
        duration = d;
        time = 0.0f;
        value = a;
        active = d > 0.0f;
    }
    bool Step(float dt)
    {
        if (!active)
            return false;
        time = std::min(time + dt, duration);
        if (time >= duration) {
            active = false;
            value = end;
            return false;
        }
        value = QUATERNION::Slerp(time / duration, start, end);
        return true;
    }
    const QUATERNION& Output() const { return active ? value : end; }
};

// Euler angles (x, y, z, in the order FromAngles takes them) as a rotation.
QUATERNION FromTriple(const VECTOR3& angles) { return QUATERNION::FromAngles(angles.x, angles.y, angles.z); }

// A behaviour that steps one record and hands its output to the owner through APPLY.
// The owner's value is written every step, the last one included, so the behaviour leaves the
// owner at its end value when it ends.
template <class RECORD, auto APPLY>
class B2STEPPED : public BEHAVIOR2 {
public:
    bool Step(float dt) override
    {
        const bool going = record.Step(dt);
        (owner->*APPLY)(record.Output());
        return going;
    }
    RECORD record;
};

// "from,to,duration" into a scalar interpolator; base names the behaviour in the error.
template <INTERP KIND>
bool StartScalar(INTERPOLATOR<float, KIND>& record, const char* text, const char* base, const char* detail)
{
    float from, to, duration;
    if (std::sscanf(text, "%f,%f,%f", &from, &to, &duration) != 3) {
        const std::string name = std::string(base) + "<class " + InterpName(KIND) + ">::Set";
        ERRORLOG::LogError("%s> %sInvalid parameters:%s", name.c_str(), detail, text);
        return false;
    }
    record.Start(from, to, duration);
    return true;
}

// "(x,y),(x,y),duration".
bool ReadVector2Pair(const char* text, VECTOR2& from, VECTOR2& to, float& duration)
{
    return std::sscanf(text, "(%f,%f),(%f,%f),%f", &from.x, &from.y, &to.x, &to.y, &duration) == 5;
}

// "(x,y,z),duration" when only the end is given, else "(x,y,z),(x,y,z),duration".
bool ReadVector3Pair(const char* text, bool endOnly, VECTOR3& from, VECTOR3& to, float& duration)
{
    if (endOnly)
        return std::sscanf(text, "(%f,%f,%f),%f", &to.x, &to.y, &to.z, &duration) == 4;
    return std::sscanf(text, "(%f,%f,%f),(%f,%f,%f),%f", &from.x, &from.y, &from.z, &to.x, &to.y, &to.z,
                       &duration) == 7;
}

// ---- Fades, 2D rotations, 2D scales and moves over an interpolator.

// What a template behaviour drives on its owner.
enum class PROPERTY { Opacity, Rotation2D, Scale2D, Pos2D };

template <INTERP KIND>
class B2FADETOBASE : public B2STEPPED<INTERPOLATOR<float, KIND>, &BEHAVIOR2OBJECT::SetBehaviorOpacity> {
public:
    bool Read(const char* text) override { return StartScalar(this->record, text, "B2FadeToBase", ""); }
};

template <INTERP KIND>
class B2ROTATE2BASE : public B2STEPPED<INTERPOLATOR<float, KIND>, &BEHAVIOR2OBJECT::SetBehaviorRotation2D> {
public:
    bool Read(const char* text) override
    {
        return StartScalar(this->record, text, "B2Rotate2Base", "Behavior2Set - ");
    }
};

template <INTERP KIND>
class B2SCALE2TOBASE : public B2STEPPED<INTERPOLATOR<VECTOR2, KIND>, &BEHAVIOR2OBJECT::SetBehaviorScale2D> {
public:
    bool Read(const char* text) override
    {
        VECTOR2 from, to;
        float duration;
        if (!ReadVector2Pair(text, from, to, duration)) {
            ERRORLOG::LogError("Behavior2Set - Invalid parameters:%s", text);
            return false;
        }
        this->record.Start(from, to, duration);
        return true;
    }
};

// Moves from wherever the owner stands when the behaviour is read.
template <INTERP KIND>
class B2MOVETOBASE : public B2STEPPED<INTERPOLATOR<VECTOR2, KIND>, &BEHAVIOR2OBJECT::SetBehaviorPos2D> {
public:
    bool Read(const char* text) override
    {
        VECTOR2 to;
        float duration;
        if (std::sscanf(text, "(%f,%f),%f", &to.x, &to.y, &duration) != 3) {
            ERRORLOG::LogError("Behavior2Set - Invalid parameters:%s", text);
            return false;
        }
        this->record.Start(this->owner->GetBehaviorPos2D(), to, duration);
        return true;
    }
};

// ---- Named behaviours.

// Fades from the owner's opacity at queue time to a fixed target (1 in, 0 out).
class B2FADE : public B2STEPPED<LINEAR<float>, &BEHAVIOR2OBJECT::SetBehaviorOpacity> {
public:
    explicit B2FADE(float target) : m_target(target) {}
    bool Read(const char* text) override
    {
        float duration;
        if (std::sscanf(text, "%f", &duration) != 1) {
            if (m_target > 0.0f)
                ERRORLOG::LogError("B2FadeIn::Set - Invalid parameters:%s", text);
            else
                ERRORLOG::LogError("%s>  Wrong parameters number", "B2FadeOut::Set");
            return false;
        }
        Init(duration);
        return true;
    }
    void Init(float duration) { record.Start(owner->GetBehaviorOpacity(), m_target, duration); }

private:
    float m_target;
};

// Turns from the owner's 2D rotation at queue time to a target.
class B2ROTATE2TO : public B2STEPPED<LINEAR<float>, &BEHAVIOR2OBJECT::SetBehaviorRotation2D> {
public:
    bool Read(const char* text) override
    {
        float target, duration;
        if (std::sscanf(text, "%f,%f", &target, &duration) != 2) {
            ERRORLOG::LogError("%s>  Wrong parameters number", "B2Rotate2To::Set");
            return false;
        }
        Init(target, duration);
        return true;
    }
    void Init(float target, float duration) { record.Start(owner->GetBehaviorRotation2D(), target, duration); }
};

// Moves between two given 2D positions.
class B2MOVE : public B2STEPPED<LINEAR<VECTOR2>, &BEHAVIOR2OBJECT::SetBehaviorPos2D> {
public:
    bool Read(const char* text) override
    {
        VECTOR2 from, to;
        float duration;
        if (!ReadVector2Pair(text, from, to, duration)) {
            ERRORLOG::LogError("%s>  Wrong parameters number", "B2Move::Set");
            return false;
        }
        record.Start(from, to, duration);
        return true;
    }
};

// B2Move3, B2Goto3 and B2Scale3To: a linear tween of a position or a scale.
class B2TWEEN3 : public BEHAVIOR2 {
public:
    enum KIND { Move3, Goto3, Scale3To };
    explicit B2TWEEN3(KIND kind) : m_kind(kind) {}
    bool Read(const char* text) override
    {
        static const char* const kNames[] = {"B2Move3::Set", "B2Goto3::Set", "B2Scale3To::Set"};
        VECTOR3 start, end;
        float duration;
        const bool ok = ReadVector3Pair(text, m_kind == Goto3, start, end, duration);
        if (m_kind == Goto3)
            start = owner->GetBehaviorPosition();
        if (!ok) {
            ERRORLOG::LogError("%s>  Wrong parameters number", kNames[m_kind]);
            return false;
        }
        record.Start(start, end, duration);
        return true;
    }
    bool Step(float dt) override
    {
        const bool going = record.Step(dt);
        if (m_kind == Scale3To)
            owner->SetBehaviorScale(record.Output());
        else
            owner->SetBehaviorPosition(record.Output());
        return going;
    }
    LINEAR<VECTOR3> record;

private:
    KIND m_kind;
};

// B2Rotate3 and B2Rotate3To: a slerp between two rotations.
class B2ROTATE3 : public B2STEPPED<SLERPTWEEN, &BEHAVIOR2OBJECT::SetBehaviorRotation> {
public:
    explicit B2ROTATE3(bool toTarget) : m_toTarget(toTarget) {}
    bool Read(const char* text) override
    {
        VECTOR3 a, b;
        float duration;
        if (!ReadVector3Pair(text, m_toTarget, a, b, duration)) {
            ERRORLOG::LogError("%s>  Wrong parameters number", m_toTarget ? "B2Rotate3To::Set" : "B2Rotate3::Set");
            return false;
        }
        if (m_toTarget)
            record.Start(owner->GetBehaviorRotation(), FromTriple(b), duration);
        else
            record.Start(FromTriple(a), FromTriple(b), duration);
        return true;
    }

private:
    bool m_toTarget;
};

// Waits the given seconds, then asks the owner to die and ends.
class B2DIE : public BEHAVIOR2 {
public:
    bool Read(const char* text) override
    {
        if (std::sscanf(text, "%f", &remaining) != 1) {
            ERRORLOG::LogError("%s>  Wrong parameters number", "B2Die::Set");
            return false;
        }
        return true;
    }
    bool Step(float dt) override
    {
        remaining -= dt;
        if (remaining < 0.0f) {
            owner->BehaviorDie();
            return false;
        }
        return true;
    }
    float remaining = 0.0f;
};

// Walks the points of a path, each segment taking the same share of the total time.
class B2FOLLLOWMAXPATH : public BEHAVIOR2 {
public:
    // "name total": the path's name, then the total time in seconds.
    bool Read(const char* text) override
    {
        // "%s %f": the name goes into a 64-byte buffer, so it keeps 63 characters.
        while (*text == ' ' || *text == '\t')
            ++text;
        const char* end = text;
        while (*end && *end != ' ' && *end != '\t' && *end != '\n')
            ++end;
        const std::string name(text, std::min<size_t>(size_t(end - text), 63));
        float total;
        if (name.empty() || std::sscanf(end, "%f", &total) != 1) {
            ERRORLOG::LogError("%s>  Wrong parameters number", "B2FolllowMaxPath::Set");
            return false;
        }
        return Init(name.c_str(), total);
    }
    // A path of fewer than two points has no segment to walk and is refused.
    bool Init(const char* name, float totalTime)
    {
        m_path = FindPath(name);
        if (!m_path) {
            ERRORLOG::LogError("%s> Path '%s' not found", "B2FolllowMaxPath::Set", name);
            return false;
        }
        m_count = m_path->PointCount();
        if (m_count < 2) {
            ERRORLOG::LogError("%s> Path '%s' has fewer than 2 points", "B2FolllowMaxPath::Set", name);
            return false;
        }
        m_total = totalTime;
        m_segment = 0;
        m_segmentTime = totalTime / float(m_count - 1);
        m_left = m_segmentTime;
        return true;
    }
    // A zero or negative total puts the owner on the last point at once. When a frame spans a
    // segment's end the next segment starts with the time left over; a frame longer than a whole
    // segment still moves one segment per step.
    bool Step(float dt) override
    {
        if (!(m_segmentTime > 0.0f)) {
            owner->SetBehaviorPosition(m_path->GetPointPos(m_count - 1));
            return false;
        }
        m_left -= dt;
        if (m_left < 0.0f) {
            ++m_segment;
            if (m_segment >= m_count - 1) {
                owner->SetBehaviorPosition(m_path->GetPointPos(m_count - 1));
                return false;
            }
            m_left += m_segmentTime;
        }
        const float f = 1.0f - m_left / m_segmentTime;
        owner->SetBehaviorPosition(Blend(m_path->GetPointPos(m_segment), m_path->GetPointPos(m_segment + 1), f));
        return true;
    }

private:
    float m_left = 0.0f;        // time left in the segment
    float m_segmentTime = 0.0f; // each segment's share of the total
    float m_total = 0.0f;
    PATHMASTER* m_path = nullptr; // not owned
    int32_t m_count = 0;
    int32_t m_segment = 0;
};

// Turns the owner to face the point of a path at the owner's own path position.
class B2LOOKATPATH : public BEHAVIOR2 {
public:
    bool Read(const char* text) override { return Init(text); }
    bool Init(const char* name)
    {
        m_path = FindPath(name);
        if (!m_path) {
            ERRORLOG::LogError("%s> Path %s not found", "B2LookAtPath::Set", name);
            return false;
        }
        return true;
    }
    // The owner looks along the ground at the path's point for its own path position (clamped to
    // [0, 1]); a path that cannot be evaluated makes it face the origin.
    bool Step(float) override
    {
        const float t = std::clamp(owner->GetBehaviorPathPos(), 0.0f, 1.0f);
        VECTOR3 target;
        if (!m_path->Evaluate(t, &target))
            target = VECTOR3();
        VECTOR3 forward = (target - owner->GetBehaviorPosition()).GetNormalized();
        const VECTOR3 right = VECTOR3::Cross(VECTOR3(0, 1, 0), forward).GetNormalized();
        const VECTOR3 up = VECTOR3::Cross(forward, right).GetNormalized();
        MATRIX4 m;
        m.FromForwardUp(up, forward);
        owner->SetBehaviorRotation(QUATERNION::FromMatrix(m));
        return true;
    }

private:
    PATHMASTER* m_path = nullptr; // not owned
};

// The behaviour of a name, or null.
// Names are compared without case; an unknown name is logged. The table keeps the names' historic
// spelling ("Folllow"), which the data files use.
BEHAVIOR2* CreateBehavior(const char* name)
{
    struct ENTRY {
        const char* name;
        BEHAVIOR2* (*make)();
    };
    static const ENTRY kEntries[] = {
        {"B2FadeIn", [] { return static_cast<BEHAVIOR2*>(new B2FADE(1.0f)); }},
        {"B2FadeOut", [] { return static_cast<BEHAVIOR2*>(new B2FADE(0.0f)); }},
        {"B2FadeTo", [] { return static_cast<BEHAVIOR2*>(new B2FADETOBASE<INTERP::Lineal>()); }},
        {"B2FadeToLoop", [] { return static_cast<BEHAVIOR2*>(new B2FADETOBASE<INTERP::Repeating>()); }},
        {"B2FadeToAndBackLoop", [] { return static_cast<BEHAVIOR2*>(new B2FADETOBASE<INTERP::Looping>()); }},
        {"B2FadeToSwitch", [] { return static_cast<BEHAVIOR2*>(new B2FADETOBASE<INTERP::Binary>()); }},
        {"B2Scale2To", [] { return static_cast<BEHAVIOR2*>(new B2SCALE2TOBASE<INTERP::Lineal>()); }},
        {"B2Scale2ToLoop", [] { return static_cast<BEHAVIOR2*>(new B2SCALE2TOBASE<INTERP::Repeating>()); }},
        {"B2Scale2ToAndBackLoop", [] { return static_cast<BEHAVIOR2*>(new B2SCALE2TOBASE<INTERP::Looping>()); }},
        {"B2Scale2ToSwitch", [] { return static_cast<BEHAVIOR2*>(new B2SCALE2TOBASE<INTERP::Binary>()); }},
        {"B2Scale3To", [] { return static_cast<BEHAVIOR2*>(new B2TWEEN3(B2TWEEN3::Scale3To)); }},
        {"B2Rotate2", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE2BASE<INTERP::Lineal>()); }},
        {"B2Rotate2Loop", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE2BASE<INTERP::Repeating>()); }},
        {"B2Rotate2AndBackLoop", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE2BASE<INTERP::Looping>()); }},
        {"B2Rotate2Switch", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE2BASE<INTERP::Binary>()); }},
        {"B2Rotate3", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE3(false)); }},
        {"B2Rotate2To", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE2TO()); }},
        {"B2Rotate3To", [] { return static_cast<BEHAVIOR2*>(new B2ROTATE3(true)); }},
        {"B2Die", [] { return static_cast<BEHAVIOR2*>(new B2DIE()); }},
        {"B2FolllowMaxPath", [] { return static_cast<BEHAVIOR2*>(new B2FOLLLOWMAXPATH()); }},
        {"B2LookAtPath", [] { return static_cast<BEHAVIOR2*>(new B2LOOKATPATH()); }},
        {"B2Move", [] { return static_cast<BEHAVIOR2*>(new B2MOVE()); }},
        {"B2MoveTo", [] { return static_cast<BEHAVIOR2*>(new B2MOVETOBASE<INTERP::Lineal>()); }},
        {"B2MoveToLoop", [] { return static_cast<BEHAVIOR2*>(new B2MOVETOBASE<INTERP::Repeating>()); }},
        {"B2MoveToAndBackLoop", [] { return static_cast<BEHAVIOR2*>(new B2MOVETOBASE<INTERP::Looping>()); }},
        {"B2MoveToSwitch", [] { return static_cast<BEHAVIOR2*>(new B2MOVETOBASE<INTERP::Binary>()); }},
        {"B2Move3", [] { return static_cast<BEHAVIOR2*>(new B2TWEEN3(B2TWEEN3::Move3)); }},
        {"B2Goto3", [] { return static_cast<BEHAVIOR2*>(new B2TWEEN3(B2TWEEN3::Goto3)); }},
    };
    for (const ENTRY& e : kEntries)
        if (strcasecmp(e.name, name) == 0)
            return e.make();
    ERRORLOG::LogError("Behavior:%s not reconized", name);
    return nullptr;
}

} // namespace

BEHAVIOR2OBJECT::~BEHAVIOR2OBJECT()
{
    ClearBehaviors();
}

// Newest first: the latest behaviour steps first, so an older one driving the same value writes
// after it in a frame.
void BEHAVIOR2OBJECT::PushFront(BEHAVIOR2* behavior)
{
    VSK_ASSERT(OnMainThread(), "a behaviour was queued off the main thread");
    VSK_ASSERT(behavior && !behavior->next && !behavior->previous, "a behaviour was queued twice");
    behavior->owner = this;
    behavior->previous = nullptr;
    behavior->next = m_head;
    if (m_head)
        m_head->previous = behavior;
    m_head = behavior;
    ++m_count;
    VSK_ASSERT(Validate(), "a behaviour queue is broken after a queueing");
}

bool BEHAVIOR2OBJECT::Validate(const char** why) const
{
    auto fail = [why](const char* fault) {
        if (why)
            *why = fault;
        return false;
    };
    int32_t seen = 0;
    const BEHAVIOR2* before = nullptr;
    for (const BEHAVIOR2* at = m_head; at; before = at, at = at->next) {
        if (++seen > m_count)
            return fail("the behaviour queue runs past its count (a loop?)");
        if (at->previous != before)
            return fail("a behaviour's back link disagrees");
        if (at->owner != this)
            return fail("a queued behaviour names another owner");
    }
    if (seen != m_count)
        return fail("the behaviour queue is shorter than its count");
    return true;
}

// Takes a behaviour out of the queue without deleting it.
void BEHAVIOR2OBJECT::Unlink(BEHAVIOR2* behavior)
{
    if (behavior->previous)
        behavior->previous->next = behavior->next;
    else
        m_head = behavior->next;
    if (behavior->next)
        behavior->next->previous = behavior->previous;
    behavior->next = behavior->previous = nullptr;
    --m_count;
}

void BEHAVIOR2OBJECT::ClearBehaviors()
{
    while (BEHAVIOR2* behavior = m_head) {
        Unlink(behavior);
        delete behavior;
    }
}

void BEHAVIOR2OBJECT::QueueBehavior(const char* name, BEHAVIOR2OBJECT* owner, const char* text)
{
    if (!name) {
        ERRORLOG::LogError("Try to queue behavior2 with null name");
        return;
    }
    BEHAVIOR2* behavior = CreateBehavior(name);
    if (!behavior) {
        ERRORLOG::LogError("Error - QueueBehavior could not create behavior:%s", name);
        return;
    }
    if (!owner) {
        delete behavior;
        return;
    }
    behavior->owner = owner;
    if (!behavior->Set(text)) {
        ERRORLOG::LogError("Error - QueueBehavior could not set behavior:%s", name);
        delete behavior;
        return;
    }
    owner->PushFront(behavior);
}

void BEHAVIOR2OBJECT::UpdateBehaviors(BEHAVIOR2OBJECT* owner, float dt)
{
    // The next link is read first: a step may end its own behaviour.
    if (!owner)
        return;
    VSK_ASSERT(OnMainThread(), "behaviours were stepped off the main thread");
    BEHAVIOR2* behavior = owner->m_head;
    while (behavior) {
        BEHAVIOR2* next = behavior->next;
        if (!behavior->Step(dt)) {
            owner->Unlink(behavior);
            delete behavior;
        }
        behavior = next;
    }
    VSK_ASSERT(owner->Validate(), "a behaviour queue is broken after an update");
}

void BEHAVIOR2OBJECT::QueueFromCommand(SRESULT& result, BEHAVIOR2* behavior, bool ready)
{
    if (!ready) {
        ERRORLOG::LogError("Error - QueueBehavior could not set behavior");
        delete behavior;
        result.SetBool(false);
        return;
    }
    PushFront(behavior);
    result.SetBool(true);
}

// ---- Script commands.

void BEHAVIOR2OBJECT::QueueBh2(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    const char* text = nullptr;
    args.GetArg(1, name);
    args.GetArg(2, text);
    QueueBehavior(name, this, text);
    result.SetBool(true);
}

void BEHAVIOR2OBJECT::ClearBh2Queue(SRESULT& result, const CMDARGS&)
{
    ClearBehaviors();
    result.SetBool(true);
}

namespace {

// A new behaviour already bound to its owner, so its start can read the owner's values.
template <class B, class... CTOR>
B* Made(BEHAVIOR2OBJECT* owner, CTOR... ctor)
{
    B* behavior = new B(ctor...);
    behavior->owner = owner;
    return behavior;
}

// A behaviour whose record the command starts from typed values.
template <class B, class... START>
BEHAVIOR2* Started(B* behavior, const START&... start)
{
    behavior->record.Start(start...);
    return behavior;
}

// The scalar commands' repeating, looping and switching fades and turns keep their ends when
// the duration is 0, so they write the target and end.
template <template <INTERP> class B, INTERP KIND, class T>
BEHAVIOR2* MadeInterp(BEHAVIOR2OBJECT* owner, const T& from, const T& to, float duration, bool keepEnds)
{
    return Started(Made<B<KIND>>(owner), from, to, duration, keepEnds);
}

// Typed arguments; a missing one keeps the default value of its type.
float FloatArg(const CMDARGS& args, uint32_t n)
{
    float v = 0.0f;
    args.GetArg(n, v);
    return v;
}
VECTOR2 V2Arg(const CMDARGS& args, uint32_t n)
{
    VECTOR2 v;
    args.GetArg(n, v);
    return v;
}
VECTOR3 V3Arg(const CMDARGS& args, uint32_t n)
{
    VECTOR3 v;
    args.GetArg(n, v);
    return v;
}
QUATERNION AngArg(const CMDARGS& args, uint32_t n)
{
    QUATERNION q;
    args.GetArg(n, q);
    return q;
}

} // namespace

// The typed commands below queue the same behaviours as their names, from script values instead
// of text; "To" kinds start from the owner's current value.
void BEHAVIOR2OBJECT::B2FadeIn(SRESULT& result, const CMDARGS& args)
{
    auto* b = Made<B2FADE>(this, 1.0f);
    b->Init(FloatArg(args, 1));
    QueueFromCommand(result, b, true);
}

// Fades the opacity down to 0 over the seconds given.
void BEHAVIOR2OBJECT::B2FadeOut(SRESULT& result, const CMDARGS& args)
{
    auto* b = Made<B2FADE>(this, 0.0f);
    b->Init(FloatArg(args, 1));
    QueueFromCommand(result, b, true);
}

#define VSK_SCALAR_COMMAND(Method, Behavior, Kind, KeepEnds)                                                           \
    void BEHAVIOR2OBJECT::Method(SRESULT& result, const CMDARGS& args)                                                 \
    {                                                                                                                  \
        QueueFromCommand(result,                                                                                       \
                         MadeInterp<Behavior, INTERP::Kind>(this, FloatArg(args, 1), FloatArg(args, 2),               \
                                                            FloatArg(args, 3), KeepEnds),                              \
                         true);                                                                                        \
    }
VSK_SCALAR_COMMAND(B2FadeTo, B2FADETOBASE, Lineal, false)
VSK_SCALAR_COMMAND(B2FadeToLoop, B2FADETOBASE, Repeating, true)
VSK_SCALAR_COMMAND(B2FadeToAndBackLoop, B2FADETOBASE, Looping, true)
VSK_SCALAR_COMMAND(B2FadeToSwitch, B2FADETOBASE, Binary, true)
VSK_SCALAR_COMMAND(B2Rotate2, B2ROTATE2BASE, Lineal, false)
VSK_SCALAR_COMMAND(B2Rotate2Loop, B2ROTATE2BASE, Repeating, true)
VSK_SCALAR_COMMAND(B2Rotate2AndBackLoop, B2ROTATE2BASE, Looping, true)
VSK_SCALAR_COMMAND(B2Rotate2Switch, B2ROTATE2BASE, Binary, true)
#undef VSK_SCALAR_COMMAND

#define VSK_SCALE2_COMMAND(Method, Kind)                                                                               \
    void BEHAVIOR2OBJECT::Method(SRESULT& result, const CMDARGS& args)                                                 \
    {                                                                                                                  \
        QueueFromCommand(                                                                                              \
            result, MadeInterp<B2SCALE2TOBASE, INTERP::Kind>(this, V2Arg(args, 1), V2Arg(args, 2), FloatArg(args, 3), false), \
            true);                                                                                                     \
    }
VSK_SCALE2_COMMAND(B2Scale2To, Lineal)
VSK_SCALE2_COMMAND(B2Scale2ToLoop, Repeating)
VSK_SCALE2_COMMAND(B2Scale2ToAndBackLoop, Looping)
VSK_SCALE2_COMMAND(B2Scale2ToSwitch, Binary)
#undef VSK_SCALE2_COMMAND

#define VSK_MOVETO_COMMAND(Method, Kind)                                                                               \
    void BEHAVIOR2OBJECT::Method(SRESULT& result, const CMDARGS& args)                                                 \
    {                                                                                                                  \
        QueueFromCommand(result,                                                                                       \
                         MadeInterp<B2MOVETOBASE, INTERP::Kind>(this, GetBehaviorPos2D(), V2Arg(args, 1),             \
                                                                FloatArg(args, 2), false),                             \
                         true);                                                                                        \
    }
VSK_MOVETO_COMMAND(B2MoveTo, Lineal)
VSK_MOVETO_COMMAND(B2MoveToLoop, Repeating)
VSK_MOVETO_COMMAND(B2MoveToAndBackLoop, Looping)
VSK_MOVETO_COMMAND(B2MoveToSwitch, Binary)
#undef VSK_MOVETO_COMMAND

// Scales from one 3D scale to another over the seconds given.
void BEHAVIOR2OBJECT::B2Scale3To(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b =
        Started(Made<B2TWEEN3>(this, B2TWEEN3::Scale3To), V3Arg(args, 1), V3Arg(args, 2), FloatArg(args, 3));
    QueueFromCommand(result, b, true);
}

// Moves from one position to another over the seconds given.
void BEHAVIOR2OBJECT::B2Move3(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b = Started(Made<B2TWEEN3>(this, B2TWEEN3::Move3), V3Arg(args, 1), V3Arg(args, 2), FloatArg(args, 3));
    QueueFromCommand(result, b, true);
}

// Moves from the current position to the one given.
void BEHAVIOR2OBJECT::B2Goto3(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b =
        Started(Made<B2TWEEN3>(this, B2TWEEN3::Goto3), GetBehaviorPosition(), V3Arg(args, 1), FloatArg(args, 2));
    QueueFromCommand(result, b, true);
}

// Turns from one rotation to another over the seconds given.
void BEHAVIOR2OBJECT::B2Rotate3(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b = Started(Made<B2ROTATE3>(this, false), AngArg(args, 1), AngArg(args, 2), FloatArg(args, 3));
    QueueFromCommand(result, b, true);
}

// Turns from the current rotation to the one given.
void BEHAVIOR2OBJECT::B2Rotate3To(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b = Started(Made<B2ROTATE3>(this, true), GetBehaviorRotation(), AngArg(args, 1), FloatArg(args, 2));
    QueueFromCommand(result, b, true);
}

// Turns in the plane to an angle over the seconds given.
void BEHAVIOR2OBJECT::B2Rotate2To(SRESULT& result, const CMDARGS& args)
{
    auto* b = Made<B2ROTATE2TO>(this);
    b->Init(FloatArg(args, 1), FloatArg(args, 2));
    QueueFromCommand(result, b, true);
}

// Removes the owner after the seconds given.
void BEHAVIOR2OBJECT::B2Die(SRESULT& result, const CMDARGS& args)
{
    auto* b = Made<B2DIE>(this);
    b->remaining = FloatArg(args, 1);
    QueueFromCommand(result, b, true);
}

// Follows the named path over the seconds given; refused when the path cannot be used.
void BEHAVIOR2OBJECT::B2FolllowMaxPath(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetArg(1, name);
    auto* b = Made<B2FOLLLOWMAXPATH>(this);
    const bool ready = b->Init(name ? name : "", FloatArg(args, 2));
    QueueFromCommand(result, b, ready);
}

// Keeps facing along the named path; refused when the path cannot be used.
void BEHAVIOR2OBJECT::B2LookAtPath(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    args.GetArg(1, name);
    auto* b = Made<B2LOOKATPATH>(this);
    const bool ready = b->Init(name ? name : "");
    QueueFromCommand(result, b, ready);
}

// Moves in the plane from one point to another over the seconds given.
void BEHAVIOR2OBJECT::B2Move(SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2* b = Started(Made<B2MOVE>(this), V2Arg(args, 1), V2Arg(args, 2), FloatArg(args, 3));
    QueueFromCommand(result, b, true);
}

} // namespace vossik

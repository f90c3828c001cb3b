#pragma once
#include "core/objects/CmdInfo.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class BEHAVIOR2OBJECT;
class CMDARGS;
class CMDBASE;
class SRESULT;

// One queued timed animation of one property of its owner (a fade, move, turn, scale, delayed
// death or path walk). Linked into its owner's queue, which owns it.
class BEHAVIOR2 {
public:
    virtual ~BEHAVIOR2() = default;
    // From the parameter text of queueing by name; false (the behaviour is then deleted) when
    // the text does not fit. A null text gives false without a report.
    bool Set(const char* text) { return text != nullptr && Read(text); }
    // Writes the current value to the owner; false once finished (the final value is written
    // on that step too).
    virtual bool Step(float dt) = 0;

    BEHAVIOR2* next = nullptr;
    BEHAVIOR2* previous = nullptr;
    BEHAVIOR2OBJECT* owner = nullptr; // not owned

protected:
    // Set's work on a text that is not null.
    virtual bool Read(const char* text) = 0;
};

// The owner of queued behaviours, mixed into actors, decals and user-interface controls beside
// their scriptable base. The behaviours act through the accessors below; what a property means
// is the owner's choice (an actor's 2D ones do nothing). All behaviours run in every update,
// newest first, so of two acting on one property the one queued first writes last and
// prevails. Main thread only.
class BEHAVIOR2OBJECT {
public:
    BEHAVIOR2OBJECT() = default;
    BEHAVIOR2OBJECT(const BEHAVIOR2OBJECT&) = delete;
    BEHAVIOR2OBJECT& operator=(const BEHAVIOR2OBJECT&) = delete;
    // Deletes every queued behaviour.
    virtual ~BEHAVIOR2OBJECT();

    virtual VECTOR2 GetBehaviorPos2D() const { return VECTOR2(); }
    virtual void SetBehaviorPos2D(const VECTOR2&) {}
    virtual VECTOR2 GetBehaviorScale2D() const { return VECTOR2(1.0f, 1.0f); }
    virtual void SetBehaviorScale2D(const VECTOR2&) {}
    virtual float GetBehaviorRotation2D() const { return 0.0f; }
    virtual void SetBehaviorRotation2D(float) {}
    virtual VECTOR3 GetBehaviorPosition() const = 0;
    virtual void SetBehaviorPosition(const VECTOR3& position) = 0;
    virtual QUATERNION GetBehaviorRotation() const = 0;
    virtual void SetBehaviorRotation(const QUATERNION& rotation) = 0;
    virtual VECTOR3 GetBehaviorScale() const = 0;
    virtual void SetBehaviorScale(const VECTOR3& scale) = 0;
    virtual float GetBehaviorOpacity() const = 0;
    virtual void SetBehaviorOpacity(float opacity) = 0;
    virtual void BehaviorDie() {}
    // The owner's position along its path as a fraction.
    virtual float GetBehaviorPathPos() const { return 1.0f; }
    virtual int32_t GetBehaviorZSort() const = 0;
    virtual void SetBehaviorZSort(int32_t zSort) = 0;
    virtual void BehaviorActivate() {}
    virtual const char* GetBehaviorOwnerName() const { return ""; }

    // Script commands: the 30 rows of VSK_BEHAVIOR2_ROWS. Each queueing command answers true when
    // it queued; only the path behaviours fail (their path does not exist).
    virtual void QueueBh2(SRESULT& result, const CMDARGS& args);      // always true
    virtual void ClearBh2Queue(SRESULT& result, const CMDARGS& args); // drops every queued behaviour; true
    virtual void B2FadeIn(SRESULT& result, const CMDARGS& args);
    virtual void B2FadeOut(SRESULT& result, const CMDARGS& args);
    virtual void B2FadeTo(SRESULT& result, const CMDARGS& args);
    virtual void B2FadeToLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2FadeToAndBackLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2FadeToSwitch(SRESULT& result, const CMDARGS& args);
    virtual void B2Scale2To(SRESULT& result, const CMDARGS& args);
    virtual void B2Scale2ToLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2Scale2ToAndBackLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2Scale2ToSwitch(SRESULT& result, const CMDARGS& args);
    virtual void B2Scale3To(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate2(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate2Loop(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate2AndBackLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate2Switch(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate3(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate2To(SRESULT& result, const CMDARGS& args);
    virtual void B2Rotate3To(SRESULT& result, const CMDARGS& args);
    virtual void B2Die(SRESULT& result, const CMDARGS& args);
    virtual void B2FolllowMaxPath(SRESULT& result, const CMDARGS& args);
    virtual void B2LookAtPath(SRESULT& result, const CMDARGS& args);
    virtual void B2Move(SRESULT& result, const CMDARGS& args);
    virtual void B2MoveTo(SRESULT& result, const CMDARGS& args);
    virtual void B2MoveToLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2MoveToAndBackLoop(SRESULT& result, const CMDARGS& args);
    virtual void B2MoveToSwitch(SRESULT& result, const CMDARGS& args);
    virtual void B2Move3(SRESULT& result, const CMDARGS& args);
    virtual void B2Goto3(SRESULT& result, const CMDARGS& args);

    // Creates the behaviour of that name (any letter case), sets it from the text and queues it;
    // every failure is reported and queues nothing.
    static void QueueBehavior(const char* name, BEHAVIOR2OBJECT* owner, const char* text);
    // Runs every queued behaviour once and drops the finished ones.
    static void UpdateBehaviors(BEHAVIOR2OBJECT* owner, float dt);
    // Deletes every queued behaviour; the properties keep their last written values.
    void ClearBehaviors();

    BEHAVIOR2* FirstBehavior() const { return m_head; }
    int32_t BehaviorCount() const { return m_count; }
    // Walks the queue: links that agree both ways, each behaviour owned by this object, as many
    // as the count. Asserted after each queueing and update in the test build; *why names the
    // first fault.
    bool Validate(const char** why = nullptr) const;

private:
    // Queues a behaviour a command made; a failed set-up is reported and the behaviour deleted.
    void QueueFromCommand(SRESULT& result, BEHAVIOR2* behavior, bool ready);
    void PushFront(BEHAVIOR2* behavior);
    void Unlink(BEHAVIOR2* behavior);

    BEHAVIOR2* m_head = nullptr;
    int32_t m_count = 0;
};

// A command row whose handler reaches the behaviour owner inside an object of class OWNER.
template <class OWNER, void (BEHAVIOR2OBJECT::*Method)(SRESULT&, const CMDARGS&)>
void Behavior2Thunk(CMDBASE* object, SRESULT& result, const CMDARGS& args)
{
    BEHAVIOR2OBJECT* owner = static_cast<OWNER*>(object);
    (owner->*Method)(result, args);
}

#define VSK_BEHAVIOR2_ROW(Owner, Method, Args)                                                                         \
    ::vossik::CMDINFO { #Method, 0, (Args), (Args), &::vossik::Behavior2Thunk<Owner, &::vossik::BEHAVIOR2OBJECT::Method> }

// The 30 behaviour rows, one shared fragment for every owner's command table (actors, decals,
// user-interface controls): VSK_BEHAVIOR2_ROWS(MYCLASS), inside the table's braces.
#define VSK_BEHAVIOR2_ROWS(Owner)                                                                                      \
    VSK_BEHAVIOR2_ROW(Owner, QueueBh2, 2), VSK_BEHAVIOR2_ROW(Owner, ClearBh2Queue, 0),                                 \
        VSK_BEHAVIOR2_ROW(Owner, B2FadeIn, 1), VSK_BEHAVIOR2_ROW(Owner, B2FadeOut, 1),                                 \
        VSK_BEHAVIOR2_ROW(Owner, B2FadeTo, 3), VSK_BEHAVIOR2_ROW(Owner, B2FadeToLoop, 3),                              \
        VSK_BEHAVIOR2_ROW(Owner, B2FadeToAndBackLoop, 3), VSK_BEHAVIOR2_ROW(Owner, B2FadeToSwitch, 3),                 \
        VSK_BEHAVIOR2_ROW(Owner, B2Scale2To, 3), VSK_BEHAVIOR2_ROW(Owner, B2Scale2ToLoop, 3),                          \
        VSK_BEHAVIOR2_ROW(Owner, B2Scale2ToAndBackLoop, 3), VSK_BEHAVIOR2_ROW(Owner, B2Scale2ToSwitch, 3),             \
        VSK_BEHAVIOR2_ROW(Owner, B2Scale3To, 3), VSK_BEHAVIOR2_ROW(Owner, B2Rotate2, 3),                               \
        VSK_BEHAVIOR2_ROW(Owner, B2Rotate2Loop, 3), VSK_BEHAVIOR2_ROW(Owner, B2Rotate2AndBackLoop, 3),                 \
        VSK_BEHAVIOR2_ROW(Owner, B2Rotate2Switch, 3), VSK_BEHAVIOR2_ROW(Owner, B2Rotate3, 3),                          \
        VSK_BEHAVIOR2_ROW(Owner, B2Rotate2To, 2), VSK_BEHAVIOR2_ROW(Owner, B2Rotate3To, 2),                            \
        VSK_BEHAVIOR2_ROW(Owner, B2Die, 1), VSK_BEHAVIOR2_ROW(Owner, B2FolllowMaxPath, 2),                             \
        VSK_BEHAVIOR2_ROW(Owner, B2LookAtPath, 1), VSK_BEHAVIOR2_ROW(Owner, B2Move, 3),                                \
        VSK_BEHAVIOR2_ROW(Owner, B2MoveTo, 2), VSK_BEHAVIOR2_ROW(Owner, B2MoveToLoop, 2),                              \
        VSK_BEHAVIOR2_ROW(Owner, B2MoveToAndBackLoop, 2), VSK_BEHAVIOR2_ROW(Owner, B2MoveToSwitch, 2),                 \
        VSK_BEHAVIOR2_ROW(Owner, B2Move3, 3), VSK_BEHAVIOR2_ROW(Owner, B2Goto3, 2)

inline constexpr int kBehavior2RowCount = 30;

} // namespace vossik

#pragma once
// The key commands of keyframed effects: one object per entry of a track template's command
// list, filed by the effect template under its key time and executed on a playing instance when
// its clock passes the key. Adds bind a track to its object and set its values, the four
// interpolations start tweens on the track, a goto rewinds the instance's clock.
#include "core/objects/SafeId.h"
#include "fx/keys/KeyTrackState.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

class CMDBASE;
class KEYFXRESOURCE;

class KEYBASECOMMAND {
public:
    virtual ~KEYBASECOMMAND() = default;
    // One option pair of the command text (names without regard to case); false when refused.
    virtual bool Parse(const char* option, const char* value) { return false; }
    // elapsed: seconds between the key and the instance's new play time.
    virtual void Execute(KEYFXRESOURCE& instance, float elapsed) = 0;
    virtual std::unique_ptr<KEYBASECOMMAND> Clone() const = 0;

    int32_t frame = 0; // key in frames at 30 per second
    int32_t track = 0; // 0..7, the track whose text made it
};

// Binds its target to the track (creating the track state the first time) and sets the track's
// values. A value the text did not give is the object's own when the command runs, so that
// channel is left as it is.
class KEYADDCOMMAND : public KEYBASECOMMAND {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYADDCOMMAND>(*this); }
    // Takes all four values from the object's behaviour part ((0, 0, 0), identity, (0, 0, 0)
    // and 1 without one).
    void CaptureFrom(CMDBASE* object);
    // The track object of the command's track in the instance's template, else the target.
    virtual CMDBASE* GetObjectA(KEYFXRESOURCE& instance);

    VECTOR3 position;
    QUATERNION rotation;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    float opacity = 1.0f;
    SAFEID target;
    bool hasPosition = false;
    bool hasScale = false;
    bool hasOpacity = false;

private:
    BEHAVIORLOOKUP m_lookup; // of target
};

class ADDGUI : public KEYADDCOMMAND {
public:
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<ADDGUI>(*this); }
    CMDBASE* GetObjectA(KEYFXRESOURCE& instance) override;
};

class ADDACTOR : public KEYADDCOMMAND {
public:
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<ADDACTOR>(*this); }
    CMDBASE* GetObjectA(KEYFXRESOURCE& instance) override;
};

// Base of the four interpolations: a duration read from "time" in frames (fractions kept).
class KEYINTERPOLATECMD : public KEYBASECOMMAND {
public:
    bool Parse(const char* option, const char* value) override;

    float duration = 0.0f; // seconds
    VECTOR3 target{1.0f, 1.0f, 1.0f};
    bool relative = false;
    bool lineal = true;
};

class KEYOPACITYINTERPOLATE : public KEYINTERPOLATECMD {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYOPACITYINTERPOLATE>(*this); }
};

class KEYSCALEINTERPOLATE : public KEYINTERPOLATECMD {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYSCALEINTERPOLATE>(*this); }
};

class KEYPOSINTERPOLATE : public KEYINTERPOLATECMD {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYPOSINTERPOLATE>(*this); }
};

class KEYANGINTERPOLATE : public KEYINTERPOLATECMD {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYANGINTERPOLATE>(*this); }
};

// Rewinds the instance to its target time plus the time since its key, replaying the commands
// keyed up to there. A goto reached again while it is executing is skipped: a jump to its own
// key or past it would otherwise replay itself without end.
class KEYGOTOCMD : public KEYBASECOMMAND {
public:
    bool Parse(const char* option, const char* value) override;
    void Execute(KEYFXRESOURCE& instance, float elapsed) override;
    std::unique_ptr<KEYBASECOMMAND> Clone() const override { return std::make_unique<KEYGOTOCMD>(*this); }

    float targetTime = 0.0f; // seconds

private:
    bool m_executing = false;
};

} // namespace vossik

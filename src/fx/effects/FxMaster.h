#pragma once
// Effect templates ("FXFX"): a timed composition of up to 32 other resources. Each element names
// a resource by its full name and gives its start delay after the previous element's start, its
// life, its placement relative to the effect, an optional tag of another element's resource to
// hang on and a script run when it starts. The played flags are shared by every instance, so
// random mode plays each element once across instances before any repeat.
#include "Resources/system/AttachableMaster.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/ScriptValue.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <vector>

namespace vossik {

struct FXELEMENT {
    QUATERNION ang;           // rotation relative to the effect
    SCRIPTVALUE command;      // run once when the element starts
    VECTOR3 pos;              // relative to the effect: turned, scaled, moved by it
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    LITESTRING resource;      // full name "CODE:name"; empty: unused slot
    float wait = 0.0f;        // seconds after the previous element's start
    float opacity = 1.0f;
    int32_t zSort = 0;
    int32_t specific = 0;
    float life = 0.0f;        // seconds
    LITESTRING boneAttach;    // "element index,tag name"
};

class FXMASTER : public ATTACHABLEMASTER {
public:
    static constexpr int32_t kMaxElements = 32;
    // Flag-word bits.
    static constexpr uint32_t FLAG_RANDOM_MODE = 0x01;          // one element per run, drawn without repeats
    static constexpr uint32_t FLAG_LOOPING = 0x02;              // starts again at the end
    static constexpr uint32_t FLAG_FORCE_COMPLETE_PLAY = 0x04;  // a dropped effect plays to its end
    static constexpr uint32_t FLAG_FORCE_SCREEN_POS = 0x08;     // pinned to the screen position
    static constexpr uint32_t FLAG_DETACH_TO_SCREEN = 0x10;     // a dropped effect stays on its screen point

    FXMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~FXMASTER() override;
    VSK_RUNNER_TYPE(runner::FXMASTER)

    RESOURCE* CreateNewCopy() override;
    // The attachable part, then (from another effect template only) the single attributes and
    // every element through the setters; false for another class.
    bool CopyFrom(CMDBASE* other) override;

    // ---- attributes ----
    virtual void SetRandomMode(bool on) { SetFlag(FLAG_RANDOM_MODE, on); }
    virtual void SetLooping(bool on) { SetFlag(FLAG_LOOPING, on); }
    virtual void SetForceCompletePlay(bool on) { SetFlag(FLAG_FORCE_COMPLETE_PLAY, on); }
    virtual void SetScreenPos(const VECTOR2& p) { m_screenPos = p; }
    virtual void SetForceScreenPos(bool on) { SetFlag(FLAG_FORCE_SCREEN_POS, on); }
    virtual void SetDetachToScreen(bool on) { SetFlag(FLAG_DETACH_TO_SCREEN, on); }
    // Indexed setters grow the element array to hold the index (0..31; another is reported).
    // The resource name also recomputes the used count: up to the last element that names one.
    virtual void SetResource(int32_t index, const LITESTRING& text);
    virtual void SetWait(int32_t index, float seconds);
    virtual void SetPos(int32_t index, const VECTOR3& p);
    virtual void SetAng(int32_t index, const QUATERNION& r);
    virtual void SetScale(int32_t index, const VECTOR3& s);
    virtual void SetOpacity(int32_t index, float o);
    virtual void SetZSort(int32_t index, int32_t z);
    virtual void SetSpecific(int32_t index, int32_t value);
    virtual void SetLife(int32_t index, float seconds);
    virtual void SetBoneAttach(int32_t index, const LITESTRING& text);
    virtual void SetCommand(int32_t index, const SCRIPTVALUE& script);

    bool GetRandomMode() const { return (m_flags & FLAG_RANDOM_MODE) != 0; }
    bool GetLooping() const { return (m_flags & FLAG_LOOPING) != 0; }
    bool GetForceCompletePlay() const { return (m_flags & FLAG_FORCE_COMPLETE_PLAY) != 0; }
    const VECTOR2& GetScreenPos() const { return m_screenPos; }
    bool GetForceScreenPos() const { return (m_flags & FLAG_FORCE_SCREEN_POS) != 0; }
    bool GetDetachToScreen() const { return (m_flags & FLAG_DETACH_TO_SCREEN) != 0; }
    const LITESTRING& GetResource(int32_t i) const { return Element(i).resource; }
    float GetWait(int32_t i) const { return Element(i).wait; }
    const VECTOR3& GetPos(int32_t i) const { return Element(i).pos; }
    const QUATERNION& GetAng(int32_t i) const { return Element(i).ang; }
    const VECTOR3& GetScale(int32_t i) const { return Element(i).scale; }
    float GetOpacity(int32_t i) const { return Element(i).opacity; }
    int32_t GetZSort(int32_t i) const { return Element(i).zSort; }
    int32_t GetSpecific(int32_t i) const { return Element(i).specific; }
    float GetLife(int32_t i) const { return Element(i).life; }
    const LITESTRING& GetBoneAttach(int32_t i) const { return Element(i).boneAttach; }
    const SCRIPTVALUE& GetCommand(int32_t i) const { return Element(i).command; }

    // Element i, or the defaults for an index at or beyond the element count.
    const FXELEMENT& Element(int32_t i) const;
    // Element i's script, to be run (an empty one beyond the element count).
    SCRIPTVALUE& ElementScript(int32_t i);
    int32_t ElementCount() const { return int32_t(m_elements.size()); }
    // One more than the highest element with a resource name; 0 when none has one.
    int32_t UsedCount() const { return m_usedCount; }
    uint32_t Flags() const { return m_flags; }

    // The element random mode plays next: never one played since the last refill, and after a
    // refill not the one played last.
    int32_t PickRandomElement();
    // Shared by every instance: element i has played since the last refill.
    bool played[kMaxElements] = {};
    int32_t lastPlayed = -1;

    static ATTINFO s_attributes[];

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    // The element at index, the array grown in steps of four records; null for a bad index.
    FXELEMENT* Grow(int32_t index);

    VECTOR2 m_screenPos{0.5f, 0.5f};
    uint32_t m_flags = 0;
    std::vector<FXELEMENT> m_elements;
    int32_t m_usedCount = 0;
};

} // namespace vossik

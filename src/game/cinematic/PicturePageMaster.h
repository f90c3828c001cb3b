#pragma once
// One page of a picture-page cinematic ("PICTUREPAGE", tag "PIAN"): the group that holds the
// drawing and its texts, the page that follows, the music, the start framing and timings, and a
// timeline of up to 128 steps. Steps 0-63 come from the file; 64-127 are the balloon steps the
// player derives when the page starts. Main thread.
#include "Resources/system/ResourceManager.h"
#include "animation/AnimationTemplates.h"
#include "animation/TemplateList.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "math/Vector.h"

#include <cstdint>
#include <span>

namespace vossik {

// What a step does.
enum PAGEBEHAVIOR : int32_t {
    PAGE_FOCUSTO = 0,   // eases the view to the step's Frame over BlendTime, then holds WaitTime
    PAGE_WAIT = 1,      // holds BlendTime + WaitTime
    PAGE_END = 2,       // fades to black over EndBlend, then playback stops
    PAGE_CHANGEPAGE = 3, // cross-fades to NextPage
    PAGE_ASYNC_ANIM = 4, // fires at its StartTime on the timeline, outside the step sequence
};

// How a step's control enters or leaves.
enum PAGEANIMATION : int32_t {
    PAGEANIM_FROMLEFT = 0,
    PAGEANIM_FROMRIGHT = 1,
    PAGEANIM_BLEND = 2,
    PAGEANIM_BLENDIN = 3,
    PAGEANIM_BLENDOUT = 4,
};

// One step; 44 bytes, the pool's record size.
struct PAGESTEP {
    enum : uint32_t {
        FLAG_BALLOON = 1u << 0, // AnimationCtrlIdx names a control of the balloon group
    };
    VECTOR4 frame{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t behavior = PAGE_END;
    float startTime = -1.0f;
    float blendTime = 1.0f;
    float waitTime = 2.0f;
    int32_t animation = PAGEANIM_BLEND;
    int32_t ctrlIdx = -1;
    uint32_t flags = 0;
};
static_assert(sizeof(PAGESTEP) == 44, "a step is one 44-byte pool record");

class PICTUREPAGEMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "PIAN";
    static constexpr int32_t kSteps = 128;
    static constexpr int32_t kAuthoredSteps = 64;

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    // From another page only: the step table emptied, the page keys, then each source step key by
    // key; false, nothing changed, for any other class.
    bool CopyFrom(CMDBASE* other) override;

    // The NextPage chain first (each page once, so a chain that loops ends), then the materials of
    // the page group's pictures and those of the border and balloon atlas.
    void Precache();

    const LITESTRING& GetPage() const { return m_page; }
    virtual void SetPage(const LITESTRING& v) { m_page.Assign(v.CStr()); }
    const LITESTRING& GetNextPage() const { return m_nextPage; }
    virtual void SetNextPage(const LITESTRING& v) { m_nextPage.Assign(v.CStr()); }
    const LITESTRING& GetBackgroundMusic() const { return m_backgroundMusic; }
    virtual void SetBackgroundMusic(const LITESTRING& v) { m_backgroundMusic.Assign(v.CStr()); }
    int32_t GetMaxDialogs() const { return m_maxDialogs; }
    virtual void SetMaxDialogs(int32_t v) { m_maxDialogs = v; }
    const VECTOR2& GetImageSize() const { return m_imageSize; }
    virtual void SetImageSize(const VECTOR2& v) { m_imageSize = v; }
    int32_t GetStartFrom() const { return m_startFrom; }
    virtual void SetStartFrom(int32_t v) { m_startFrom = v; }
    const VECTOR4& GetStartFrame() const { return m_startFrame; }
    virtual void SetStartFrame(const VECTOR4& v) { m_startFrame = v; }
    float GetStartWait() const { return m_startWait; }
    virtual void SetStartWait(float v) { m_startWait = v; }
    float GetStartBlend() const { return m_startBlend; }
    virtual void SetStartBlend(float v) { m_startBlend = v; }
    float GetEndBlend() const { return m_endBlend; }
    virtual void SetEndBlend(float v) { m_endBlend = v; }

    // Step keys: a read at or past the count gives a new step's value; a write grows the table.
    int32_t GetBehavior(int32_t i) const { return m_steps.At(i).behavior; }
    virtual void SetBehavior(int32_t i, int32_t v);
    const VECTOR4& GetFrame(int32_t i) const { return m_steps.At(i).frame; }
    virtual void SetFrame(int32_t i, const VECTOR4& v);
    float GetStartTime(int32_t i) const { return m_steps.At(i).startTime; }
    virtual void SetStartTime(int32_t i, float v);
    float GetBlendTime(int32_t i) const { return m_steps.At(i).blendTime; }
    virtual void SetBlendTime(int32_t i, float v);
    float GetWaitTime(int32_t i) const { return m_steps.At(i).waitTime; }
    virtual void SetWaitTime(int32_t i, float v);
    int32_t GetAnimation(int32_t i) const { return m_steps.At(i).animation; }
    virtual void SetAnimation(int32_t i, int32_t v);
    int32_t GetAnimationCtrlIdx(int32_t i) const { return m_steps.At(i).ctrlIdx; }
    virtual void SetAnimationCtrlIdx(int32_t i, int32_t v);
    bool GetAnimationCtrlBalloon(int32_t i) const { return (m_steps.At(i).flags & PAGESTEP::FLAG_BALLOON) != 0; }
    virtual void SetAnimationCtrlBalloon(int32_t i, bool v);

    // A multiple of 4, at most 128.
    uint32_t StepCount() const { return m_steps.Count(); }
    const PAGESTEP& StepAt(int32_t i) const { return m_steps.At(i); }
    // The StepCount steps in order, for walks over all of them.
    std::span<const PAGESTEP> Steps() const { return {m_steps.Data(), m_steps.Count()}; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    VECTOR4 m_startFrame{0.0f, 0.0f, 0.0f, 0.0f};
    VECTOR2 m_imageSize{0.0f, 0.0f};
    LITESTRING m_page;
    LITESTRING m_nextPage;
    LITESTRING m_backgroundMusic;
    int32_t m_maxDialogs = 1;
    int32_t m_startFrom = -1;
    float m_startWait = 1.0f;
    float m_startBlend = 1.0f;
    float m_endBlend = 1.0f;
    TEMPLATELIST<PAGESTEP, kSteps> m_steps;
};

// The page kind. Its per-frame update steps no template: it advances the one picture-page player
// by the frame's game step.
class PICTUREPAGEMANAGER : public TEMPLATEKINDMANAGER<PICTUREPAGEMASTER> {
public:
    PICTUREPAGEMANAGER();
    // Drops the player's page: the pages go with the manager.
    ~PICTUREPAGEMANAGER() override;
    bool WantsMasterStep() override { return false; }
    void Update() override;
    // The live manager; null before it is made and after it is gone.
    static PICTUREPAGEMANAGER* Instance();
    PICTUREPAGEMASTER* FindPage(const char* name);
};

RESOURCEMANAGER* CreatePicturePageManager(const RESOURCEKIND& kind);

} // namespace vossik

#pragma once
// The small game templates: comics ("COMIC", "COMC"), damage factors ("DAMAGE", "DAMG"), the
// effect configuration of the edge pass ("FXCONFIG", "FXCG") and interactions ("INTERACTION",
// "INTE"). Main thread.
#include "Resources/system/ResourceMaster.h"
#include "animation/AnimationTemplates.h"
#include "animation/TemplateList.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptValue.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

struct COMICAREA {
    VECTOR4 frame{0.0f, 0.0f, 0.0f, 0.0f};
    float time = 1.0f;
    float timeToNext = 1.0f;
};

class COMICMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "COMC";
    static constexpr int32_t kAreas = 15;

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRING& GetComicPage() const { return m_comicPage; }
    virtual void SetComicPage(const LITESTRING& v) { m_comicPage.Assign(v.CStr()); }
    float GetFadeInTime() const { return m_fadeInTime; }
    virtual void SetFadeInTime(float v) { m_fadeInTime = v; }
    float GetFadeOutTime() const { return m_fadeOutTime; }
    virtual void SetFadeOutTime(float v) { m_fadeOutTime = v; }
    // Areas at or past the count read as new ones; a write grows the table first.
    const VECTOR4& GetAreaFrame(int32_t i) const { return m_areas.At(i).frame; }
    virtual void SetAreaFrame(int32_t i, const VECTOR4& v);
    float GetTime(int32_t i) const { return m_areas.At(i).time; }
    virtual void SetTime(int32_t i, float v);
    float GetTimeToNext(int32_t i) const { return m_areas.At(i).timeToNext; }
    virtual void SetTimeToNext(int32_t i, float v);
    uint32_t AreaCount() const { return m_areas.Count(); }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    LITESTRING m_comicPage;
    float m_fadeInTime = 1.0f;
    float m_fadeOutTime = 1.0f;
    TEMPLATELIST<COMICAREA, kAreas> m_areas;
};

// One element of the Damage key; 4-byte records.
struct DAMAGEELEMENT {
    float value = 0.0f;
};

enum DAMAGETYPE : int32_t { DAMAGE_DEFAULT = 0, DAMAGE_RED = 1, DAMAGE_BLUE = 2, DAMAGE_YELLOW = 3, DAMAGE_SPECIAL = 4 };
inline constexpr int32_t kDamageTypes = 5;
extern const char kDamageTypeNames[kDamageTypes + 1][kEnumNameField];

struct DAMAGEFACTORS {
    float factor[kDamageTypes] = {};

    // The damage type a set of factors mostly deals: the index of the largest factor; ties go to
    // the lower index.
    int32_t GetDamageType() const;
    // The factors added up (the whole damage of a hit), from index 0 upward in single precision.
    float Sum() const;
    void Multiply(const DAMAGEFACTORS& other, DAMAGEFACTORS& out) const;
    void Scale(const DAMAGEFACTORS& source, float by);
};

class DAMAGEMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "DAMG";

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    // An element never written (SPECIAL of a four-element table among them) reads 0.
    float GetDamage(int32_t i) const { return m_damage.At(i).value; }
    virtual void SetDamage(int32_t i, float v);
    uint32_t DamageCount() const { return m_damage.Count(); }
    // The five factors, missing ones 0.
    DAMAGEFACTORS Factors() const;

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    TEMPLATELIST<DAMAGEELEMENT, kDamageTypes> m_damage;
};

class FXCONFIGMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "FXCG";

    using RESOURCEMASTER::RESOURCEMASTER;
    // The edge pass forgets it when it is its "default". A destroyed "default" configuration is
    // looked up again at the next read.
    ~FXCONFIGMASTER() override;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

#define VSK_FXCG_FLOAT(Name, Member)                                                                                   \
    float Get##Name() const { return Member; }                                                                         \
    virtual void Set##Name(float v) { Member = v; }
    VSK_FXCG_FLOAT(EdgeWidth, m_edgeWidth)
    VSK_FXCG_FLOAT(EdgeIntensity, m_edgeIntensity)
    VSK_FXCG_FLOAT(NormalThreshold, m_normalThreshold)
    VSK_FXCG_FLOAT(DepthThreshold, m_depthThreshold)
    VSK_FXCG_FLOAT(NormalSensitivity, m_normalSensitivity)
    VSK_FXCG_FLOAT(DepthSensitivity, m_depthSensitivity)
#undef VSK_FXCG_FLOAT

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    float m_edgeWidth = 0.8f;
    float m_edgeIntensity = 0.6f;
    float m_normalThreshold = 0.5f;
    float m_depthThreshold = 0.1f;
    float m_normalSensitivity = 1.0f;
    float m_depthSensitivity = 10.0f;
};

// The edge pass's two shader constants from the effect configuration named "default" (looked up
// on first use and kept until that template goes): (EdgeWidth, EdgeIntensity, NormalThreshold,
// DepthThreshold) and (NormalSensitivity, DepthSensitivity, NormalThreshold, DepthThreshold); the
// defaults without one.
void ReadEdgeConstants(VECTOR4& edge, VECTOR4& sensitivity);

class INTERACTIONMASTER : public RESOURCEMASTER {
public:
    static constexpr const char* kTag = "INTE";

    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(s_runner)
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRING& GetUseText() const { return m_useText; }
    virtual void SetUseText(const LITESTRING& v) { m_useText.Assign(v.CStr()); }
    const SCRIPTVALUE& GetUseScript() const { return m_useScript; }
    virtual void SetUseScript(const SCRIPTVALUE& v) { m_useScript.Assign(v); }
    const SCRIPTVALUE& GetUseScriptPlayer() const { return m_useScriptPlayer; }
    virtual void SetUseScriptPlayer(const SCRIPTVALUE& v) { m_useScriptPlayer.Assign(v); }
    int32_t GetAvatarAbility() const { return m_avatarAbility; }
    virtual void SetAvatarAbility(int32_t v) { m_avatarAbility = v; }
    int32_t GetInteractionOptions() const { return m_interactionOptions; }
    virtual void SetInteractionOptions(int32_t v) { m_interactionOptions = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;

private:
    SCRIPTVALUE m_useScript;
    SCRIPTVALUE m_useScriptPlayer;
    LITESTRING m_useText;
    int32_t m_avatarAbility = 0;
    int32_t m_interactionOptions = 0;
};

using COMICMANAGER = TEMPLATEKINDMANAGER<COMICMASTER>;
using DAMAGEMANAGER = TEMPLATEKINDMANAGER<DAMAGEMASTER>;
using FXCONFIGMANAGER = TEMPLATEKINDMANAGER<FXCONFIGMASTER>;
using INTERACTIONMANAGER = TEMPLATEKINDMANAGER<INTERACTIONMASTER>;

} // namespace vossik

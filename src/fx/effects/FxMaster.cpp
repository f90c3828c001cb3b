// Effect templates: a timed composition of up to 32 other resources, each with its delay, life,
// placement and script.
#include "fx/effects/FxMaster.h"

#include "core/base/ErrorLog.h"
#include "fx/effects/FxResource.h"
#include "platform/Assert.h"
#include "platform/Random.h"

#include <algorithm>

namespace vossik {

// One attribute row per element key, each holding up to kMaxElements values.
#define VSK_FXROW(Name, Code) VSK_ATT(FXMASTER, #Name, Code, Get##Name, Set##Name, FXMASTER::kMaxElements)
ATTINFO FXMASTER::s_attributes[] = {
    VSK_ATT(FXMASTER, "RandomMode", ATT_BOOL, GetRandomMode, SetRandomMode),
    VSK_ATT(FXMASTER, "Looping", ATT_BOOL, GetLooping, SetLooping),
    VSK_ATT(FXMASTER, "ForceCompletePlay", ATT_BOOL, GetForceCompletePlay, SetForceCompletePlay),
    VSK_FXROW(Resource, ATT_STRING),
    VSK_FXROW(Wait, ATT_FLOAT),
    VSK_FXROW(Pos, ATT_V3),
    VSK_FXROW(Ang, ATT_ANG),
    VSK_FXROW(Scale, ATT_V3),
    VSK_FXROW(Opacity, ATT_FLOAT),
    VSK_FXROW(ZSort, ATT_INT),
    VSK_FXROW(Specific, ATT_INT),
    VSK_FXROW(Life, ATT_FLOAT),
    VSK_FXROW(BoneAttach, ATT_STRING),
    VSK_FXROW(Command, ATT_SCRIPT),
    VSK_ATT(FXMASTER, "ScreenPos", ATT_V2, GetScreenPos, SetScreenPos),
    VSK_ATT(FXMASTER, "ForceScreenPos", ATT_BOOL, GetForceScreenPos, SetForceScreenPos),
    VSK_ATT(FXMASTER, "DetachToScreen", ATT_BOOL, GetDetachToScreen, SetDetachToScreen),
    ATTINFO{},
};
#undef VSK_FXROW

// Nothing to set up: the members carry their defaults.
FXMASTER::FXMASTER(const char* shortName, RESOURCEMANAGER* manager_) : ATTACHABLEMASTER(shortName, manager_) {}

FXMASTER::~FXMASTER()
{
    // The copies go while the elements they read still exist.
    DestroyCopies(true);
}

RESOURCE* FXMASTER::CreateNewCopy() { return new FXRESOURCE(this); }

const FXELEMENT& FXMASTER::Element(int32_t i) const
{
    static const FXELEMENT defaults;
    return i >= 0 && i < ElementCount() ? m_elements[size_t(i)] : defaults;
}

SCRIPTVALUE& FXMASTER::ElementScript(int32_t i)
{
    static SCRIPTVALUE none;
    return i >= 0 && i < ElementCount() ? m_elements[size_t(i)].command : none;
}

FXELEMENT* FXMASTER::Grow(int32_t index)
{
    if (index < 0 || index >= kMaxElements) {
        ERRORLOG::LogError("%s> element index %d out of range for %s", "FXMASTER::Grow", index, FullName());
        return nullptr;
    }
    if (index >= ElementCount())
        m_elements.resize(std::min<size_t>((size_t(index) + 4) / 4 * 4, kMaxElements));
    return &m_elements[size_t(index)];
}

void FXMASTER::SetResource(int32_t index, const LITESTRING& text)
{
    FXELEMENT* e = Grow(index);
    if (!e)
        return;
    e->resource = text;
    m_usedCount = 0;
    for (int32_t j = ElementCount() - 1; j >= 0; --j)
        if (!m_elements[size_t(j)].resource.Empty()) {
            m_usedCount = j + 1;
            break;
        }
}

// One setter per element field, each growing the list as needed.
#define VSK_FXSET(Name, Type, Field)                                                                                   \
    void FXMASTER::Set##Name(int32_t index, Type value)                                                                \
    {                                                                                                                  \
        if (FXELEMENT* e = Grow(index))                                                                                \
            e->Field = value;                                                                                          \
    }
VSK_FXSET(Wait, float, wait)
VSK_FXSET(Pos, const VECTOR3&, pos)
VSK_FXSET(Ang, const QUATERNION&, ang)
VSK_FXSET(Scale, const VECTOR3&, scale)
VSK_FXSET(Opacity, float, opacity)
VSK_FXSET(ZSort, int32_t, zSort)
VSK_FXSET(Specific, int32_t, specific)
VSK_FXSET(Life, float, life)
VSK_FXSET(BoneAttach, const LITESTRING&, boneAttach)
#undef VSK_FXSET

// The script run when the element starts.
void FXMASTER::SetCommand(int32_t index, const SCRIPTVALUE& script)
{
    if (FXELEMENT* e = Grow(index))
        e->command.Assign(script);
}

bool FXMASTER::CopyFrom(CMDBASE* other)
{
    ATTACHABLEMASTER::CopyFrom(other);
    auto* source = dynamic_cast<FXMASTER*>(other);
    if (!source || source == this)
        return source == this;
    // The switches first, then every element of the source through the setters.
    m_elements.clear();
    m_usedCount = 0;
    SetRandomMode(source->GetRandomMode());
    SetLooping(source->GetLooping());
    SetForceCompletePlay(source->GetForceCompletePlay());
    SetScreenPos(source->GetScreenPos());
    SetForceScreenPos(source->GetForceScreenPos());
    SetDetachToScreen(source->GetDetachToScreen());
    for (int32_t i = 0; i < source->ElementCount(); ++i) {
        const FXELEMENT& e = source->Element(i);
        SetResource(i, e.resource);
        SetWait(i, e.wait);
        SetPos(i, e.pos);
        SetAng(i, e.ang);
        SetScale(i, e.scale);
        SetOpacity(i, e.opacity);
        SetZSort(i, e.zSort);
        SetSpecific(i, e.specific);
        SetLife(i, e.life);
        SetBoneAttach(i, e.boneAttach);
        SetCommand(i, e.command);
    }
    return true;
}

// Up to 50 random draws, then the first unplayed one.
int32_t FXMASTER::PickRandomElement()
{
    const int32_t n = m_usedCount;
    if (n < 2)
        return 0;
    VSK_ASSERT(n <= kMaxElements, "more elements in use than an effect holds");
    if (std::all_of(played, played + n, [](bool p) { return p; })) {
        std::fill(played, played + n, false);
        // The element just played is not drawn first after the refill.
        if (lastPlayed >= 0 && lastPlayed < kMaxElements)
            played[lastPlayed] = true;
    }
    int32_t draw = 0;
    for (int tries = 0; tries < 50; ++tries) {
        draw = int32_t(float(Random15()) / 32768.0f * float(n));
        if (!played[draw])
            return draw;
    }
    for (int32_t i = 0; i < n; ++i)
        if (!played[i])
            return i;
    // Unreached: a refill leaves at most one of two or more marked.
    VSK_ASSERT(!played[draw], "every element played since the refill");
    return draw;
}

} // namespace vossik

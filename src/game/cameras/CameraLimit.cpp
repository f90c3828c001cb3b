// Camera limits: walls the player cameras' target may not pass, some only while given camera
// overrides are in force.
#include "game/cameras/CameraLimit.h"

#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/base/ListCheck.h"
#include "core/objects/RunnerRegistry.h"
#include "math/GeometricQueries.h"
#include "math/Segment.h"
#include "platform/Assert.h"

#include <cmath>

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
const LITESTRING kNoName("");
} // namespace

CAMERALIMIT* CAMERALIMIT::s_head = nullptr;

ATTINFO CAMERALIMIT::s_attributes[] = {
    VSK_ATT(CAMERALIMIT, "OverrideName", ATT_STRING, GetOverrideName, SetOverrideName, CAMERALIMIT::kOverrideSlots),
    ATTINFO{},
};

RUNNERCLASS CAMERALIMIT::s_runner{"CAMERALIMIT", "Camera Limit", &runner::ACTOR, g_noCommands,
                                  CAMERALIMIT::s_attributes};

CAMERALIMIT::CAMERALIMIT() { actorTypeName = "CAMERALIMIT"; }

CAMERALIMIT::~CAMERALIMIT() { Unlink(); }

bool CAMERALIMIT::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* o = dynamic_cast<CAMERALIMIT*>(source); o && o != this)
        for (size_t i = 0; i < o->names.size(); ++i)
            SetOverrideName(int32_t(i), o->names[i]);
    return copied;
}

void CAMERALIMIT::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    // A unit box, scaled by the actor: scale.x is the wall's width.
    SetBoundingBoxMode(BOXMODE_MANUALLY);
    SetBoundingBoxMin(VECTOR3(-0.5f, -0.5f, -0.5f));
    SetBoundingBoxMax(VECTOR3(0.5f, 0.5f, 0.5f));
}

void CAMERALIMIT::OnActivate()
{
    ACTOR::OnActivate();
    // Active limits form one list the cameras walk; the overrides are looked up now that the level's
    // actors exist.
    Unlink();
    m_next = s_head;
    if (s_head)
        s_head->m_prev = this;
    s_head = this;
    m_linked = true;
    VSK_ASSERT(ValidateActive(), "the active camera limits are broken");
    for (int32_t i = 0; i < kOverrideSlots && size_t(i) < names.size() && !names[size_t(i)].Empty(); ++i) {
        const LITESTRING name(names[size_t(i)].CStr());
        SetOverrideName(i, name);
    }
}

void CAMERALIMIT::OnDeactivate()
{
    ACTOR::OnDeactivate();
    Unlink();
}

void CAMERALIMIT::Unlink()
{
    if (!m_linked)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else
        s_head = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    m_linked = false;
    VSK_ASSERT(ValidateActive(), "the active camera limits are broken");
}

bool CAMERALIMIT::ValidateActive(const char** why)
{
    static constexpr const char* kFaults[] = {nullptr, "an active limit's links disagree",
                                              "a limit on the active list is not marked linked",
                                              "the active limits run in a circle"};
    const char* fault =
        kFaults[int(CheckLinkedList(s_head, &CAMERALIMIT::m_next, &CAMERALIMIT::m_prev, &CAMERALIMIT::m_linked))];
    if (fault)
        ERRORLOG::LogError("CAMERALIMIT::ValidateActive> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

const LITESTRING& CAMERALIMIT::GetOverrideName(int32_t index) const
{
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : kNoName;
}

void CAMERALIMIT::SetOverrideName(int32_t index, const LITESTRING& name)
{
    if (index < 0)
        return;
    const LITESTRING text(name.CStr() ? name.CStr() : "");
    // The handles are kept only while active; the names, always, grow in blocks of kOverrideSlots.
    // The count stops at the first empty slot.
    if (active && index < kOverrideSlots) {
        overrides[index].Reset();
        if (!text.Empty()) {
            auto* scene = dynamic_cast<SCENE*>(g_Scene);
            if (ACTOR* found = scene ? scene->FindActor(text.CStr()) : nullptr)
                overrides[index] = found->id;
            else
                ERRORLOG::LogError("CameraLimit:%s did not found cameraoverride:%s for slot:%d",
                                   GetName() ? GetName() : "", text.CStr(), index);
        }
        overrideCount = 0;
        while (overrideCount < kOverrideSlots && overrides[overrideCount].IsSet())
            ++overrideCount;
    }
    if (size_t(index) >= names.size())
        names.resize((size_t(index) / kOverrideSlots + 1) * kOverrideSlots);
    names[size_t(index)] = text;
}

void CAMERALIMIT::Apply(CAMERASTATE& view, const SAFEID& activeOverride) const
{
    // 1. Bound to overrides: only while one of them is in force.
    if (overrideCount > 0) {
        bool inForce = false;
        for (int32_t i = 0; i < overrideCount; ++i)
            inForce = inForce || (activeOverride.IsSet() && overrides[i] == activeOverride);
        if (!inForce)
            return;
    }
    // 2. Already on the allowed side.
    VECTOR3 n = GetForwardVector();
    if (VECTOR3::Dot(n, view.target) - VECTOR3::Dot(n, position) >= 0.0f)
        return;
    // 3. The wall stands upright: a limit facing straight up or down holds nothing back.
    n.y = 0.0f;
    if (n.LengthSquared() < 0.001f)
        return;
    // 4. The wall on the ground.
    VECTOR3 r = GetRightVector();
    r.y = 0.0f;
    r = r.GetNormalized();
    const float half = scale.x * 0.5f;
    const VECTOR2 a(position.x - r.x * half, position.z - r.z * half);
    const VECTOR2 b(position.x + r.x * half, position.z + r.z * half);
    // 5. Past either end the wall holds nothing back.
    const SEGMENT2 wall(a, b);
    const float t = SegmentParam2D(wall, VECTOR2(view.target.x, view.target.z));
    if (!(t > 0.0f && t < 1.0f))
        return;
    // 6. Target onto the wall, eye along with it.
    const VECTOR3 onWall(a.x + (b.x - a.x) * t, view.target.y, a.y + (b.y - a.y) * t);
    const VECTOR3 move = onWall - view.target;
    view.target = onWall;
    view.eye += move;
}

void CAMERALIMIT::ApplyAll(CAMERASTATE& view, const SAFEID& activeOverride)
{
    // Each limit in turn; a later one sees the view an earlier one moved.
    for (const CAMERALIMIT* limit = s_head; limit; limit = limit->m_next)
        limit->Apply(view, activeOverride);
}

} // namespace vossik

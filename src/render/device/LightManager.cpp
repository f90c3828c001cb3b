// The light kind ("LGHT", manager "LIGHT") and the frame's light selection: each frame it fades
// point lights so that only the nearest few stay lit, builds the table of at most 32 lights (bit i
// of an object's light bits names entry i), gives each render object its light bits and ambient
// sum, and lists the shadow-casting lights with their cameras placed.
#include "render/device/LightManager.h"

#include "core/kernel/FrameClock.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "Resources/system/Resources.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "render/device/Light.h"
#include "render/device/Renderer.h"
#include "platform/MainThread.h"
#include "platform/Assert.h"

#include <algorithm>

namespace vossik {

// The manager of the running registry, which the renderer asks for lights; main thread only.
LIGHTMANAGER* LIGHTMANAGER::s_current = nullptr;

namespace {

float GameStep() { return KernelClock().gameStep; }

// Marks the nearest lights of an over-full list lit and the others fading; a list back within
// its limit clears its marks, so a light faded out earlier comes back.
void RankPointList(std::vector<std::pair<LIGHTRESOURCE*, float>>& list, uint32_t limit, const VECTOR3& reference)
{
    if (list.size() <= limit) {
        for (auto& [light, distance] : list)
            light->fadingOut = 0;
        return;
    }
    for (auto& [light, distance] : list)
        distance = (light->GetPosition() - reference).LengthSquared();
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (size_t i = 0; i < list.size(); ++i)
        list[i].first->fadingOut = i < limit ? 0 : 1;
}

// Frame-table order: casters first, then lower Type, larger LightMask, larger LightPriority.
bool TableBefore(const LIGHTRESOURCE* a, const LIGHTRESOURCE* b)
{
    const LIGHTMASTER* ta = a->Master();
    const LIGHTMASTER* tb = b->Master();
    if (ta->GetCastShadows() != tb->GetCastShadows())
        return ta->GetCastShadows();
    if (ta->GetType() != tb->GetType())
        return ta->GetType() < tb->GetType();
    if (ta->GetLightMask() != tb->GetLightMask())
        return ta->GetLightMask() > tb->GetLightMask();
    return ta->GetLightPriority() > tb->GetLightPriority();
}

// Each channel added with saturation at 255; alpha 255 once any ambient light is summed.
uint32_t AddAmbient(uint32_t sum, uint8_t r, uint8_t g, uint8_t b)
{
    auto add = [](uint32_t word, int shift, uint8_t v) {
        return std::min(255u, ((word >> shift) & 255u) + v);
    };
    return 0xFF000000u | (add(sum, 16, r) << 16) | (add(sum, 8, g) << 8) | add(sum, 0, b);
}

uint8_t Scaled(uint8_t c, float s)
{
    const float v = float(c) * s;
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : uint8_t(v);
}

FRAMELIGHT ViewOf(const LIGHTRESOURCE& l)
{
    FRAMELIGHT v;
    const LIGHTMASTER* m = l.Master();
    v.type = m->GetType();
    v.color = l.color;
    v.specular = l.specularColor;
    v.range = m->GetRange();
    v.coneAngle = m->GetProjectionFov();
    v.position = l.worldPosition;
    v.rotation = l.rotation;
    return v;
}

} // namespace

LIGHTMANAGER::~LIGHTMANAGER()
{
    if (s_current == this)
        s_current = nullptr;
}

int32_t LIGHTMANAGER::GetTypeId() const { return runner::LIGHTMASTER.id; }

RESOURCEMASTER* LIGHTMANAGER::CreateMaster(const char* name) { return new LIGHTMASTER(name, this); }

void LIGHTMANAGER::Init()
{
    frameLightCount = 0;
    maxShadowPointLights = 2;
    maxPointLights = 6;
    referencePoint = VECTOR3();
    s_current = this;
}

void LIGHTMANAGER::SelectFrameLights()
{
    VSK_ASSERT(OnMainThread(), "the frame lights chosen off the main thread");
    ++frameSelections;
    const float dt = GameStep();
    shadowPointList.clear();
    pointList.clear();
    for (RESOURCE* r = firstActive; r; r = r->nextActive) {
        auto* l = static_cast<LIGHTRESOURCE*>(r);
        const LIGHTMASTER* m = l->Master();
        if (m->GetType() != LIGHTMASTER::POINT)
            continue;
        l->fade = std::clamp(l->fade + (l->fadingOut ? -dt : dt), 0.0f, 1.0f);
        // Lights too dim to matter are left out of the ranking and fade as they were.
        if (l->specularFactor * l->opacity >= 0.001f)
            (m->GetCastShadows() ? shadowPointList : pointList).emplace_back(l, 0.0f);
    }
    RankPointList(shadowPointList, maxShadowPointLights, referencePoint);
    RankPointList(pointList, maxPointLights, referencePoint);

    frameLightCount = 0;
    for (RESOURCE* r = firstActive; r && frameLightCount < kMaxFrameLights; r = r->nextActive) {
        auto* l = static_cast<LIGHTRESOURCE*>(r);
        const float w = l->fade * l->opacity * l->diffuseFactor;
        if (!(w >= 0.001f)) {
            l->frameBit = 0;
            continue;
        }
        frameLights[frameLightCount++] = l;
    }
    // The sort is stable so lights that compare equal keep their active-list order from frame to frame.
    std::stable_sort(frameLights, frameLights + frameLightCount, TableBefore);
    for (uint32_t i = 0; i < frameLightCount; ++i)
        frameLights[i]->frameBit = 1u << i;

    // The table copy for the renderer is rebuilt when lights exist or existed last frame.
    if (frameLightCount > 0 || m_viewsFromTable) {
        frameLightViews.clear();
        for (uint32_t i = 0; i < frameLightCount; ++i)
            frameLightViews.push_back(ViewOf(*frameLights[i]));
        m_viewsFromTable = frameLightCount > 0;
    }
}

void LIGHTMANAGER::SelectLightsForObject(RENDEROBJECT* object)
{
    ++objectSelections;
    if (frameLightCount == 0) {
        // Values that already hold are not stored again, so an unchanged object's line stays clean.
        if (object->lightBits != 0)
            object->lightBits = 0;
        if (object->ambientSum != 0)
            object->ambientSum = 0;
        return;
    }
    const bool hasBounds = (object->flags & RENDEROBJECT::kHasBounds) != 0;
    uint32_t bits = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < frameLightCount; ++i) {
        LIGHTRESOURCE* l = frameLights[i];
        if ((object->lightMask & l->lightMaskInst) == 0)
            continue;
        const float x = l->diffuseFactor * l->opacity;
        if (!(x >= 0.001f))
            continue;
        switch (l->Master()->GetType()) {
        case LIGHTMASTER::AMBIENT:
            sum = AddAmbient(sum, Scaled(l->color.r, x), Scaled(l->color.g, x), Scaled(l->color.b, x));
            break;
        case LIGHTMASTER::DIRECTIONAL: bits |= 1u << i; break;
        case LIGHTMASTER::POINT:
        case LIGHTMASTER::SPOT:
            if (!hasBounds || !BOUNDSBOX::IsDisjoint(l->lightVolume, object->bounds))
                bits |= 1u << i;
            break;
        default: break;
        }
    }
    object->lightBits = bits;
    object->ambientSum = sum;
}

// Directional shadows look the way of a named actor when the renderer names one, else the light's
// turned direction, and cover the scene's view bounds when it has them; points use six 90-degree
// cube faces; spots start their frustum at the near clip in front of the light.
void LIGHTMANAGER::PrepareShadowLights()
{
    VSK_ASSERT(OnMainThread(), "the shadow lights placed off the main thread");
    shadowLights.clear();
    ACTOR* named = nullptr;
    SCENE* scene = dynamic_cast<SCENE*>(g_Scene);
    if (auto* r = dynamic_cast<RENDERER*>(g_Renderer); r && scene) {
        const char* name = r->GetDirectionalShadowMapActor();
        if (name && name[0])
            named = scene->FindActor(name);
    }
    for (uint32_t i = 0; i < frameLightCount; ++i) {
        LIGHTRESOURCE* l = frameLights[i];
        const LIGHTMASTER* m = l->Master();
        const int32_t type = m->GetType();
        if (!m->GetCastShadows() || type == LIGHTMASTER::AMBIENT)
            continue;
        QUATERNION rot = l->GetRotation();
        if (type == LIGHTMASTER::DIRECTIONAL)
            rot = named ? named->GetAng() : QUATERNION::Multiply(m->GetRotateDirection(), l->GetRotation());
        VECTOR3 pos = l->GetPosition();
        if (type == LIGHTMASTER::SPOT)
            pos += l->forward * m->GetNearClip();
        CAMERA* camera = l->ShadowCamera();
        camera->SetPos(pos);
        camera->SetAng(rot);
        switch (type) {
        case LIGHTMASTER::DIRECTIONAL: {
            const bool bounded = scene && scene->GetViewBounds(camera->regionCentre, camera->regionSize, l);
            camera->cameraType = bounded ? CAMERA::OSBBSM : CAMERA::OSM;
            camera->projectionStale = true;
            camera->SetNearClipping(m->GetNearClip());
            camera->SetFarClipping(m->GetRange() + m->GetNearClip());
            break;
        }
        case LIGHTMASTER::POINT:
            camera->SetFarClipping(m->GetRange());
            camera->SetFov(90.0f);
            camera->cameraType = CAMERA::CUBE;
            camera->aspectRatio = 1.0f;
            camera->projectionStale = true;
            break;
        case LIGHTMASTER::SPOT:
            camera->SetNearClipping(m->GetNearClip());
            camera->SetFarClipping(m->GetRange() + m->GetNearClip());
            camera->SetFov(m->GetProjectionFov());
            camera->cameraType = CAMERA::SPOT;
            camera->projectionStale = true;
            break;
        default: break;
        }
        shadowLights.push_back(l);
    }
}

} // namespace vossik

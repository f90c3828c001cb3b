#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "Resources/system/ResourceManager.h"
#include "core/base/Rgb.h"
#include "math/Quaternion.h"
#include "math/Vector.h"
#include "render/device/RenderObject.h"

namespace vossik {

class LIGHTRESOURCE;

// One light of the frame's table as the fixed-function path reads it.
struct FRAMELIGHT {
    enum TYPE : int32_t { AMBIENT = 0, DIRECTIONAL = 1, POINT = 2, SPOT = 3 };
    int32_t type = AMBIENT;
    RGB color;    // diffuse
    RGB specular;
    float range = 100.0f;
    float coneAngle = 60.0f; // degrees: a spot light's opening
    VECTOR3 position;
    QUATERNION rotation; // the light shines along its rotated +Z axis
};

// The light kind ("LGHT", manager "LIGHT") and the frame's light selection: each frame it fades
// point lights so that only the nearest few stay lit, builds the table of at most 32 lights
// (bit i of an object's light bits names entry i), gives each render object its light bits and
// ambient sum, and lists the shadow-casting lights with their cameras placed. Main thread only.
class LIGHTMANAGER : public RESOURCEMANAGER {
public:
    static constexpr uint32_t kMaxFrameLights = 32;

    LIGHTMANAGER() = default;
    ~LIGHTMANAGER() override;

    const char* GetTypeCode() const override { return "LGHT"; }
    int32_t GetTypeId() const override;
    RESOURCEMASTER* CreateMaster(const char* name) override;
    // Becomes the manager the renderer selects through; two shadow-casting point lights and six
    // plain ones may be lit at once.
    void Init() override;

    // Entry i of the frame's light table; null outside it.
    LIGHTRESOURCE* GetSelectedLight(int32_t i) const
    {
        return i >= 0 && uint32_t(i) < frameLightCount ? frameLights[i] : nullptr;
    }
    uint32_t GetSelectedLightCount() const { return frameLightCount; }

    // Once a frame: fades point lights in or out (a full fade in about a second of game time) so
    // that only the nearest to the reference point stay lit, then builds the frame's table of the
    // active lights of weight 0.001 or more: shadow casters first, then by Type, LightMask and
    // LightPriority, ties in active-list order.
    void SelectFrameLights();
    // The object's light bits and ambient sum from the frame's table, over the lights whose mask
    // shares a bit with the object's: ambient lights add into the sum, directional lights always
    // reach it, point and spot lights when their volume meets the object's bounds (or it has none).
    void SelectLightsForObject(RENDEROBJECT* object);
    // Lists the table's shadow-casting lights and places their shadow cameras.
    void PrepareShadowLights();
    const std::vector<LIGHTRESOURCE*>& ShadowLights() const { return shadowLights; }

    // The registry's light manager when one was made, else null.
    static LIGHTMANAGER* Current() { return s_current; }

    // The fixed-function view of the table (the table's lights when it holds any).
    int32_t GetLightCount() const { return int32_t(frameLightViews.size()); }
    const FRAMELIGHT* GetLight(int32_t i) const
    {
        return i >= 0 && i < GetLightCount() ? &frameLightViews[size_t(i)] : nullptr;
    }

    LIGHTRESOURCE* frameLights[kMaxFrameLights] = {};
    uint32_t frameLightCount = 0;
    uint32_t maxShadowPointLights = 2;
    uint32_t maxPointLights = 6;
    VECTOR3 referencePoint;
    std::vector<LIGHTRESOURCE*> shadowLights;
    std::vector<std::pair<LIGHTRESOURCE*, float>> shadowPointList;
    std::vector<std::pair<LIGHTRESOURCE*, float>> pointList;
    std::vector<FRAMELIGHT> frameLightViews; // at most 32
    int32_t frameSelections = 0;
    int32_t objectSelections = 0;

private:
    static LIGHTMANAGER* s_current;
    bool m_viewsFromTable = false;
};

} // namespace vossik

#pragma once
#include "Resources/Resource.h"
#include "core/EngineRunners.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// A decal copy placed on the screen: position in screen fractions (the quad's centre), scale,
// opacity and draw order. Activating it puts it in its manager's active list.
class DECALRESOURCE : public RESOURCE {
public:
    using RESOURCE::RESOURCE;
    VSK_RUNNER_TYPE(runner::DECALRESOURCE)

    void SetScreenPosition(float x, float y)
    {
        m_screenX = x;
        m_screenY = y;
    }
    void SetScale(const VECTOR3& scale) { m_scale = scale; }
    void SetOpacity(float opacity)
    {
        m_opacity = opacity;
        m_opacitySet = true;
    }
    void SetZSort(int32_t z) { m_zSort = z; }

    float ScreenX() const { return m_screenX; }
    float ScreenY() const { return m_screenY; }
    const VECTOR3& Scale() const { return m_scale; }
    float Opacity() const { return m_opacity; }
    bool OpacitySet() const { return m_opacitySet; }
    int32_t ZSort() const { return m_zSort; }

private:
    float m_screenX = 0;
    float m_screenY = 0;
    VECTOR3 m_scale{1.0f, 1.0f, 1.0f};
    float m_opacity = 1.0f;
    bool m_opacitySet = false;
    int32_t m_zSort = 0;
};

} // namespace vossik

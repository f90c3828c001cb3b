#pragma once
#include "Resources/ResourceManager.h"
#include "Resources/ResourceMaster.h"
#include "core/EngineRunners.h"
#include "render/TextureMaster.h"

#include <cstdint>

namespace vossik {

// A render-to-texture template in its least form: a size, explicit or relative to the display,
// and the texture template drawn into. Passes count their uses; the first use binds the texture.
class RENDERTOTEXTUREMASTER : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    VSK_RUNNER_TYPE(runner::RENDERTOTEXTUREMASTER)

    // Explicit size when not negative; else relative size x the display when relativeSize is on;
    // else the stored size.
    int32_t explicitWidth = -1;
    int32_t explicitHeight = -1;
    bool relativeSize = false;
    float relativeWidth = 1.0f;
    float relativeHeight = 1.0f;
    int32_t width = 0;
    int32_t height = 0;
    TEXTUREMASTER* texture = nullptr; // not owned

    int32_t GetPixelWidth(int32_t displayWidth) const { return PixelSize(explicitWidth, relativeWidth, width, displayWidth); }
    int32_t GetPixelHeight(int32_t displayHeight) const
    {
        return PixelSize(explicitHeight, relativeHeight, height, displayHeight);
    }
    void AddRef()
    {
        if (m_useCount++ == 0 && texture)
            texture->AddRef();
    }
    void ReleaseRef()
    {
        if (m_useCount > 0 && --m_useCount == 0 && texture)
            texture->ReleaseRef();
    }
    int32_t GetUseCount() const { return m_useCount; }

private:
    int32_t PixelSize(int32_t explicitSize, float relative, int32_t stored, int32_t display) const
    {
        if (explicitSize >= 0)
            return explicitSize;
        if (relativeSize)
            return int32_t(relative * float(display));
        return stored;
    }
    int32_t m_useCount = 0;
};

// The render-to-texture kind ("RETT").
class RENDERTOTEXTUREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RETT"; }
    int32_t GetTypeId() const override { return runner::RENDERTOTEXTUREMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RENDERTOTEXTUREMASTER(name, this); }
};

} // namespace vossik

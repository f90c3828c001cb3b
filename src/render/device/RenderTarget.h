#pragma once
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/base/Rgb.h"
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class TEXTUREMASTER;

// A render target passes draw into: a size in pixels or as a factor of the screen, and a kind
// (colour, shadow map, float, cube map ...). It lends its users the texture template
// "rtt/" + its name, which builds the device target, and counts the passes that hold it.
// Main thread.
class RENDERTOTEXTUREMASTER : public RESOURCEMASTER {
public:
    enum SIZETYPE : int32_t { SIZE_PIXELS = 0, SIZE_FRAMEBUFFERFACTOR = 1 };
    enum ANTIALIASING : int32_t { ANTIALIAS_DEFAULT = 0, ANTIALIAS_NONE = 1 };
    // flags bits.
    static constexpr uint32_t FLAG_USETILEREGION = 0x1;
    static constexpr uint32_t FLAG_USEZCULL = 0x2;

    static const char kTypeNames[15][kEnumNameField];
    static const char kSizeTypeNames[3][kEnumNameField];
    static const char kAntialiasingNames[3][kEnumNameField];
    static const char kMemLocationNames[3][kEnumNameField];
    static ATTINFO s_attributes[];
    static void BindScriptTables();

    RENDERTOTEXTUREMASTER(const char* shortName, RESOURCEMANAGER* manager) : RESOURCEMASTER(shortName, manager) {}
    VSK_RUNNER_TYPE(runner::RENDERTOTEXTUREMASTER)

    // Every attribute through its setter; false unless the other is a render target.
    bool CopyFrom(CMDBASE* other) override;
    // Traces the use count.
    virtual void DebugDump();
    // Pixels, or factors of the display size when the size type says so. 0 or less is reported
    // ("Error invalid width") and not stored.
    virtual void SetWidth(float width);
    // 0 or less is reported ("Error invalid height") and not stored: no texture has an empty side.
    virtual void SetHeight(float height);
    virtual void SetType(int32_t type) { m_type = type; }
    virtual void SetSizeType(int32_t sizeType) { m_sizeType = sizeType; }
    virtual void SetBaseColor(RGB color) { m_baseColor = color; }
    virtual void SetAntialising(int32_t mode) { m_antialiasing = mode; }
    virtual void SetAllocateDepthBuffer(bool on) { m_allocateDepthBuffer = on; }
    virtual void SetPS3MemLocation(int32_t location) { m_ps3MemLocation = location; }
    virtual void SetUseTileRegion(bool on) { SetFlag(FLAG_USETILEREGION, on); }
    virtual void SetUseZCull(bool on) { SetFlag(FLAG_USEZCULL, on); }

    // The built size when there is one, else ComputePixel*.
    int32_t GetPixelWidth() const;
    int32_t GetPixelHeight() const;
    // Width (x the screen width for FrameBufferFactor), truncated toward zero.
    int32_t ComputePixelWidth() const;
    int32_t ComputePixelHeight() const;

    // Takes one use of the texture template "rtt/" + name, made by the texture manager when missing
    // (dropping the one held first).
    void Acquire();
    // One use less; at 0 the texture template's use is dropped.
    void Release();
    // What a pass does when it links itself: one use more, and Acquire.
    void AddPassUse();
    // Written by the texture template after a successful build.
    void SetBuilt(const SAFEID& textureId, int32_t width, int32_t height);

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    int32_t GetType() const { return m_type; }
    int32_t GetSizeType() const { return m_sizeType; }
    RGB GetBaseColor() const { return m_baseColor; }
    int32_t GetAntialising() const { return m_antialiasing; }
    bool NoMultisample() const { return m_antialiasing == ANTIALIAS_NONE; }
    bool GetAllocateDepthBuffer() const { return m_allocateDepthBuffer; }
    int32_t GetPS3MemLocation() const { return m_ps3MemLocation; }
    bool GetUseTileRegion() const { return m_flags & FLAG_USETILEREGION; }
    bool GetUseZCull() const { return m_flags & FLAG_USEZCULL; }
    int32_t GetUseCount() const { return m_useCount; }
    bool IsAcquired() const { return m_acquired; }
    const SAFEID& GetTextureId() const { return m_texture; }
    // The texture template lent out; null before the first Acquire or when it went.
    TEXTUREMASTER* GetTexture() const;

private:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void DropTextureUse();

    int32_t m_useCount = 0;
    bool m_acquired = false;
    int32_t m_builtWidth = -1;
    int32_t m_builtHeight = -1;
    float m_width = 128.0f;
    float m_height = 128.0f;
    int32_t m_type = 0;
    int32_t m_sizeType = SIZE_PIXELS;
    int32_t m_antialiasing = ANTIALIAS_DEFAULT;
    bool m_allocateDepthBuffer = true;
    RGB m_baseColor;
    int32_t m_ps3MemLocation = 0;
    uint32_t m_flags = 0;
    SAFEID m_texture;
};

// The registry of render targets ("RETT"). Nothing is made on demand.
class RENDERTOTEXTUREMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "RETT"; }
    int32_t GetTypeId() const override { return runner::RENDERTOTEXTUREMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RENDERTOTEXTUREMASTER(name, this); }
    bool WantsMasterStep() override { return false; }
    // The target of that name; null when none bears it.
    RENDERTOTEXTUREMASTER* GetTarget(const char* name);
};

} // namespace vossik

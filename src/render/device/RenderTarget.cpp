// Render-target templates: a size in pixels or of the screen, a kind, and the texture template
// "rtt/" + name they lend.
#include "render/device/RenderTarget.h"

#include "core/interfaces/IRenderer.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/base/ErrorLog.h"
#include "render/device/Renderer.h"
#include "render/textures/TextureManager.h"

namespace vossik {

// Names scripts use for the target kinds, size modes, antialiasing and memory placement.
const char RENDERTOTEXTUREMASTER::kTypeNames[15][kEnumNameField] = {
    "Color",          "ShadowMap",          "HDR",        "ShadowMapGaus",     "CubeMap",
    "ShadowMapCube",  "VertexOne",          "LinealTexture", "LinealTextureAlpha", "LEA8R8G8B8",
    "SingleFloat",    "CubeMapSingleFloat", "Webcamtexture", "LockableTexture",  ""};
// The order matches SIZETYPE (Pixels 0, FrameBufferFactor 1), so a change to one has to be made in
// the other.
const char RENDERTOTEXTUREMASTER::kSizeTypeNames[3][kEnumNameField] = {"Pixels", "FrameBufferFactor", ""};
// Same order as ANTIALIASING: Default 0, None 1.
const char RENDERTOTEXTUREMASTER::kAntialiasingNames[3][kEnumNameField] = {"Default", "None", ""};
const char RENDERTOTEXTUREMASTER::kMemLocationNames[3][kEnumNameField] = {"Local", "Main", ""};

// One attribute row per template key.
ATTINFO RENDERTOTEXTUREMASTER::s_attributes[] = {
    VSK_ATT(RENDERTOTEXTUREMASTER, "Width", ATT_FLOAT, GetWidth, SetWidth),
    VSK_ATT(RENDERTOTEXTUREMASTER, "Height", ATT_FLOAT, GetHeight, SetHeight),
    VSK_ATT(RENDERTOTEXTUREMASTER, "Type", ATT_ENUM, GetType, SetType, 1, kTypeNames[0]),
    VSK_ATT(RENDERTOTEXTUREMASTER, "SizeType", ATT_ENUM, GetSizeType, SetSizeType, 1, kSizeTypeNames[0]),
    VSK_ATT(RENDERTOTEXTUREMASTER, "BaseColor", ATT_RGB, GetBaseColor, SetBaseColor),
    VSK_ATT(RENDERTOTEXTUREMASTER, "Antialising", ATT_ENUM, GetAntialising, SetAntialising, 1, kAntialiasingNames[0]),
    VSK_ATT(RENDERTOTEXTUREMASTER, "AllocateDepthBuffer", ATT_BOOL, GetAllocateDepthBuffer, SetAllocateDepthBuffer),
    VSK_ATT(RENDERTOTEXTUREMASTER, "PS3MemLocation", ATT_ENUM, GetPS3MemLocation, SetPS3MemLocation, 1,
            kMemLocationNames[0]),
    VSK_ATT(RENDERTOTEXTUREMASTER, "UseTileRegion", ATT_BOOL, GetUseTileRegion, SetUseTileRegion),
    VSK_ATT(RENDERTOTEXTUREMASTER, "UseZCull", ATT_BOOL, GetUseZCull, SetUseZCull),
    ATTINFO{},
};

// Hands the attribute table to the target class.
void RENDERTOTEXTUREMASTER::BindScriptTables() { runner::RENDERTOTEXTUREMASTER.attributes = s_attributes; }

namespace {

// The flag's value is not used: its initialiser runs BindScriptTables during static
// initialisation, before main.
const bool g_targetTablesBound = (RENDERTOTEXTUREMASTER::BindScriptTables(), true);

// The running texture manager, or null.
TEXTUREMANAGER* Textures()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<TEXTUREMANAGER*>(registry->FindManager("TEXTURE")) : nullptr;
}

// The screen the factor sizes refer to: the renderer's display area.
int32_t ScreenSize(bool width)
{
    auto* renderer = dynamic_cast<RENDERER*>(g_Renderer);
    // Without a RENDERER the size is 0, so a factor-sized target computes to 0 pixels until one
    // exists.
    if (!renderer)
        return 0;
    // The display area can be smaller than the window when bars keep an aspect, so factors scale
    // with the picture and not the window.
    return width ? renderer->GetDisplayWidth() : renderer->GetDisplayHeight();
}

} // namespace

// Copies the settings only. The use count, the texture held and the built size stay this target's
// own, since they record who uses it and not how it is set up.
bool RENDERTOTEXTUREMASTER::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<RENDERTOTEXTUREMASTER*>(source);
    if (!other)
        return false;
    SetWidth(other->GetWidth());
    SetHeight(other->GetHeight());
    SetType(other->GetType());
    SetSizeType(other->GetSizeType());
    SetBaseColor(other->GetBaseColor());
    SetAntialising(other->GetAntialising());
    SetAllocateDepthBuffer(other->GetAllocateDepthBuffer());
    SetPS3MemLocation(other->GetPS3MemLocation());
    SetUseTileRegion(other->GetUseTileRegion());
    SetUseZCull(other->GetUseZCull());
    return true;
}

void RENDERTOTEXTUREMASTER::DebugDump()
{
    ERRORLOG::LogError("%s> %s uses %d", "RENDERTOTEXTUREMASTER::DebugDump", ShortName(), m_useCount);
}

void RENDERTOTEXTUREMASTER::SetWidth(float width)
{
    // Written as a negated test so that NaN is refused too. The previous width stays, 128 if none
    // was set.
    if (!(width > 0)) {
        ERRORLOG::LogError("Error invalid width");
        return;
    }
    m_width = width;
}

void RENDERTOTEXTUREMASTER::SetHeight(float height)
{
    if (!(height > 0)) {
        ERRORLOG::LogError("Error invalid height");
        return;
    }
    m_height = height;
}

// Reads the display area on each call, so a factor size follows a resolution change: 0.25 of a
// 1366 pixel wide area is 341.5, returned as 341.
int32_t RENDERTOTEXTUREMASTER::ComputePixelWidth() const
{
    const float w = m_sizeType == SIZE_FRAMEBUFFERFACTOR ? m_width * float(ScreenSize(true)) : m_width;
    return int32_t(w);
}

int32_t RENDERTOTEXTUREMASTER::ComputePixelHeight() const
{
    const float h = m_sizeType == SIZE_FRAMEBUFFERFACTOR ? m_height * float(ScreenSize(false)) : m_height;
    return int32_t(h);
}

// A negative built size means no build was recorded. Once SetBuilt has stored one, a later
// SetWidth or SetSizeType does not show here until the next SetBuilt.
int32_t RENDERTOTEXTUREMASTER::GetPixelWidth() const { return m_builtWidth >= 0 ? m_builtWidth : ComputePixelWidth(); }

int32_t RENDERTOTEXTUREMASTER::GetPixelHeight() const
{
    return m_builtHeight >= 0 ? m_builtHeight : ComputePixelHeight();
}

// Records the result only: it takes no use of the texture and leaves m_acquired alone.
void RENDERTOTEXTUREMASTER::SetBuilt(const SAFEID& textureId, int32_t width, int32_t height)
{
    m_texture = textureId;
    m_builtWidth = width;
    m_builtHeight = height;
}

// Looked up by id at each call instead of keeping a pointer, so a template that has gone gives
// null.
TEXTUREMASTER* RENDERTOTEXTUREMASTER::GetTexture() const
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<TEXTUREMASTER*>(registry->GetMasterById(m_texture)) : nullptr;
}

// Gives back the texture use and forgets it.
void RENDERTOTEXTUREMASTER::DropTextureUse()
{
    // The template may already be gone; the flag is cleared either way, so the use is not given
    // back twice.
    if (TEXTUREMASTER* t = GetTexture())
        t->ReleaseRef();
    m_acquired = false;
}

// However many passes link, the target holds one texture use: each further call adds one and gives
// the old one back. When no template is found, the use already held stays as it was.
void RENDERTOTEXTUREMASTER::Acquire()
{
    TEXTUREMANAGER* textures = Textures();
    TEXTUREMASTER* t = textures ? textures->GetRTTBitmap(ShortName()) : nullptr;
    if (!t)
        return;
    // The new use is taken before the old one goes, so a re-link does not rebuild the target.
    const bool held = m_acquired;
    // Copied before m_texture is overwritten, as the old template is found by this id afterwards.
    const SAFEID heldId = m_texture;
    m_texture = t->id;
    t->AddRef();
    if (held) {
        RESOURCES* registry = RESOURCES::Instance();
        if (auto* old = dynamic_cast<TEXTUREMASTER*>(registry ? registry->GetMasterById(heldId) : nullptr))
            old->ReleaseRef();
    }
    m_acquired = true;
}

void RENDERTOTEXTUREMASTER::Release()
{
    // Never below 0: a stray release must not make the next link's count miss its first use.
    if (m_useCount > 0)
        --m_useCount;
    // After three AddPassUse calls the count is 3, and only the third Release drops the texture.
    // m_acquired is tested as well because Acquire can fail while the count still rises.
    if (m_useCount <= 0 && m_acquired)
        DropTextureUse();
}

void RENDERTOTEXTUREMASTER::AddPassUse()
{
    // Release keeps the count at 0 or more, so this holds on every link and each one looks the
    // template up again.
    if (++m_useCount > 0)
        Acquire();
}

RENDERTOTEXTUREMASTER* RENDERTOTEXTUREMANAGER::GetTarget(const char* name)
{
    return dynamic_cast<RENDERTOTEXTUREMASTER*>(FindMaster(name));
}

} // namespace vossik

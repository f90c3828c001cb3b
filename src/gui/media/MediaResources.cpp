// The material, render-target texture and picture templates each medium shows the user interface
// through.
#include "gui/media/MediaResources.h"

#include "Resources/system/ResourceManager.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "gui/controls/GuiPicture.h"
#include "render/textures/MediaInstance.h"
#include "render/shaders/ShaderManager.h"
#include "render/shaders/ShaderMaster.h"
#include "render/textures/TextureMaster.h"
#include "render/dx9/RendererDX9.h"

#include <mutex>

namespace vossik {

namespace {

// A resource manager by kind name, or null.
RESOURCEMANAGER* Kind(const char* name)
{
    // A missing registry, an unknown kind and a manager of another class all give null, and the
    // caller then skips that resource.
    return g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager(name)) : nullptr;
}

} // namespace

std::string DefaultMediaResourceName(const MEDIAINSTANCE& media)
{
    const char* folder = nullptr;
    switch (media.GetMediaType()) {
    case MEDIAINSTANCE::MEDIA_WEBCAM: folder = "webcam/"; break;
    case MEDIAINSTANCE::MEDIA_VIDEO: folder = "video/"; break;
    case MEDIAINSTANCE::MEDIA_FLASH: folder = "flash/"; break;
    // The empty name makes CreateDefaultMediaResource return early, before the media type is used
    // as an array index.
    default: return std::string();
    }
    return folder + std::string(media.name.CStr());
}

void CreateDefaultMediaResource(MEDIAINSTANCE* media)
{
    if (!media)
        return;
    const std::string name = DefaultMediaResourceName(*media);
    if (name.empty())
        return;

    // Material: unlit, no depth, showing the texture of the same name as it stands.
    SHADERMASTER* material = nullptr;
    if (RESOURCEMANAGER* materials = Kind("SHADER")) {
        // The lock spans the lookup, the creation and the setup, so no other holder of it can add
        // the same name in between or find the material half configured.
        std::lock_guard<std::mutex> lock(SHADERMANAGER::LookupLock());
        material = dynamic_cast<SHADERMASTER*>(materials->FindMaster(name.c_str()));
        // Only a newly made material gets these settings; one found under the name keeps its own,
        // even if the medium's blend or pass flags differ.
        if (!material) {
            material = dynamic_cast<SHADERMASTER*>(materials->CreateAndAddMaster(name.c_str()));
            if (material) {
                material->SetType(SHADERMASTER::TYPE_MULTILAYER);
                // The link to the texture is by name alone; its template may not exist yet, as it
                // is made further down.
                material->SetMultilayerDiffuse(name.c_str());
                material->SetMultilayerMipmaps(1);
                material->SetLighting(false);
                material->SetFog(false);
                material->SetAlphaTest(-1);
                material->SetShadowTest(false);
                material->SetZWrite(false);
                material->SetZTest(false);
                material->SetCulling(SHADERMASTER::CULL_NONE);
                material->SetBlend(media->blend ? SHADERMASTER::BLEND_BLEND : SHADERMASTER::BLEND_REPLACE);
                material->SetAmbientColor(RGB());
                material->SetRenderPassesFlags(media->renderPassesFlags);
            }
        }
    }

    // Texture template: the medium's render target, found again by the medium's name.
    if (RESOURCEMANAGER* textures = Kind("TEXTURE"); textures && !textures->FindMaster(name.c_str())) {
        if (auto* texture = dynamic_cast<TEXTUREMASTER*>(textures->CreateAndAddMaster(name.c_str()))) {
            // Indexed by media type, so the order must follow the MEDIA_ values: webcam, video,
            // flash.
            static const int32_t kTypes[] = {TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM,
                                             TEXTUREMASTER::TYPE_RENDERTOTEXTUREVIDEO,
                                             TEXTUREMASTER::TYPE_RENDERTOTEXTUREFLASH};
            texture->SetTextureType(kTypes[media->GetMediaType()]);
            // The source is the medium's bare name, without the folder: template "video/intro" has
            // source "intro".
            texture->SetSourceName(media->name.CStr());
        }
    }

    // This also covers a material that already existed; if none could be found or made, the old id
    // stays.
    if (material)
        media->materialId = material->id;

    if (RESOURCEMANAGER* pictures = Kind("GUIPICTURE")) {
        auto* picture = dynamic_cast<GUIPICTUREMASTER*>(pictures->FindMaster(name.c_str()));
        if (!picture) {
            picture = dynamic_cast<GUIPICTUREMASTER*>(pictures->CreateAndAddMaster(name.c_str()));
            if (picture) {
                // The picture refers to the texture by the same shared name, and only when it is
                // new.
                TEXTUREVALUE value;
                value.name.Assign(name.c_str());
                picture->SetTexture(value);
            }
        }
        if (picture)
            media->pictureId = picture->id;
    }
}

TEXTUREMASTER* LiveTexture(TEXTUREMASTER* texture, const SAFEID& id)
{
    if (!texture || !id.IsSet())
        return nullptr;
    // The id may now belong to another object or to none, so the pointer counts as live only if
    // the registry returns that very object.
    return GetObjectFromSafeId(id) == static_cast<CMDBASE*>(texture) ? texture : nullptr;
}

bool ClearTextureTo(TEXTUREMASTER* texture, uint32_t color)
{
    // A failed start returns before EndRenderToTexture, which is called only after a successful
    // start.
    if (!texture || !texture->StartRenderToTexture())
        return false;
    // Only the colour target is flagged, so the depth and stencil values passed here have no
    // effect.
    if (g_D3DDevice)
        g_D3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
    texture->EndRenderToTexture();
    return true;
}

} // namespace vossik

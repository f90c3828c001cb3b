// The builds of the texture kinds. File kinds run on the loader threads: each builds into a
// texture of its own and publishes it only when it is complete.
#include "render/textures/TextureMaster.h"

#include "Resources/files/DataPath.h"
#include "Resources/files/FileLoader.h"
#include "Resources/files/FileSystem.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "render/textures/FlipBook.h"
#include "render/textures/MediaInstance.h"
#include "render/device/RenderTarget.h"
#include "render/textures/TextureManager.h"

#include <cstdio>
#include <cstring>

namespace vossik {

namespace {

constexpr const char* kBuildRenderToTexture = "TEXTUREMASTER::BuildRenderToTexture";
constexpr const char* kBuildAnimation = "TEXTUREMASTER::BuildAnimationTexture";

RESOURCEMANAGER* Kind(const char* typeName)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? registry->FindManager(typeName) : nullptr;
}

RENDERTOTEXTUREMASTER* FindRenderTarget(const char* name)
{
    RESOURCEMANAGER* targets = Kind("RENDERTOTEXTURE");
    return targets ? dynamic_cast<RENDERTOTEXTUREMASTER*>(targets->FindMaster(name)) : nullptr;
}

MEDIAINSTANCE* FindMedia(const char* typeName, const char* name)
{
    RESOURCEMANAGER* media = Kind(typeName);
    return media ? dynamic_cast<MEDIAINSTANCE*>(media->FindMaster(name)) : nullptr;
}

// The whole file through the program's file loader; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    // The loader treats a missing file as fatal: ask first.
    if (!DataFileExists(path.c_str()))
        return false;
    std::unique_ptr<FILELOADER> loader(RESOURCEPLUGINS.FILELOADER());
    if (!loader || !loader->Open(path.c_str()))
        return false;
    const int size = loader->GetSize();
    if (size > 0) {
        bytes.resize(size_t(size));
        const int got = loader->Read(bytes.data(), size);
        bytes.resize(got > 0 ? size_t(got) : 0);
    }
    loader->Close();
    return true;
}

} // namespace

TEXTUREBASE* TEXTUREMASTER::MakeTexture() { return TEXTUREBASEFACTORY ? TEXTUREBASEFACTORY() : nullptr; }

void TEXTUREMASTER::BuildTexture()
{
    switch (m_type) {
    case TYPE_COLOR: BuildColorTexture(); break;
    case TYPE_DIFFUSE: BuildDiffuseTexture(); break;
    case TYPE_RENDERTOTEXTURE:
    case TYPE_RENDERTOTEXTUREFLASH:
    case TYPE_RENDERTOTEXTUREVIDEO:
    case TYPE_RENDERTOTEXTUREWEBCAM: BuildRenderToTexture(); break;
    case TYPE_ANIMATION: BuildAnimationTexture(); break;
    case TYPE_VOLUME: BuildVolumeTexture(); break;
    default: break; // private targets, empty and code-made textures are built by their owner
    }
    TEXTUREBASE* t = PeekTexture();
    m_mipmaps = t ? t->levels : 1;
}

// A flat colour of the given size, with an optional alpha file laid over it.
bool TEXTUREMASTER::BuildColorTexture()
{
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    const std::string alpha = GetColorAlphaFile().Empty() ? "" : ArtFileName(GetColorAlphaFile().CStr(), false);
    const RGB c = GetColor();
    if (!t || !t->CreateColor(GetColorWidth(), GetColorHeight(), c.r, c.g, c.b, 255, m_mipmaps, GetAllowResize(),
                              GetAllowCompress(), alpha.empty() ? nullptr : alpha.c_str())) {
        ERRORLOG::LogError("%s> creation of blank texture failed", "TEXTUREMASTER::BuildColorTexture");
        return false;
    }
    SetTexture(t.release());
    return true;
}

// An image file from the art folder (localised when the template asks), with an optional separate
// alpha file; resizing and compression as the template allows.
bool TEXTUREMASTER::BuildDiffuseTexture()
{
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    const std::string file = ArtFileName(GetDiffuseFile().CStr(), true);
    const std::string alpha = GetDiffuseAlphaFile().Empty() ? "" : ArtFileName(GetDiffuseAlphaFile().CStr(), true);
    if (!t || !t->Load(file.c_str(), alpha.empty() ? nullptr : alpha.c_str(), m_mipmaps, GetAllowResize(),
                       GetAllowCompress())) {
        ERRORLOG::LogError("%s> Error loading diffuse map: %s", "TEXTUREMASTER::BuildDiffuseTexture", file.c_str());
        return false;
    }
    SetTexture(t.release());
    return true;
}

// A volume from one image holding its slices in a grid of slicesX by slicesY.
bool TEXTUREMASTER::BuildVolumeTexture()
{
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    const std::string file = ArtFileName(GetVolumeFile().CStr(), false);
    if (!t || !t->Load3D(file.c_str(), m_mipmaps, GetAllowCompress(), GetVolumeSlicesX(), GetVolumeSlicesY())) {
        ERRORLOG::LogError("%s> Error loading Volume texture:%s", "TEXTUREMASTER::BuildVolumeTexture", file.c_str());
        return false;
    }
    SetTexture(t.release());
    return true;
}

// A flip book: the control file names the frames, each loaded from the control file's folder.
// Frames that fail are skipped; with none the build fails. The frames replace the old ones under
// the frame lock, and the texture joins the manager's list of animations to step.
bool TEXTUREMASTER::BuildAnimationTexture()
{
    const char* name = GetAnimationFile().CStr();
    if (std::strlen(name) < 4) {
        ERRORLOG::LogError("%s> Texture name to small (%s)", kBuildAnimation, ShortName());
        return false;
    }
    // The control file sits under the art folder.
    const std::string control = ArtFileName(name, false);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(control, bytes)) {
        ERRORLOG::LogError("%s> Could not open control file(%s)", kBuildAnimation, control.c_str());
        return false;
    }
    FLIPBOOKCONTROL book;
    if (!ReadFlipBookControl(bytes.data(), bytes.size(), kBuildAnimation, control.c_str(), book))
        return false;
    std::string folder;
    GetPathFolder(control.c_str(), folder);

    // Each frame path in the packages' backslash form.
    std::vector<std::unique_ptr<TEXTUREBASE>> frames;
    for (const std::string& line : book.frames) {
        char path[512];
        std::snprintf(path, sizeof path, "%s%s", folder.c_str(), line.c_str());
        for (char* p = path; *p; ++p)
            if (*p == '/')
                *p = '\\';
        std::unique_ptr<TEXTUREBASE> frame(MakeTexture());
        if (!frame || !frame->Load(path, nullptr, m_mipmaps, GetAllowResize(), GetAllowCompress())) {
            ERRORLOG::LogError("%s> Error loading texture:%s for: %s", kBuildAnimation, path, ShortName());
            continue;
        }
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) {
        ERRORLOG::LogError("%s> No files where loaded!", kBuildAnimation);
        return false;
    }
    // The new frames go in under the lock; the old ones are kept aside to be freed after.
    std::vector<std::unique_ptr<TEXTUREBASE>> replaced;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_frames.empty())
            ERRORLOG::LogError("%s> mmm, the base array is not null!", kBuildAnimation);
        replaced.swap(m_frames);
        m_frames = std::move(frames);
        m_currentFrame = 0;
        m_clock = 0;
        m_fps = book.fps;
        m_options = book.options;
    }
    // The replaced frames are deleted here, off the lock.
    replaced.clear();
    if (TEXTUREMANAGER* textures = TextureManager())
        textures->AddAnimated(id);
    return true;
}

bool TEXTUREMASTER::BuildRenderToTexture()
{
    if (m_type != TYPE_RENDERTOTEXTURE)
        return BuildMediaTexture();
    const char* targetName = GetRTTMaster().CStr();
    RENDERTOTEXTUREMASTER* target = FindRenderTarget(targetName);
    if (!target) {
        ERRORLOG::LogError("%s> Could not get render to texture template: %s", kBuildRenderToTexture, targetName);
        return false;
    }
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    m_ps3MemLocation = target->GetPS3MemLocation();
    // Sized from the attributes and the screen now, so a reset with a new screen size resizes.
    if (!t || !t->CreateRenderToTexture(target->ComputePixelWidth(), target->ComputePixelHeight(), target->GetType(),
                                        m_mipmaps, target->NoMultisample(), target->ShortName())) {
        ERRORLOG::LogError("%s> Error Creating render to texture: %s", kBuildRenderToTexture, targetName);
        return false;
    }
    target->SetBuilt(id, int32_t(t->width), int32_t(t->height));
    SetTexture(t.release());
    return true;
}

// A media texture is a render target the media player draws into; the player is linked to this
// texture first, and unlinked again if the target cannot be made.
bool TEXTUREMASTER::BuildMediaTexture()
{
    const bool flash = m_type == TYPE_RENDERTOTEXTUREFLASH;
    const char* typeName = flash ? "FLASH" : m_type == TYPE_RENDERTOTEXTUREVIDEO ? "VIDEO" : "WEBCAM";
    const char* what = flash ? "flash" : m_type == TYPE_RENDERTOTEXTUREVIDEO ? "video" : "webcam";
    const char* mediaName = m_source ? m_source->name.CStr() : "";
    MEDIAINSTANCE* media = FindMedia(typeName, mediaName);
    if (!media) {
        ERRORLOG::LogError("%s> Could not find %s master: %s", kBuildRenderToTexture, what, mediaName);
        return false;
    }
    media->SetTargetTexture(this);
    if (flash && !media->HasPlayer())
        media->InitPlayer(true);
    RESOURCEMASTER* master = media->GetMaster();
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    if (!t || !t->CreateRenderToTexture(media->width, media->height, TEXTUREBASE::KIND_LEA8R8G8B8, 1, true,
                                        master ? master->ShortName() : mediaName)) {
        ERRORLOG::LogError("%s> Error Creating render to texture: %s", kBuildRenderToTexture, mediaName);
        // Only the first link goes: a video or webcam keeps its player's link.
        if (flash)
            media->SetTargetTexture(nullptr);
        else
            media->targetTexture = nullptr;
        return false;
    }
    SetTexture(t.release());
    return true;
}

void TEXTUREMASTER::ReleaseFlashTarget()
{
    RESOURCEMANAGER* targets = Kind("RENDERTOTEXTURE");
    MEDIAINSTANCE* flash = targets ? FindMedia("FLASH", GetFlashMaster().CStr()) : nullptr;
    if (!flash)
        return;
    if (auto* target = dynamic_cast<RENDERTOTEXTUREMASTER*>(targets->FindMaster(GetFlashMaster().CStr())))
        target->Release();
    flash->ReleasePlayer();
    flash->SetTargetTexture(nullptr);
}

// Never resized: the code chose the size.
bool TEXTUREMASTER::BuildCodeCreatedTexture(IMAGELOADER* image)
{
    SetCodeKind(TYPE_CODECREATED);
    m_flags &= ~FLAG_ALLOWRESIZE;
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    if (!t || !t->LoadFromImage(image, m_mipmaps, false)) {
        ERRORLOG::LogError("%s> Error loading code created texture:%s", "TEXTUREMASTER::BuildCodeCreatedTexture",
                           ShortName());
        SetTexture(nullptr);
        return false;
    }
    SetTexture(t.release());
    return true;
}

bool TEXTUREMASTER::BuildEmptyTexture(int32_t width, int32_t height, uint32_t format)
{
    SetCodeKind(TYPE_EMPTY);
    m_flags &= ~FLAG_ALLOWRESIZE;
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    if (!t || !t->CreateEmpty(width, height, format, 1, 0)) {
        ERRORLOG::LogError("%s> creation of blank texture failed", "TEXTUREMASTER::BuildEmptyTexture");
        SetTexture(nullptr);
        return false;
    }
    SetTexture(t.release());
    return true;
}

bool TEXTUREMASTER::BuildRenderToTexturePrivate(int32_t width, int32_t height)
{
    SetCodeKind(TYPE_RENDERTOTEXTUREPRIVATE);
    std::unique_ptr<TEXTUREBASE> t(MakeTexture());
    if (!t || !t->CreateRenderToTexture(width, height, TEXTUREBASE::KIND_COLOR, m_mipmaps, true, ShortName())) {
        ERRORLOG::LogError("%s> Error Creating private render to texture", "TEXTUREMASTER::BuildRenderToTexturePrivate");
        SetTexture(nullptr);
        return false;
    }
    SetTexture(t.release());
    return true;
}

// Drawing into a texture that is bound for reading is undefined, so it is unbound from every stage
// first.
bool TEXTUREMASTER::StartRenderToTexture(int32_t surface)
{
    TEXTUREBASE* t = PeekTexture();
    if (!t) {
        ERRORLOG::LogError("%s> NULL texture base", "TEXTUREMASTER::StartRenderToTexture");
        return false;
    }
    UnbindFromStages(t);
    return t->StartRenderToTexture(surface);
}

// Ends drawing into the texture.
bool TEXTUREMASTER::EndRenderToTexture()
{
    TEXTUREBASE* t = PeekTexture();
    return t && t->EndRenderToTexture();
}

bool TEXTUREMASTER::StartRenderToCubeTexture(int32_t face)
{
    TEXTUREBASE* t = PeekTexture();
    if (!t)
        return false;
    UnbindFromStages(t);
    return t->StartRenderToCubeTexture(face);
}

// Ends drawing into the face.
bool TEXTUREMASTER::EndRenderToCubeTexture()
{
    TEXTUREBASE* t = PeekTexture();
    return t && t->EndRenderToCubeTexture();
}

} // namespace vossik

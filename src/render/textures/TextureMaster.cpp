// Texture templates: attributes, use counting, release and the flip-book step. The builds of
// each kind are in TextureMasterBuild.cpp.
#include "render/textures/TextureMaster.h"

#include "Resources/files/FileSystem.h"
#include "core/base/ErrorLog.h"
#include "render/textures/TextureManager.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace vossik {

// SetTextureType prints kTypeNames[type], so the rows must stay in the order of the TYPE_ values;
// the extra row after them is an empty string.
const char TEXTUREMASTER::kTypeNames[TYPE_COUNT + 1][kEnumNameField] = {
    "Color", "Diffuse", "RenderToTexture", "RenderToTexturePrivate", "RenderToTextureFlash", "RenderToTextureVideo",
    "Empty", "CodeCreated", "Animation", "Volume", "None", "RenderToTextureWebcam", ""};
const char TEXTUREMASTER::kAddressNames[5][kEnumNameField] = {"Wrap", "Mirror", "Clamp", "Border", ""};
const char TEXTUREMASTER::kMemLocationNames[3][kEnumNameField] = {"Local", "Main", ""};

// Each row goes through the ordinary setter, so writing an attribute of a texture in use can
// rebuild it. TextureType has to be set before the rows below it: those setters drop values meant
// for another kind, and a change of kind discards the source record.
ATTINFO TEXTUREMASTER::s_attributes[] = {
    VSK_ATT(TEXTUREMASTER, "Mipmaps", ATT_INT, GetMipmaps, SetMipmaps),
    VSK_ATT(TEXTUREMASTER, "AllowResize", ATT_BOOL, GetAllowResize, SetAllowResize),
    VSK_ATT(TEXTUREMASTER, "AllowCompress", ATT_BOOL, GetAllowCompress, SetAllowCompress),
    VSK_ATT(TEXTUREMASTER, "UVAddressX", ATT_ENUM, GetUVAddressX, SetUVAddressX, 1, kAddressNames[0]),
    VSK_ATT(TEXTUREMASTER, "UVAddressY", ATT_ENUM, GetUVAddressY, SetUVAddressY, 1, kAddressNames[0]),
    VSK_ATT(TEXTUREMASTER, "TplName", ATT_STRING, GetTplName, SetTplName),
    VSK_ATT(TEXTUREMASTER, "TplIndex", ATT_INT, GetTplIndex, SetTplIndex),
    VSK_ATT(TEXTUREMASTER, "PS3MemLocation", ATT_ENUM, GetPS3MemLocation, SetPS3MemLocation, 1, kMemLocationNames[0]),
    VSK_ATT(TEXTUREMASTER, "Localized", ATT_BOOL, GetLocalized, SetLocalized),
    VSK_ATT(TEXTUREMASTER, "TextureType", ATT_ENUM, GetTextureType, SetTextureType, 1, kTypeNames[0]),
    VSK_ATT(TEXTUREMASTER, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(TEXTUREMASTER, "ColorAlphaFile", ATT_STRING, GetColorAlphaFile, SetColorAlphaFile),
    VSK_ATT(TEXTUREMASTER, "ColorWidth", ATT_INT, GetColorWidth, SetColorWidth),
    VSK_ATT(TEXTUREMASTER, "ColorHeight", ATT_INT, GetColorHeight, SetColorHeight),
    VSK_ATT(TEXTUREMASTER, "DiffuseFile", ATT_STRING, GetDiffuseFile, SetDiffuseFile),
    VSK_ATT(TEXTUREMASTER, "DiffuseAlphaFile", ATT_STRING, GetDiffuseAlphaFile, SetDiffuseAlphaFile),
    VSK_ATT(TEXTUREMASTER, "VolumeFile", ATT_STRING, GetVolumeFile, SetVolumeFile),
    VSK_ATT(TEXTUREMASTER, "VolumeSlicesX", ATT_INT, GetVolumeSlicesX, SetVolumeSlicesX),
    VSK_ATT(TEXTUREMASTER, "VolumeSlicesY", ATT_INT, GetVolumeSlicesY, SetVolumeSlicesY),
    VSK_ATT(TEXTUREMASTER, "AnimationFile", ATT_STRING, GetAnimationFile, SetAnimationFile),
    VSK_ATT(TEXTUREMASTER, "RTTMaster", ATT_STRING, GetRTTMaster, SetRTTMaster),
    VSK_ATT(TEXTUREMASTER, "FlashMaster", ATT_STRING, GetFlashMaster, SetFlashMaster),
    VSK_ATT(TEXTUREMASTER, "VideoMaster", ATT_STRING, GetVideoMaster, SetVideoMaster),
    VSK_ATT(TEXTUREMASTER, "WebcamMaster", ATT_STRING, GetWebcamMaster, SetWebcamMaster),
    ATTINFO{},
};

// The attribute table is bound at static initialisation, before any script runs.
void TEXTUREMASTER::BindScriptTables() { runner::TEXTUREMASTER.attributes = s_attributes; }

namespace {

// The comma expression runs the binding and yields true; the variable exists only so that the call
// happens during static initialisation.
const bool g_textureTablesBound = (TEXTUREMASTER::BindScriptTables(), true);
// The text getters return references, so their "nothing here" answer must be an object that
// outlives the call.
const LITESTRING g_noText;

// Render targets and code-made textures are built on first use on the calling thread; file
// textures load on a worker.
// Kinds whose first use builds at once on the calling thread.
bool BuildsAtOnce(int32_t type)
{
    // Relies on the order of the TYPE_ values: the range covers RenderToTexture to CodeCreated,
    // while RenderToTextureWebcam sits after None and needs its own test.
    return (type >= TEXTUREMASTER::TYPE_RENDERTOTEXTURE && type <= TEXTUREMASTER::TYPE_CODECREATED) ||
           type == TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM;
}

// Kinds that live in device memory and die with the device.
bool IsRenderTargetKind(int32_t type)
{
    // Stops at the video kind, so Empty and CodeCreated, which BuildsAtOnce accepts, are left
    // alone on device loss.
    return (type >= TEXTUREMASTER::TYPE_RENDERTOTEXTURE && type <= TEXTUREMASTER::TYPE_RENDERTOTEXTUREVIDEO) ||
           type == TEXTUREMASTER::TYPE_RENDERTOTEXTUREWEBCAM;
}

// Kinds that keep a record of where their texels come from (file, colour, target name).
bool HasSourceRecord(int32_t type)
{
    // Kinds refused here have a null m_source after SetTextureType. A kind whose setters or
    // getters read the record must not be added to this list.
    return type != TEXTUREMASTER::TYPE_RENDERTOTEXTUREPRIVATE && type != TEXTUREMASTER::TYPE_EMPTY &&
           type != TEXTUREMASTER::TYPE_CODECREATED && type != TEXTUREMASTER::TYPE_NONE;
}

} // namespace

TEXTUREMASTER::TEXTUREMASTER(const char* shortName, RESOURCEMANAGER* manager_) : RESOURCEMASTER(shortName, manager_) {}

// The texture itself is deleted here; the caller must not hold it past the template.
TEXTUREMASTER::~TEXTUREMASTER()
{
    // Needs the manager alive, because releasing the frames takes this id off its flip-book list.
    ReleaseTexture();
    m_source.reset();
}

// Null when there is no manager or it is of another class, so callers test the result.
TEXTUREMANAGER* TEXTUREMASTER::TextureManager() const { return dynamic_cast<TEXTUREMANAGER*>(manager); }

// ---- attributes ----

void TEXTUREMASTER::SetMipmaps(int32_t levels)
{
    // The pattern of most setters: stop a pending load before changing what it reads, store the
    // value, then rebuild. The result can be ignored here because RebuildTexture also completes a
    // stopped load; on an unused template it does nothing and the value waits for the first
    // AddRef.
    StopLoadForChange();
    m_mipmaps = levels;
    RebuildTexture();
}

void TEXTUREMASTER::SetAllowResize(bool on)
{
    StopLoadForChange();
    m_flags = on ? (m_flags | FLAG_ALLOWRESIZE) : (m_flags & ~FLAG_ALLOWRESIZE);
    RebuildTexture();
}

void TEXTUREMASTER::SetAllowCompress(bool on)
{
    StopLoadForChange();
    m_flags = on ? (m_flags | FLAG_ALLOWCOMPRESS) : (m_flags & ~FLAG_ALLOWCOMPRESS);
    RebuildTexture();
}

void TEXTUREMASTER::SetLocalized(bool on)
{
    // Unlike the setters above, this does not rebuild a texture that is already built; only a load
    // it interrupted is redone. The flag is read by ArtFileName at the next build.
    const bool stopped = StopLoadForChange();
    m_flags = on ? (m_flags | FLAG_LOCALIZED) : (m_flags & ~FLAG_LOCALIZED);
    FinishStoppedLoad(stopped);
}

void TEXTUREMASTER::SetTextureType(int32_t type)
{
    // A refused kind does not leave the old one in place: asking for TYPE_EMPTY on a diffuse
    // texture logs "Empty" and turns it into None, without its source record.
    if (type == TYPE_RENDERTOTEXTUREPRIVATE || type == TYPE_EMPTY || type == TYPE_CODECREATED) {
        ERRORLOG::LogError("A texture of type %s can only be created from code", kTypeNames[type]);
        type = TYPE_NONE;
    }
    // Values outside the table, such as -1 or TYPE_COUNT, become None without a message.
    if (type < 0 || type >= TYPE_COUNT)
        type = TYPE_NONE;
    // Returning before the load is stopped keeps both a pending load and the source record when
    // the kind is set again to the same value.
    if (type == m_type)
        return;
    const bool stopped = StopLoadForChange();
    m_type = type;
    // A new kind starts a fresh source record; settings of the old kind are lost.
    m_source.reset(HasSourceRecord(type) ? new TEXTURESOURCE() : nullptr);
    // Only an interrupted load is redone here. A texture already built stays until the next
    // rebuild, normally the one made when the new kind's source name is set.
    FinishStoppedLoad(stopped);
}

void TEXTUREMASTER::SetColor(RGB color)
{
    StopLoadForChange();
    // Colour settings are kept only on colour textures; on any other kind they are ignored.
    if (IsOfKind(TYPE_COLOR)) {
        m_source->color = color;
        // Each colour setter rebuilds by itself: changing colour, alpha file, width and height on
        // a texture in use builds four times, while setting them before the first AddRef builds
        // once.
        RebuildTexture();
    }
}

// The alpha image of a colour texture.
void TEXTUREMASTER::SetColorAlphaFile(const LITESTRING& name)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_COLOR)) {
        m_source->alphaFile = name;
        RebuildTexture();
    }
}

// The size of a colour texture.
void TEXTUREMASTER::SetColorWidth(int32_t width)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_COLOR)) {
        m_source->width = width;
        RebuildTexture();
    }
}

void TEXTUREMASTER::SetColorHeight(int32_t height)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_COLOR)) {
        m_source->height = height;
        RebuildTexture();
    }
}

// The alpha image of a diffuse texture.
void TEXTUREMASTER::SetDiffuseAlphaFile(const LITESTRING& name)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_DIFFUSE)) {
        m_source->alphaFile = name;
        RebuildTexture();
    }
}

// The tile counts of a volume texture's sheet.
void TEXTUREMASTER::SetVolumeSlicesX(int32_t slices)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_VOLUME)) {
        m_source->slicesX = slices;
        RebuildTexture();
    }
}

void TEXTUREMASTER::SetVolumeSlicesY(int32_t slices)
{
    StopLoadForChange();
    if (IsOfKind(TYPE_VOLUME)) {
        m_source->slicesY = slices;
        RebuildTexture();
    }
}

// The source name of a texture of the given kind; ignored for other kinds.
void TEXTUREMASTER::StoreSourceName(int32_t type, const LITESTRING& name)
{
    StopLoadForChange();
    // One name field serves every kind that has a record, so without this test SetDiffuseFile on a
    // volume texture would overwrite its volume file.
    if (IsOfKind(type)) {
        m_source->name = name;
        RebuildTexture();
    }
}

// Each kind's source name goes through the same setter.
void TEXTUREMASTER::SetDiffuseFile(const LITESTRING& name) { StoreSourceName(TYPE_DIFFUSE, name); }
void TEXTUREMASTER::SetVolumeFile(const LITESTRING& name) { StoreSourceName(TYPE_VOLUME, name); }
void TEXTUREMASTER::SetAnimationFile(const LITESTRING& name) { StoreSourceName(TYPE_ANIMATION, name); }
void TEXTUREMASTER::SetRTTMaster(const LITESTRING& name) { StoreSourceName(TYPE_RENDERTOTEXTURE, name); }
void TEXTUREMASTER::SetFlashMaster(const LITESTRING& name) { StoreSourceName(TYPE_RENDERTOTEXTUREFLASH, name); }
void TEXTUREMASTER::SetVideoMaster(const LITESTRING& name) { StoreSourceName(TYPE_RENDERTOTEXTUREVIDEO, name); }
void TEXTUREMASTER::SetWebcamMaster(const LITESTRING& name) { StoreSourceName(TYPE_RENDERTOTEXTUREWEBCAM, name); }

void TEXTUREMASTER::SetSourceName(const char* name)
{
    // Writes the name without checking the kind, stopping a load or rebuilding; the caller has to
    // see to the build. Kinds without a record ignore it.
    if (m_source)
        m_source->name.Assign(name);
}

// The source name when the texture is of that kind, else empty.
const LITESTRING& TEXTUREMASTER::SourceName(int32_t type) const { return IsOfKind(type) ? m_source->name : g_noText; }

RGB TEXTUREMASTER::GetColor() const { return IsOfKind(TYPE_COLOR) ? m_source->color : RGB(); }
const LITESTRING& TEXTUREMASTER::GetColorAlphaFile() const
{
    return IsOfKind(TYPE_COLOR) ? m_source->alphaFile : g_noText;
}
int32_t TEXTUREMASTER::GetColorWidth() const { return IsOfKind(TYPE_COLOR) ? m_source->width : 0; }
int32_t TEXTUREMASTER::GetColorHeight() const { return IsOfKind(TYPE_COLOR) ? m_source->height : 0; }
const LITESTRING& TEXTUREMASTER::GetDiffuseFile() const { return SourceName(TYPE_DIFFUSE); }
const LITESTRING& TEXTUREMASTER::GetDiffuseAlphaFile() const
{
    return IsOfKind(TYPE_DIFFUSE) ? m_source->alphaFile : g_noText;
}
const LITESTRING& TEXTUREMASTER::GetVolumeFile() const { return SourceName(TYPE_VOLUME); }
// Other kinds report a sheet of one tile, so the neutral count is 1 and not 0.
int32_t TEXTUREMASTER::GetVolumeSlicesX() const { return IsOfKind(TYPE_VOLUME) ? m_source->slicesX : 1; }
int32_t TEXTUREMASTER::GetVolumeSlicesY() const { return IsOfKind(TYPE_VOLUME) ? m_source->slicesY : 1; }
const LITESTRING& TEXTUREMASTER::GetAnimationFile() const { return SourceName(TYPE_ANIMATION); }
const LITESTRING& TEXTUREMASTER::GetRTTMaster() const { return SourceName(TYPE_RENDERTOTEXTURE); }
const LITESTRING& TEXTUREMASTER::GetFlashMaster() const { return SourceName(TYPE_RENDERTOTEXTUREFLASH); }
const LITESTRING& TEXTUREMASTER::GetVideoMaster() const { return SourceName(TYPE_RENDERTOTEXTUREVIDEO); }
const LITESTRING& TEXTUREMASTER::GetWebcamMaster() const { return SourceName(TYPE_RENDERTOTEXTUREWEBCAM); }

bool TEXTUREMASTER::CopyFrom(CMDBASE* source)
{
    // A null source or one of another class gives null here, and the copy fails before anything is
    // changed.
    auto* other = dynamic_cast<TEXTUREMASTER*>(source);
    if (!other)
        return false;
    SetMipmaps(other->GetMipmaps());
    SetAllowResize(other->GetAllowResize());
    SetAllowCompress(other->GetAllowCompress());
    SetUVAddressX(other->GetUVAddressX());
    SetUVAddressY(other->GetUVAddressY());
    SetTplName(other->GetTplName());
    SetTplIndex(other->GetTplIndex());
    SetPS3MemLocation(other->GetPS3MemLocation());
    SetLocalized(other->GetLocalized());
    // Must come before the switch, since the setters there ignore values for a kind this texture
    // does not have yet. Kinds that only code can create are refused, so copying one of them
    // leaves None.
    SetTextureType(other->GetTextureType());
    switch (other->GetTextureType()) {
    case TYPE_COLOR:
        SetColor(other->GetColor());
        SetColorAlphaFile(other->GetColorAlphaFile());
        SetColorWidth(other->GetColorWidth());
        SetColorHeight(other->GetColorHeight());
        break;
    case TYPE_DIFFUSE:
        SetDiffuseFile(other->GetDiffuseFile());
        SetDiffuseAlphaFile(other->GetDiffuseAlphaFile());
        break;
    case TYPE_VOLUME:
        SetVolumeFile(other->GetVolumeFile());
        SetVolumeSlicesX(other->GetVolumeSlicesX());
        SetVolumeSlicesY(other->GetVolumeSlicesY());
        break;
    default:
        // Animation and the render-target kinds that have a record need only their name copied;
        // kinds without a record have nothing more to copy.
        if (other->m_source)
            StoreSourceName(other->GetTextureType(), other->m_source->name);
        break;
    }
    return true;
}

// ---- uses ----

void TEXTUREMASTER::AddRef()
{
    // Only the step from 0 to 1 starts a build; later users share the texture or the load already
    // under way.
    if (m_useCount++ != 0)
        return;
    if (BuildsAtOnce(m_type)) {
        // Called directly, so despite its name it builds on this thread and the texture is ready
        // when AddRef returns.
        LoadInBackground();
        return;
    }
    // Marked before queueing: a worker could otherwise finish first, and the late mark would hide
    // its loaded state.
    MarkLoading();
    QueueBgLoading();
}

void TEXTUREMASTER::ReleaseRef()
{
    // A surplus release is ignored, so the count cannot go negative and make a later AddRef miss
    // the step from 0.
    if (m_useCount <= 0)
        return;
    if (--m_useCount == 0) {
        // The last user frees the texture, but settings and source record stay, so the next AddRef
        // builds it again from them.
        ReleaseTexture();
        loadState = 0;
    }
}

void TEXTUREMASTER::LoadInBackground()
{
    BuildTexture();
    // Set once the build has run, whatever it produced: a loaded template can still return null
    // from GetCurrentTexture.
    loadState = kMasterLoaded;
}

void TEXTUREMASTER::RebuildTexture()
{
    if (m_useCount <= 0)
        return;
    // Frees the old texture before making the new one, so in between there is none to draw.
    // SetTexture asserts the main thread when it replaces a texture, which makes this a
    // main-thread call for built ones.
    ReleaseTexture();
    BuildTexture();
    loadState = kMasterLoaded; // a load stopped by the release is done here
}

bool TEXTUREMASTER::StopLoadForChange()
{
    // Returns true only if a load was really stopped; FinishStoppedLoad needs that answer to know
    // whether it owes a build.
    if (!LoadingItem())
        return false;
    StopBgLoading();
    return true;
}

void TEXTUREMASTER::FinishStoppedLoad(bool stopped)
{
    // Does nothing if no load was stopped, the last user has gone, or the state is no longer
    // loading.
    if (stopped && m_useCount > 0 && loadState == kMasterLoading)
        RebuildTexture();
}

void TEXTUREMASTER::OnDeviceLost()
{
    // The use count and settings are kept, so OnDeviceReset, which makes the same test, can build
    // the target again.
    if (m_useCount > 0 && IsRenderTargetKind(m_type))
        ReleaseTexture();
}

void TEXTUREMASTER::OnDeviceReset()
{
    if (m_useCount > 0 && IsRenderTargetKind(m_type))
        BuildTexture();
}

// ---- the texture ----

// Swapped atomically, so a draw on another thread never sees a half-set pointer; the old one
// is unbound from every stage before it is deleted.
void TEXTUREMASTER::SetTexture(TEXTUREBASE* texture)
{
    TEXTUREBASE* old = m_texture.exchange(texture, std::memory_order_acq_rel);
    // The first texture may be installed from a loader thread, as there is no old one to free;
    // only a replacement must happen on the main thread.
    VSK_ASSERT(!old || OnMainThread(), "a texture replaced off the main thread");
    if (old)
        UnbindFromStages(old);
    delete old;
}

// Frames are read under m_frameLock.
TEXTUREBASE* TEXTUREMASTER::GetCurrentTexture()
{
    // A single texture takes precedence over frames. The caller gets a pointer it does not own,
    // valid only until the next release or rebuild.
    if (TEXTUREBASE* t = PeekTexture())
        return t;
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (m_currentFrame >= 0 && size_t(m_currentFrame) < m_frames.size())
        return m_frames[size_t(m_currentFrame)].get();
    return nullptr;
}

uint32_t TEXTUREMASTER::GetWidth()
{
    if (TEXTUREBASE* t = PeekTexture())
        return t->width;
    std::lock_guard<std::mutex> lock(m_frameLock);
    // Flip books report the size of their first frame, whichever frame is showing.
    return m_frames.empty() ? 0 : m_frames[0]->width;
}

uint32_t TEXTUREMASTER::GetHeight()
{
    if (TEXTUREBASE* t = PeekTexture())
        return t->height;
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_frames.empty() ? 0 : m_frames[0]->height;
}

bool TEXTUREMASTER::HasAlpha()
{
    if (TEXTUREBASE* t = PeekTexture())
        return t->HasAlpha();
    std::lock_guard<std::mutex> lock(m_frameLock);
    return !m_frames.empty() && m_frames[0]->HasAlpha();
}

int32_t TEXTUREMASTER::GetCurrentFrame()
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_currentFrame;
}

int32_t TEXTUREMASTER::GetFrameCount()
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    return int32_t(m_frames.size());
}

// Frames are taken out under the lock and freed outside it; the animation leaves the manager's
// list of textures to step.
void TEXTUREMASTER::ReleaseFrames()
{
    std::vector<std::unique_ptr<TEXTUREBASE>> frames;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        frames.swap(m_frames);
        m_currentFrame = 0;
    }
    if (frames.empty())
        return;
    // Called after m_frameLock is released: TEXTUREMANAGER::Update holds the list's lock while
    // StepAnimation takes m_frameLock, so taking them here in the opposite order could deadlock.
    if (TEXTUREMANAGER* textures = TextureManager())
        textures->RemoveAnimated(id);
    for (auto& frame : frames)
        UnbindFromStages(frame.get());
}

void TEXTUREMASTER::ReleaseTexture()
{
    // The load comes to a stop before anything is freed, because it builds into the same texture
    // and frames.
    StopBgLoading();
    if (TEXTUREBASE* t = PeekTexture())
        UnbindFromStages(t);
    ReleaseFrames();
    if (m_type == TYPE_RENDERTOTEXTUREFLASH)
        ReleaseFlashTarget();
    SetTexture(nullptr);
}

void TEXTUREMASTER::StepAnimation(float frameTime)
{
    std::lock_guard<std::mutex> lock(m_frameLock);
    m_clock += frameTime;
    const int32_t n = int32_t(m_frames.size());
    // One frame played back and forth would give a cycle of 2 * 1 - 2 = 0, and the fmod below
    // would have a zero divisor.
    if (n <= 1) {
        m_currentFrame = 0;
        return;
    }
    // Back and forth, the end frames show once per cycle: 4 frames give 6 steps, 0 1 2 3 2 1. A
    // loop of 4 has 4 steps.
    const int32_t cycle = m_options == 1 ? 2 * n - 2 : n;
    float position = m_clock * m_fps;
    // Wraps the clock itself so it stays small. Looping 4 frames at 10 a second, a clock of 0.45
    // gives position 4.5, wraps to 0.05 and shows frame 0. A rate of 0 keeps the position at 0, so
    // the division by m_fps is not reached.
    if (position > float(cycle)) {
        m_clock = std::fmod(m_clock, float(cycle) / m_fps);
        position = m_clock * m_fps;
    }
    int32_t frame = int32_t(position);
    // On the way back, with 4 frames and a cycle of 6, step 4 shows frame 2 and step 5 frame 1. A
    // position exactly at the cycle's end passes the test above: it gives frame 0 here, or the
    // last frame when looping.
    if (frame >= n)
        frame = m_options == 1 ? cycle - frame : n - 1;
    // A negative frame time can take the clock below zero; the first frame is shown then.
    m_currentFrame = frame < 0 ? 0 : frame;
}

// ---- file names ----

std::string TEXTUREMASTER::ArtFileName(const char* name, bool localize) const
{
    char path[512];
    // Cuts the path to 511 characters; a null name gives just the folder.
    std::snprintf(path, sizeof path, "%s%s", "data/art/", name ? name : "");
    for (char* p = path; *p; ++p)
        if (*p == '/')
            *p = '\\';
    std::string out = path;
    const char* language = TEXTUREMANAGER::CurrentLanguage();
    if (!localize || !GetLocalized() || !language || !*language)
        return out;
    // The language goes before the first dot: with "French", "logo.tga" becomes "logo_French.tga",
    // and a name without a dot gets it at the end.
    const size_t dot = out.find('.');
    std::string localized = dot == std::string::npos ? out + "_" + language
                                                     : out.substr(0, dot) + "_" + language + out.substr(dot);
    if (localized.size() > 511)
        localized.resize(511);
    // Without a file for this language the plain name is used, so not every texture needs a
    // localized copy.
    return DataFileExists(localized.c_str()) ? localized : out;
}

} // namespace vossik

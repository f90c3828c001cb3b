#pragma once
#include "Resources/system/BgLoaderMaster.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "core/base/Rgb.h"
#include "render/textures/TextureBase.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vossik {

class IMAGELOADER;
class TEXTUREMANAGER;

// Source data of one texture kind. Only the fields of the template's current kind are read or
// written; the record is replaced (with defaults) when the kind changes.
struct TEXTURESOURCE {
    LITESTRING name;      // DiffuseFile, AnimationFile, VolumeFile, RTTMaster, Flash/Video/WebcamMaster
    LITESTRING alphaFile; // ColorAlphaFile or DiffuseAlphaFile
    int32_t width = 0;    // ColorWidth
    int32_t height = 0;   // ColorHeight
    RGB color;            // Color
    int32_t slicesX = 1;  // VolumeSlicesX
    int32_t slicesY = 1;  // VolumeSlicesY
};

// A named texture template: a kind and its source data. It owns the device texture built from
// them (or, for a flip book, one per frame). Holders count their uses: the first builds (file
// kinds on the loader threads, the others at once), the last releases, and a changed parameter
// rebuilds while in use.
//
// Threads: everything on the main thread except LoadInBackground of the file kinds. A loader
// thread builds into a texture of its own and publishes it whole, so the renderer binds nothing
// until the texture is ready; the frames of a flip book are guarded by a lock.
class TEXTUREMASTER : public RESOURCEMASTER, public BGLOADERMASTER {
public:
    enum TEXTURETYPE : int32_t {
        TYPE_COLOR = 0,
        TYPE_DIFFUSE = 1,
        TYPE_RENDERTOTEXTURE = 2,
        TYPE_RENDERTOTEXTUREPRIVATE = 3, // code only
        TYPE_RENDERTOTEXTUREFLASH = 4,
        TYPE_RENDERTOTEXTUREVIDEO = 5,
        TYPE_EMPTY = 6,                  // code only
        TYPE_CODECREATED = 7,            // code only
        TYPE_ANIMATION = 8,              // a flip book
        TYPE_VOLUME = 9,
        TYPE_NONE = 10,
        TYPE_RENDERTOTEXTUREWEBCAM = 11,
        TYPE_COUNT = 12,
    };
    // flags bits.
    static constexpr uint32_t FLAG_ALLOWRESIZE = 0x1;
    static constexpr uint32_t FLAG_ALLOWCOMPRESS = 0x2;
    static constexpr uint32_t FLAG_LOCALIZED = 0x4;
    // Address modes (UVAddressX, UVAddressY).
    enum ADDRESS : int32_t { ADDRESS_WRAP = 0, ADDRESS_MIRROR = 1, ADDRESS_CLAMP = 2, ADDRESS_BORDER = 3 };

    static const char kTypeNames[TYPE_COUNT + 1][kEnumNameField];
    static const char kAddressNames[5][kEnumNameField];
    static const char kMemLocationNames[3][kEnumNameField];
    static ATTINFO s_attributes[];
    static void BindScriptTables();

    TEXTUREMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~TEXTUREMASTER() override;
    VSK_RUNNER_TYPE(runner::TEXTUREMASTER)

    // The common settings, the kind, then the source fields of the other's kind.
    bool CopyFrom(CMDBASE* other) override;

    // Setters of the attributes, in table order. Source setters store only into a record of
    // their own kind (another kind has no storage for them). A setter that changes the texels stops
    // a load in flight and, when the texture is in use, builds it again.
    virtual void SetMipmaps(int32_t levels);
    virtual void SetAllowResize(bool on);
    virtual void SetAllowCompress(bool on);
    virtual void SetUVAddressX(int32_t mode) { m_uvAddressX = mode; }
    virtual void SetUVAddressY(int32_t mode) { m_uvAddressY = mode; }
    virtual void SetTplName(const LITESTRING& name) { m_tplName = name; }
    virtual void SetTplIndex(int32_t index) { m_tplIndex = index; }
    virtual void SetPS3MemLocation(int32_t location) { m_ps3MemLocation = location; }
    virtual void SetLocalized(bool on);
    // The code-only kinds are refused from here (reported) and become None.
    virtual void SetTextureType(int32_t type);
    virtual void SetColor(RGB color);
    virtual void SetColorAlphaFile(const LITESTRING& name);
    virtual void SetColorWidth(int32_t width);
    virtual void SetColorHeight(int32_t height);
    virtual void SetDiffuseFile(const LITESTRING& name);
    virtual void SetDiffuseAlphaFile(const LITESTRING& name);
    virtual void SetVolumeFile(const LITESTRING& name);
    virtual void SetVolumeSlicesX(int32_t slices);
    virtual void SetVolumeSlicesY(int32_t slices);
    virtual void SetAnimationFile(const LITESTRING& name);
    virtual void SetRTTMaster(const LITESTRING& name);
    virtual void SetFlashMaster(const LITESTRING& name);
    virtual void SetVideoMaster(const LITESTRING& name);
    virtual void SetWebcamMaster(const LITESTRING& name);

    // The kind's build on the calling thread, then Mipmaps from the texture (1 without one). A
    // failed build is logged by it and publishes nothing. The code-made kinds (private target,
    // empty, code-created) are built by their owner, not here.
    virtual void BuildTexture();
    // Stops a pending load, unbinds and deletes the texture and the frames.
    virtual void ReleaseTexture();
    virtual bool BuildColorTexture();
    virtual bool BuildDiffuseTexture();
    // RenderToTexture (sized from the target template's attributes and the screen), and the media
    // kinds Flash, Video and Webcam.
    virtual bool BuildRenderToTexture();
    virtual bool BuildAnimationTexture();
    virtual bool BuildVolumeTexture();
    // Kind CodeCreated, AllowResize cleared; Mipmaps levels, no compression. The image is the caller's.
    virtual bool BuildCodeCreatedTexture(IMAGELOADER* image);
    // Kind Empty, AllowResize cleared, one level of that device format; its maker fills the texels.
    virtual bool BuildEmptyTexture(int32_t width, int32_t height, uint32_t format);
    // Kind RenderToTexturePrivate: a colour target without multisampling, owned by code (no template
    // names it).
    virtual bool BuildRenderToTexturePrivate(int32_t width, int32_t height);
    // surface: the index the texture is asked with (a restart 1, a continued target 0). False
    // (reported) while no texture is built.
    virtual bool StartRenderToTexture(int32_t surface = 1);
    virtual bool EndRenderToTexture();
    // face 0 to 5.
    virtual bool StartRenderToCubeTexture(int32_t face);
    virtual bool EndRenderToCubeTexture();
    // Render-target kinds in use only: their device memory dies with the device.
    virtual void OnDeviceLost();
    virtual void OnDeviceReset();

    // Background loading.
    void LoadInBackground() override;
    const char* GetLoadName() override { return FullName(); }
    BGLOADINGITEM* GetLoadingItem() override { return LoadingItem(); }

    // The first use builds (file kinds queued: load state 1, then 2); the last releases (state 0).
    // Main thread, or a loader thread preparing a material under SHADERMANAGER::LookupLock.
    void AddRef();
    void ReleaseRef();
    // ReleaseTexture and BuildTexture at once, when in use.
    void RebuildTexture();
    // One flip-book step of frameTime seconds: option 1 plays forward and back (2n - 2 frames a
    // cycle), any other value loops.
    void StepAnimation(float frameTime);
    // The name field of the current kind's record, without a rebuild (media code).
    void SetSourceName(const char* name);

    // The texture, else the current frame, else null.
    TEXTUREBASE* GetCurrentTexture();
    // The size and alpha of the texture, or of the first frame of an animation.
    uint32_t GetWidth();
    uint32_t GetHeight();
    bool HasAlpha();
    // The animation frame shown now, and the number of frames.
    int32_t GetCurrentFrame();
    int32_t GetFrameCount();
    int32_t GetUseCount() const { return m_useCount; }
    int32_t GetLoadState() const { return loadState; }

    int32_t GetMipmaps() const { return m_mipmaps; }
    bool GetAllowResize() const { return m_flags & FLAG_ALLOWRESIZE; }
    bool GetAllowCompress() const { return m_flags & FLAG_ALLOWCOMPRESS; }
    bool GetLocalized() const { return m_flags & FLAG_LOCALIZED; }
    int32_t GetUVAddressX() const { return m_uvAddressX; }
    int32_t GetUVAddressY() const { return m_uvAddressY; }
    const LITESTRING& GetTplName() const { return m_tplName; }
    int32_t GetTplIndex() const { return m_tplIndex; }
    int32_t GetPS3MemLocation() const { return m_ps3MemLocation; }
    int32_t GetTextureType() const { return m_type; }
    // Source fields: empty, 0 or defaults when the current kind holds none.
    RGB GetColor() const;
    const LITESTRING& GetColorAlphaFile() const;
    int32_t GetColorWidth() const;
    int32_t GetColorHeight() const;
    const LITESTRING& GetDiffuseFile() const;
    const LITESTRING& GetDiffuseAlphaFile() const;
    const LITESTRING& GetVolumeFile() const;
    int32_t GetVolumeSlicesX() const;
    int32_t GetVolumeSlicesY() const;
    const LITESTRING& GetAnimationFile() const;
    const LITESTRING& GetRTTMaster() const;
    const LITESTRING& GetFlashMaster() const;
    const LITESTRING& GetVideoMaster() const;
    const LITESTRING& GetWebcamMaster() const;
    float GetFPS() const { return m_fps; }
    int32_t GetOptions() const { return m_options; }

    // No mip levels, resizing and compression allowed: stored only, the texture is not rebuilt
    // (a light projecting the image asks for it so).
    void StoreProjectionSettings()
    {
        m_mipmaps = 0;
        m_flags |= FLAG_ALLOWRESIZE | FLAG_ALLOWCOMPRESS;
    }
    // "data/art/" + name, '/' turned into '\'. Localized when asked and the template is Localized:
    // name_<language>.ext when that file exists.
    std::string ArtFileName(const char* name, bool localize) const;

protected:
    // The Direct3D 9 layer takes the texture off every stage before it goes or is drawn into.
    virtual void UnbindFromStages(TEXTUREBASE* texture) {}
    TEXTUREMANAGER* TextureManager() const;
    // Publishes a built texture (deleting the one it replaces); null clears. Loader threads only
    // publish into an empty slot: replacing is the main thread's.
    void SetTexture(TEXTUREBASE* texture);
    TEXTUREBASE* PeekTexture() const { return m_texture.load(std::memory_order_acquire); }

private:
    // The code-only kinds have no source record.
    void SetCodeKind(int32_t type)
    {
        m_type = type;
        m_source.reset();
    }
    // A load in flight reads the settings: it is stopped before they change; true when one was.
    bool StopLoadForChange();
    // After a change that does not rebuild: a used template whose load was stopped is built here.
    void FinishStoppedLoad(bool stopped);
    bool IsOfKind(int32_t type) const { return m_source && m_type == type; }
    const LITESTRING& SourceName(int32_t type) const;
    void StoreSourceName(int32_t type, const LITESTRING& name);
    // Makes a texture through the factory; null when no renderer installed one (tools, headless
    // tests), which the caller reports.
    static TEXTUREBASE* MakeTexture();
    bool BuildMediaTexture();
    // Flash kind: the render-target use, the player and the flash template's target link go.
    void ReleaseFlashTarget();
    void ReleaseFrames();

    std::atomic<int32_t> m_mipmaps{4};
    int32_t m_uvAddressX = ADDRESS_WRAP;
    int32_t m_uvAddressY = ADDRESS_WRAP;
    LITESTRING m_tplName;
    int32_t m_tplIndex = -1;
    int32_t m_ps3MemLocation = 0;
    uint32_t m_flags = FLAG_ALLOWRESIZE | FLAG_ALLOWCOMPRESS;
    int32_t m_type = TYPE_NONE;
    std::unique_ptr<TEXTURESOURCE> m_source; // none for None and the code-only kinds
    std::atomic<TEXTUREBASE*> m_texture{nullptr}; // owned

    std::mutex m_frameLock; // frames, current frame
    std::vector<std::unique_ptr<TEXTUREBASE>> m_frames;
    int32_t m_currentFrame = 0;
    float m_fps = 0;
    float m_clock = 0;
    int32_t m_options = 0;
    int32_t m_useCount = 0;
};

} // namespace vossik

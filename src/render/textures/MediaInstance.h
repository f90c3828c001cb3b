#pragma once
// What a playable medium (video clip, webcam, flash movie) shows to the texture templates: its
// target size and the render-target texture template its player draws into once per frame.
// Mixed into the media templates beside RESOURCEMASTER. Main thread.
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"

#include <cstdint>

namespace vossik {

class RESOURCEMASTER;
class TEXTUREMASTER;

class MEDIAINSTANCE {
public:
    enum MEDIATYPE : int32_t { MEDIA_WEBCAM = 0, MEDIA_VIDEO = 1, MEDIA_FLASH = 2 };
    enum STATE : int32_t { STATE_STOP = 0, STATE_PLAY = 1, STATE_PAUSE = 2 };

    MEDIAINSTANCE() = default;
    MEDIAINSTANCE(const MEDIAINSTANCE&) = delete;
    MEDIAINSTANCE& operator=(const MEDIAINSTANCE&) = delete;
    // A medium still referenced is reported; its ids are cleared.
    virtual ~MEDIAINSTANCE();

    // The players of this layer do nothing; the platform's players override them.
    virtual bool InitPlayer(bool start) { return false; }
    virtual bool UpdatePlayer() { return false; }
    virtual bool RenderPlayer() { return false; }
    virtual bool ReleasePlayer() { return false; }
    // Keeps the name with every '/' turned into '\'.
    virtual void SetFileName(const char* name);
    virtual void SetFullScreen(bool on) { fullScreen = on; }
    virtual void SetBlend(bool on) { blend = on; }
    virtual RESOURCEMASTER* GetMaster() = 0;
    virtual int32_t GetMediaType() const = 0;
    virtual SAFEID GetMasterId();

    // Set and cleared by the texture template that shows the medium. Video and webcam keep a
    // second link for their players and override this to set it too.
    virtual void SetTargetTexture(TEXTUREMASTER* texture) { targetTexture = texture; }
    // Whether a player exists (flash starts one when its texture is first built).
    virtual bool HasPlayer() const { return false; }

    // The template's short name with every '.' turned into '_'.
    void SetMediaName(const char* shortName);

    int32_t value3 = 0;         // left unset by the original; zeroed here
    int32_t width = 0;          // pixels of the target texture
    int32_t height = 0;
    int32_t value0 = 0;
    float value1 = 0;
    LITESTRING name{"Default"};
    LITESTRING filePath;
    bool fullScreen = false;
    bool blend = true;
    int32_t requestedState = STATE_STOP; // the player moves its state towards it
    int32_t renderPassesFlags = 1;
    int32_t referenceCount = 0; // 0 again when the medium is destroyed
    SAFEID materialId;          // the default material
    SAFEID pictureId;           // the default picture template
    int32_t value2 = 0;
    TEXTUREMASTER* targetTexture = nullptr; // not owned
};

} // namespace vossik

#pragma once
// The webcam template every camera of the game is. No capture device exists here: the player
// runs the play-state machine and fills its target with the default texture, or with opaque red
// when there is none. Main thread.
#include "core/objects/RunnerRegistry.h"
#include "gui/media/VideoWin32Master.h"
#include "gui/media/WebcamMaster.h"

namespace vossik {

class WEBCAMWIN32MASTER : public WEBCAMMASTER {
public:
    static constexpr uint32_t kNoPictureColor = 0xFFFF0000u; // opaque red

    WEBCAMWIN32MASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Releases the player and the one use it took: the default texture's.
    ~WEBCAMWIN32MASTER() override;
    static RUNNERCLASS s_runner;
    // Until the class is registered it answers as its parent.
    int32_t GetTypeId() const override { return s_runner.id >= 0 ? s_runner.id : runner::WEBCAMMASTER.id; }
    int32_t GetParentTypeId() const override { return RunnerParentId(GetTypeId()); }
    const char* GetTypeName() const override { return RunnerTypeName(GetTypeId()); }

    bool UpdatePlayer() override;
    bool RenderPlayer() override;
    bool ReleasePlayer() override;
    // Drops the old default texture's use; takes one of the named texture when it exists. The
    // picture shown in place of the camera, held by a reference so it stays loaded.
    void SetDefaultTexName(const LITESTRING& name) override;

    // true: capturing (state 1); false: requested and current state paused. Always true. No capture
    // device is opened: the camera only enters the play or pause state.
    virtual bool StartCapture(bool start);
    virtual int32_t GetDurationMs() { return 0; }
    virtual float GetFrameRate() { return 0.0f; }
    virtual int32_t GetVideoWidth() { return width; }
    virtual int32_t GetVideoHeight() { return height; }

    TEXTUREMASTER* GetDefaultTexture() const { return m_defaultTexture; }

private:
    TEXTUREMASTER* m_defaultTexture = nullptr; // one use held
    SAFEID m_defaultTextureId;
};

// The Direct3D 9 layer's webcam kind: its templates are WEBCAMWIN32MASTERs.
class WEBCAMWIN32MANAGER : public WEBCAMMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new WEBCAMWIN32MASTER(name, this); }
};

} // namespace vossik

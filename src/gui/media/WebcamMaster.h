#pragma once
// A webcam template ("WCAM") that is also a playable medium: its camera id (which names it
// "WebCamNN"), its capture resolution (the target's size), its default picture and the play
// commands. The player lives in WEBCAMWIN32MASTER; here the player slots do nothing. Main thread.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "render/textures/MediaInstance.h"

#include <cstdint>

namespace vossik {

class CMDARGS;
class SRESULT;

class WEBCAMMASTER : public RESOURCEMASTER, public MEDIAINSTANCE {
public:
    static constexpr int32_t kResolutionCount = 7;
    static const char kResolutionNames[kResolutionCount + 1][kEnumNameField];

    WEBCAMMASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Leaves the video player's list and drops the target links (their uses are the materials').
    ~WEBCAMMASTER() override;
    VSK_RUNNER_TYPE(runner::WEBCAMMASTER)

    bool CopyFrom(CMDBASE* other) override;
    // A loaded template with a name makes its default resources.
    void OnAllLoaded() override;

    RESOURCEMASTER* GetMaster() override { return this; }
    int32_t GetMediaType() const override { return MEDIA_WEBCAM; }
    void SetTargetTexture(TEXTUREMASTER* texture) override;

    // ---- attributes ----
    // Stores the resolution choice and sets the capture size from it.
    virtual void SetWebcamResolution(int32_t v);
    // Names the camera "WebCam%02d" (it has no file), registers it with the player (or resets a
    // registered one) and opens it paused. A negative id is only kept: no camera.
    virtual void SetWebCamID(int32_t id);
    virtual void SetDefaultTexName(const LITESTRING& name) { m_defaultTexName = name; }
    virtual void SetEndingScript(const LITESTRING& v) { m_endingScript = v; }
    virtual void SetNoRatioChange(bool on) { m_noRatioChange = on; }
    virtual void SetEndingState(int32_t v) { m_endingState = v; }
    void SetFullScreenAtt(bool on) { SetFullScreen(on); }
    int32_t GetWebcamResolution() const { return m_resolution; }
    int32_t GetWebCamID() const { return m_webCamId; }
    const LITESTRING& GetDefaultTexName() const { return m_defaultTexName; }
    const LITESTRING& GetEndingScript() const { return m_endingScript; }
    bool GetNoRatioChange() const { return m_noRatioChange; }
    int32_t GetEndingState() const { return m_endingState; }
    bool GetFullScreen() const { return fullScreen; }

    // Width and height from the table; another value is reported and gives 160 x 120. A loaded
    // template makes its default resources again.
    void SetResolutionFromEnum(int32_t value);

    virtual bool IsFinished() { return finished; }
    void CmdIsFinished(SRESULT& result, const CMDARGS& args);
    void CmdPlay(SRESULT& result, const CMDARGS& args);
    void CmdPause(SRESULT& result, const CMDARGS& args);
    void CmdResume(SRESULT& result, const CMDARGS& args);
    void CmdStop(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    TEXTUREMASTER* playerTarget = nullptr; // the player's link; not owned
    SAFEID playerTargetId;
    int32_t currentState = STATE_STOP;
    bool finished = true; // set again by the player's release

protected:
    void ClearTargetLinks();

private:
    int32_t m_resolution = 0;
    int32_t m_webCamId = -1;
    LITESTRING m_defaultTexName;
    LITESTRING m_endingScript;
    bool m_noRatioChange = true;
    int32_t m_endingState = 0;
};

// The webcam kind ("WCAM").
class WEBCAMMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "WCAM"; }
    int32_t GetTypeId() const override { return runner::WEBCAMMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new WEBCAMMASTER(name, this); }
};

} // namespace vossik

#pragma once
// A video clip template ("VIDE") that is also a playable medium: its settings, the file name
// rule (clips play as ".avi", ".mpg" or ".bik"), the optional in-memory copy of the file, the play
// commands and the volume fade. The player lives in VIDEOWIN32MASTER; here the player slots do
// nothing. Main thread.
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "render/textures/MediaInstance.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vossik {

class CMDARGS;
class SRESULT;

// Ending states shared by the three media kinds.
enum MEDIAENDING : int32_t { ENDING_NORMAL = 0, ENDING_LOOP = 1, ENDING_LASTFRAME = 2 };
extern const char kMediaEndingNames[4][kEnumNameField];

class VIDEOMASTER : public RESOURCEMASTER, public MEDIAINSTANCE {
public:
    static constexpr size_t kMaxName = 511;

    VIDEOMASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Leaves the video player's list; drops the in-memory copy.
    ~VIDEOMASTER() override;
    VSK_RUNNER_TYPE(runner::VIDEOMASTER)

    // The other's values through the setters in attribute order. Every setting through its setter,
    // so the file name registers the clip and reads it again.
    bool CopyFrom(CMDBASE* other) override;
    // A loaded template takes its target from RenderShader's material.
    void OnAllLoaded() override;
    // Steps the volume fade by the kernel's frame time.
    void Step() override;

    // ---- medium ----
    RESOURCEMASTER* GetMaster() override { return this; }
    int32_t GetMediaType() const override { return MEDIA_VIDEO; }
    // Keeps the name, checks and fixes the extension, names the template and the medium, restarts
    // or registers, then sets the file path, the memory copy and the default resources.
    void SetFileName(const char* name) override;
    // Sets the player's link too.
    void SetTargetTexture(TEXTUREMASTER* texture) override;

    // ---- attributes ----
    // A size of 0 keeps the one the clip has.
    virtual void SetWidth(int32_t v);
    virtual void SetHeight(int32_t v);
    virtual void SetStream(bool on) { m_stream = on; }
    virtual void SetEndingScript(const LITESTRING& v) { m_endingScript = v; }
    virtual void SetNoRatioChange(bool on) { m_noRatioChange = on; }
    virtual void SetEndingState(int32_t v) { m_endingState = v; }
    virtual void SetVolume(int32_t v) { m_volume = v; }
    virtual void SetSubChannel(int32_t v) { m_subChannel = v; }
    virtual void SetAudioChannel(int32_t v) { m_audioChannel = v; }
    // The material whose texture shows the clip; the target is taken from it at once when the
    // renderer is up, else at the end of the load.
    virtual void SetRenderShader(const LITESTRING& v);
    void SetFileNameAtt(const LITESTRING& v) { SetFileName(v.CStr()); }
    void SetFullScreenAtt(bool on) { SetFullScreen(on); }

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    const LITESTRING& GetFileName() const { return m_fileName; }
    bool GetStream() const { return m_stream; }
    const LITESTRING& GetEndingScript() const { return m_endingScript; }
    bool GetNoRatioChange() const { return m_noRatioChange; }
    int32_t GetEndingState() const { return m_endingState; }
    bool GetFullScreen() const { return fullScreen; }
    int32_t GetVolume() const { return m_volume; }
    int32_t GetSubChannel() const { return m_subChannel; }
    int32_t GetAudioChannel() const { return m_audioChannel; }
    const LITESTRING& GetRenderShader() const { return m_renderShader; }

    // ---- play operations ----
    virtual void SetCurrentVolume(float v) { m_currentVolume = v; }
    virtual void GoToLastFrame();
    virtual void SeekToEnd() {}
    virtual void GoToFrame(int32_t frame);
    virtual void Seek(int32_t frame) {}
    virtual void SetSpeed(float speed) {}
    // Whether the request is to stop.
    virtual bool IsFinished() { return requestedState == STATE_STOP; }
    virtual bool Play();
    virtual bool Pause();
    virtual bool Resume();
    virtual bool Stop();
    virtual void ChangeSpeed(float speed);
    virtual void ChangeVolume(float v) { SetCurrentVolume(v); }
    virtual void FadeVolumeTo(float target, float seconds);
    virtual void OnVolumeFade() {}
    // Moves the current volume towards the target over the time left; dt in seconds. Moves the
    // volume linearly towards the target, landing on it when the time is up.
    virtual void StepVolumeFade(float dt);
    virtual std::u16string GetSubtitle() { return SubtitleText(); }
    virtual std::u16string SubtitleText() { return std::u16string(); }

    // The target from RenderShader's material (layer 0 of a Composite, the diffuse texture of a
    // MultiLayer); each failing step is reported and leaves the target as it was.
    bool SetRenderTextureFromShader();

    int32_t currentState = STATE_STOP; // moved by the player
    TEXTUREMASTER* playerTarget = nullptr; // the player's link; not owned
    SAFEID playerTargetId;                  // to tell whether that template still lives
    float GetCurrentVolume() const { return m_currentVolume; }
    float GetFadeTarget() const { return m_fadeTarget; }
    float GetFadeTimeLeft() const { return m_fadeTime; }
    // The whole file when Stream is off and it could be read; empty otherwise.
    const std::vector<uint8_t>& FileInMemory() const { return m_fileData; }

    // ---- script commands ----
    void CmdIsFinished(SRESULT& result, const CMDARGS& args);
    void CmdPlay(SRESULT& result, const CMDARGS& args);
    void CmdPause(SRESULT& result, const CMDARGS& args);
    void CmdResume(SRESULT& result, const CMDARGS& args);
    void CmdStop(SRESULT& result, const CMDARGS& args);
    void CmdChangeVolume(SRESULT& result, const CMDARGS& args);
    void CmdFadeVolumeTo(SRESULT& result, const CMDARGS& args);
    void CmdGoToLastFrame(SRESULT& result, const CMDARGS& args);
    void CmdGoToFrame(SRESULT& result, const CMDARGS& args);
    void CmdGetSubtitle(SRESULT& result, const CMDARGS& args);
    void CmdChangeSpeed(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

protected:
    // Registers with the video player when not listed; otherwise releases the player and clears
    // the resource ids (the medium is renamed).
    void RegisterOrRestart();
    // Drops the player's and the first target link without touching their use counts.
    void ClearTargetLinks();

private:
    void ReadFileIntoMemory();

    LITESTRING m_fileName;
    bool m_stream = true;
    LITESTRING m_endingScript;
    bool m_noRatioChange = true;
    int32_t m_endingState = ENDING_NORMAL;
    int32_t m_volume = 127;
    int32_t m_subChannel = -1;
    int32_t m_audioChannel = 0;
    LITESTRING m_renderShader;
    std::vector<uint8_t> m_fileData;
    float m_currentVolume = 1.0f;
    float m_fadeTarget = 1.0f;
    float m_fadeTime = 0.0f;
};

// The video kind ("VIDE").
class VIDEOMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "VIDE"; }
    int32_t GetTypeId() const override { return runner::VIDEOMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new VIDEOMASTER(name, this); }
};

} // namespace vossik

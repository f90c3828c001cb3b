#pragma once
// A movie template of media type 2 ("SWFM"). No movie player exists here: the template keeps its
// settings, registers as a medium, makes its default resources and answers the play commands;
// its copies make and release their render target and texture and listen to input as asked,
// and nothing is ever drawn. Main thread.
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/ResourceManager.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/EngineRunners.h"
#include "core/text/LiteString.h"
#include "gui/input/InputNotify.h"
#include "render/textures/MediaInstance.h"

#include <cstdint>

namespace vossik {

class CMDARGS;
class SRESULT;
class RENDERTOTEXTUREMASTER;
class TEXTUREMASTER;

class FLASHMASTER : public ATTACHABLEMASTER, public MEDIAINSTANCE {
public:
    enum TIMESPACE : int32_t { TIME_GAME = 0, TIME_REAL = 1 };
    static const char kTimeSpaceNames[3][kEnumNameField];
    static constexpr size_t kMaxName = 511;

    FLASHMASTER(const char* shortName, RESOURCEMANAGER* manager);
    ~FLASHMASTER() override;
    VSK_RUNNER_TYPE(runner::FLASHMASTER)

    RESOURCE* CreateNewCopy() override;
    bool CopyFrom(CMDBASE* other) override;
    void OnAllLoaded() override;

    RESOURCEMASTER* GetMaster() override { return this; }
    int32_t GetMediaType() const override { return MEDIA_FLASH; }
    // A new name (any letter case) clears the ids; the medium and the template are named after
    // the file ('.' as '_'), the defaults are made when loaded, and the medium registers.
    void SetFileName(const char* name) override;

    virtual void SetTimeSpace(int32_t v) { m_timeSpace = v; }
    void SetFileNameAtt(const LITESTRING& v) { SetFileName(v.CStr()); }
    virtual void SetSpeedScale(float v) { m_speedScale = v; }
    virtual void SetHandleInput(bool on) { m_handleInput = on; }
    virtual void SetNoRatioChange(bool on) { m_noRatioChange = on; }
    virtual void SetEndingState(int32_t v) { m_endingState = v; }
    void SetFullScreenAtt(bool on) { SetFullScreen(on); }
    void SetBlendAtt(bool on) { SetBlend(on); }
    virtual void SetRenderPassesFlags(int32_t v) { renderPassesFlags = v; }
    int32_t GetTimeSpace() const { return m_timeSpace; }
    const LITESTRING& GetFileName() const { return m_fileName; }
    float GetSpeedScale() const { return m_speedScale; }
    bool GetHandleInput() const { return m_handleInput; }
    bool GetNoRatioChange() const { return m_noRatioChange; }
    int32_t GetEndingState() const { return m_endingState; }
    bool GetFullScreen() const { return fullScreen; }
    bool GetBlend() const { return blend; }
    int32_t GetRenderPassesFlags() const { return renderPassesFlags; }

    virtual bool IsFinished() { return requestedState == STATE_STOP; }
    void CmdIsFinished(SRESULT& result, const CMDARGS& args);
    void CmdPlay(SRESULT& result, const CMDARGS& args);
    void CmdPause(SRESULT& result, const CMDARGS& args);
    void CmdResume(SRESULT& result, const CMDARGS& args);
    void CmdStop(SRESULT& result, const CMDARGS& args);
    // Without a movie player there is nothing to call: false.
    void CmdInvoke(SRESULT& result, const CMDARGS& args);
    void CmdInvokeEval(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

private:
    int32_t m_timeSpace = TIME_REAL;
    LITESTRING m_fileName;
    float m_speedScale = 1.0f;
    bool m_handleInput = false;
    bool m_noRatioChange = true;
    int32_t m_endingState = 0;
};

// A copy of a movie template: while active it holds the render target "Internal/<medium>/NNN" and
// its texture template, and listens to mouse, keys and pads when its template handles input.
class FLASHRESOURCE : public ATTACHABLERESOURCE,
                      public INPUTKEYNOTIFY,
                      public INPUTMOUSENOTIFY,
                      public INPUTJOYSTICKNOTIFY {
public:
    explicit FLASHRESOURCE(FLASHMASTER* master);
    ~FLASHRESOURCE() override;
    VSK_RUNNER_TYPE(runner::FLASHRESOURCE)

    void OnActivate() override;
    void Deactivate() override;
    void Step() override;

    RENDERTOTEXTUREMASTER* GetRenderTarget() const { return m_target; }
    TEXTUREMASTER* GetTexture() const { return m_texture; }

private:
    void ReleaseTargets();
    bool ListensToInput() const;

    RENDERTOTEXTUREMASTER* m_target = nullptr; // one use held while active
    TEXTUREMASTER* m_texture = nullptr;        // one use held while active
    SAFEID m_targetId, m_textureId;            // to tell whether they still live
    bool m_inputFlag = false; // the movie player's; cleared each step
};

// The movie kind ("SWFM").
class FLASHMANAGER : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "SWFM"; }
    int32_t GetTypeId() const override { return runner::FLASHMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new FLASHMASTER(name, this); }
};

} // namespace vossik

#pragma once
// The root object "videorecorder": the settings of gameplay recording. No recording back end
// exists here, so its recording state stays IDLE and its actions answer false.
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/interfaces/IVideo.h"
#include "core/text/LiteString.h"

#include <cstdint>

namespace vossik {

class CMDARGS;
class SRESULT;

class VIDEORECORDER : public IVIDEORECORDER {
public:
    enum STATE : int32_t {
        IDLE, INITIALIZING, START_RECORDING, RECORDING, STOP_RECORDING, FINISH_RECORDING, START_EXPORTING,
        EXPORTING, FINISH_EXPORTING, START_UPLOADING, UPLOADING, FINISH_UPLOADING, STATE_COUNT
    };
    static constexpr int32_t kCommentUnits = 511;

    VSK_RUNNER_TYPE(runner::VIDEORECORDER)

    virtual void SetPostRecordAction(int32_t v) { m_postRecordAction = v; }
    virtual void SetResolutionType(int32_t v) { m_resolutionType = v; }
    virtual void SetAudioType(int32_t v) { m_audioType = v; }
    virtual void SetMaxLength(int32_t v) { m_maxLength = v; }
    // Keeps at most 511 units.
    virtual void SetComment(const LITESTRINGW& text);
    // Only stored: the commands test the recording state.
    virtual void SetState(int32_t v) { m_state = v; }

    virtual bool Start();
    virtual bool Stop();
    virtual bool Export();
    virtual bool Upload();
    void Update() override {}
    virtual bool StartRecording() { return false; }
    virtual bool StopRecording() { return false; }
    virtual bool ExportRecording() { return false; }
    virtual bool UploadRecording() { return false; }

    int32_t GetPostRecordAction() const { return m_postRecordAction; }
    int32_t GetResolutionType() const { return m_resolutionType; }
    int32_t GetAudioType() const { return m_audioType; }
    int32_t GetMaxLength() const { return m_maxLength; }
    const LITESTRINGW& GetComment() const { return m_comment; }
    int32_t GetState() const { return m_state; }
    int32_t RecordingState() const { return m_recordingState; }

    void CmdStart(SRESULT& result, const CMDARGS& args);
    void CmdStop(SRESULT& result, const CMDARGS& args);
    void CmdExport(SRESULT& result, const CMDARGS& args);
    void CmdUpload(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    static const char kStateNames[STATE_COUNT + 1][kEnumNameField];

private:
    int32_t m_postRecordAction = 0;
    int32_t m_resolutionType = 1; // SMALL_MID
    int32_t m_audioType = 1;      // SMALL_MID
    int32_t m_maxLength = 0;
    LITESTRINGW m_comment;
    int32_t m_state = IDLE;
    int32_t m_recordingState = IDLE; // moved only by the recording actions
};

} // namespace vossik

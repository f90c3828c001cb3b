// The root object "videorecorder": the settings of gameplay recording; without a recording back end
// its actions answer false.
#include "gui/media/VideoRecorder.h"

#include "core/base/ErrorLog.h"
#include "core/objects/SResult.h"

#include <vector>

namespace vossik {

namespace {

// Enum names of the recorder's settings, each list closed by an empty name.
const char kPostRecordActionNames[4][kEnumNameField] = {"NONE", "EXPORT", "UPLOAD", ""};
const char kResolutionNames[10][kEnumNameField] = {"SMALL_LOW", "SMALL_MID", "SMALL_HIGH", "UPLOAD_LOW", "UPLOAD_MID",
                                                   "UPLOAD_HIGH", "HD_LOW", "HD_MID", "HD_HIGH", ""};
const char kAudioNames[7][kEnumNameField] = {"SMALL_LOW", "SMALL_MID", "SMALL_HIGH", "PCM_LOW", "PCM_MID", "PCM_HIGH",
                                             ""};

} // namespace

// The recorder's states, as scripts read them; without a back end it stays IDLE.
const char VIDEORECORDER::kStateNames[STATE_COUNT + 1][kEnumNameField] = {
    "IDLE",      "INITIALIZING",     "START_RECORDING", "RECORDING",          "STOP_RECORDING", "FINISH_RECORDING",
    "START_EXPORTING", "EXPORTING", "FINISH_EXPORTING", "START_UPLOADING", "UPLOADING",      "FINISH_UPLOADING",
    "",
};

void VIDEORECORDER::SetComment(const LITESTRINGW& text)
{
    if (text.Length() <= uint32_t(kCommentUnits)) {
        m_comment.Assign(text.CStr());
        return;
    }
    std::vector<char16_t> cut(text.Data(), text.Data() + kCommentUnits);
    cut.push_back(0);
    m_comment.Assign(cut.data());
}

// Start, Stop, Export and Upload check the recording state first; the back end's action (none on
// this platform) decides the rest.
bool VIDEORECORDER::Start()
{
    if (m_recordingState != IDLE) {
        ERRORLOG::LogError("%s> Can't start recording if not IDLE state (current state: %s", "VIDEORECORDER::Start",
                           kStateNames[m_recordingState]);
        return false;
    }
    return StartRecording();
}

// Stops a recording in progress; refused (logged) when none runs.
bool VIDEORECORDER::Stop()
{
    if (m_recordingState == IDLE) {
        ERRORLOG::LogError("%s> Can't stop a video on IDLE state!", "VIDEORECORDER::Stop");
        return false;
    }
    return StopRecording();
}

// Export and Upload work on a finished recording only, while the recorder is idle.
bool VIDEORECORDER::Export()
{
    if (m_recordingState != IDLE) {
        ERRORLOG::LogError("%s> Can't export a video when not on IDLE state!", "VIDEORECORDER::Export");
        return false;
    }
    return ExportRecording();
}

bool VIDEORECORDER::Upload()
{
    if (m_recordingState != IDLE) {
        ERRORLOG::LogError("%s> Can't export a video when not on IDLE state!", "VIDEORECORDER::Upload");
        return false;
    }
    return UploadRecording();
}

void VIDEORECORDER::CmdStart(SRESULT& result, const CMDARGS&) { result.SetBool(Start()); }
void VIDEORECORDER::CmdStop(SRESULT& result, const CMDARGS&) { result.SetBool(Stop()); }
void VIDEORECORDER::CmdExport(SRESULT& result, const CMDARGS&) { result.SetBool(Export()); }
void VIDEORECORDER::CmdUpload(SRESULT& result, const CMDARGS&) { result.SetBool(Upload()); }

#define VSK_RECCMD(Name, Method)                                                                                       \
    CMDINFO { Name, 0, 0, 0, &CmdThunk<VIDEORECORDER, &VIDEORECORDER::Method> }

CMDINFO VIDEORECORDER::s_commands[] = {
    VSK_RECCMD("Start", CmdStart),
    VSK_RECCMD("Stop", CmdStop),
    VSK_RECCMD("Export", CmdExport),
    VSK_RECCMD("Upload", CmdUpload),
    CMDINFO{},
};

#undef VSK_RECCMD

ATTINFO VIDEORECORDER::s_attributes[] = {
    VSK_ATT(VIDEORECORDER, "PostRecordAction", ATT_ENUM, GetPostRecordAction, SetPostRecordAction, 1,
            kPostRecordActionNames[0]),
    VSK_ATT(VIDEORECORDER, "ResolutionType", ATT_ENUM, GetResolutionType, SetResolutionType, 1, kResolutionNames[0]),
    VSK_ATT(VIDEORECORDER, "AudioType", ATT_ENUM, GetAudioType, SetAudioType, 1, kAudioNames[0]),
    VSK_ATT(VIDEORECORDER, "MaxLength", ATT_INT, GetMaxLength, SetMaxLength),
    VSK_ATT(VIDEORECORDER, "Comment", ATT_WSTRING, GetComment, SetComment),
    VSK_ATT(VIDEORECORDER, "State", ATT_ENUM, GetState, SetState, 1, kStateNames[0]),
    ATTINFO{},
};

} // namespace vossik

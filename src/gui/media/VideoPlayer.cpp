// The root object "videoplayer": the live media stepped once a frame, and the scripts queued at the
// end of a clip.
#include "gui/media/VideoPlayer.h"

#include "core/interfaces/IVideo.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/interfaces/IResources.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/SResult.h"
#include "gui/media/VideoRecorder.h"
#include "render/textures/MediaInstance.h"
#include "platform/Assert.h"

#include <algorithm>
#include <strings.h>

namespace vossik {

VIDEOPLAYER::~VIDEOPLAYER() = default;

VIDEOPLAYER* VIDEOPLAYER::Instance() { return dynamic_cast<VIDEOPLAYER*>(g_VideoPlayer); }

void VIDEOPLAYER::Update()
{
    if (m_media.empty())
        return;
    // A player may unregister media while it steps (a failed start, a release): walk a copy.
    const std::vector<MEDIAINSTANCE*> media = m_media;
    for (MEDIAINSTANCE* m : media) {
        if (!IsRegistered(m))
            continue;
        if (m->UpdatePlayer())
            m->RenderPlayer();
    }
    // Scripts may queue more names; those wait for the next frame.
    std::vector<std::string> scripts;
    scripts.swap(m_scripts);
    const SAFEID context = g_KernelCommands ? g_KernelCommands->id : SAFEID();
    for (const std::string& name : scripts)
        if (g_CmdMgr)
            g_CmdMgr->RunScriptMasterByName(name.c_str(), context);
}

// Whether the medium is among those the player steps.
bool VIDEOPLAYER::IsRegistered(const MEDIAINSTANCE* media) const
{
    return std::find(m_media.begin(), m_media.end(), media) != m_media.end();
}

void VIDEOPLAYER::RegisterMedia(MEDIAINSTANCE* media)
{
    if (media && !IsRegistered(media))
        m_media.push_back(media);
}

void VIDEOPLAYER::UnregisterMedia(const MEDIAINSTANCE* media)
{
    auto it = std::find(m_media.begin(), m_media.end(), media);
    if (it != m_media.end())
        m_media.erase(it);
    VSK_ASSERT(!media || !IsRegistered(media), "a medium was registered twice");
}

// A script template to run after this frame's media step.
void VIDEOPLAYER::QueueEndingScript(const char* name) { m_scripts.emplace_back(name ? name : ""); }

bool VIDEOPLAYER::ReleaseMedia(MEDIAINSTANCE* media)
{
    if (!media)
        return false;
    const char* kind = nullptr;
    switch (media->GetMediaType()) {
    case MEDIAINSTANCE::MEDIA_WEBCAM: kind = "WEBCAM"; break;
    case MEDIAINSTANCE::MEDIA_VIDEO: kind = "VIDEO"; break;
    case MEDIAINSTANCE::MEDIA_FLASH: kind = "FLASH"; break;
    default: return false;
    }
    auto* manager = g_Resources ? dynamic_cast<RESOURCEMANAGER*>(g_Resources->FindManager(kind)) : nullptr;
    return manager && manager->UnloadMasterById(media->GetMasterId());
}

MEDIAINSTANCE* VIDEOPLAYER::FindMedia(const char* name) const
{
    if (!name)
        return nullptr;
    for (MEDIAINSTANCE* m : m_media)
        if (strcasecmp(m->name.CStr(), name) == 0)
            return m;
    return nullptr;
}

// Scripts reach a medium's template by the medium's name.
CMDBASE* VIDEOPLAYER::FindObjectInMyContext(const char* name)
{
    MEDIAINSTANCE* media = FindMedia(name);
    return media ? media->GetMaster() : nullptr;
}

// Asks every medium for a state; false when there are none.
bool VIDEOPLAYER::RequestAll(int32_t state)
{
    for (MEDIAINSTANCE* m : m_media)
        m->requestedState = state;
    return !m_media.empty();
}

void VIDEOPLAYER::StopAllVideos(SRESULT& result, const CMDARGS&) { result.SetBool(RequestAll(MEDIAINSTANCE::STATE_STOP)); }

void VIDEOPLAYER::PauseAllVideos(SRESULT& result, const CMDARGS&)
{
    result.SetBool(RequestAll(MEDIAINSTANCE::STATE_PAUSE));
}

void VIDEOPLAYER::ResumeAllVideos(SRESULT& result, const CMDARGS&)
{
    result.SetBool(RequestAll(MEDIAINSTANCE::STATE_PLAY));
}

// Unloads every medium, newest first.
void VIDEOPLAYER::ClearAllInstance(SRESULT& result, const CMDARGS&)
{
    const std::vector<MEDIAINSTANCE*> media = m_media;
    for (auto it = media.rbegin(); it != media.rend(); ++it)
        ReleaseMedia(*it);
    result.SetBool(!media.empty());
}

// DeleteInstance(name): unloads one medium.
void VIDEOPLAYER::DeleteInstance(SRESULT& result, const CMDARGS& args)
{
    const char* name = "";
    args.GetStringArg(1, name);
    MEDIAINSTANCE* media = FindMedia(name);
    if (media) {
        UnregisterMedia(media);
        ReleaseMedia(media);
    }
    result.SetBool(media != nullptr);
}

CMDINFO VIDEOPLAYER::s_commands[] = {
    VSK_CMD(VIDEOPLAYER, StopAllVideos, 0, 0),
    VSK_CMD(VIDEOPLAYER, PauseAllVideos, 0, 0),
    VSK_CMD(VIDEOPLAYER, ResumeAllVideos, 0, 0),
    VSK_CMD(VIDEOPLAYER, ClearAllInstance, 0, 0),
    VSK_CMD(VIDEOPLAYER, DeleteInstance, 1, 1),
    CMDINFO{},
};

void InstallVideoDefaults()
{
    runner::VIDEOPLAYER.commands = VIDEOPLAYER::s_commands;
    runner::VIDEORECORDER.commands = VIDEORECORDER::s_commands;
    runner::VIDEORECORDER.attributes = VIDEORECORDER::s_attributes;
    PLUGINFACTORYTABLE.VIDEOPLAYER = []() -> IVIDEOPLAYER* { return new VIDEOPLAYER(); };
    PLUGINFACTORYTABLE.VIDEORECORDER = []() -> IVIDEORECORDER* { return new VIDEORECORDER(); };
}

} // namespace vossik

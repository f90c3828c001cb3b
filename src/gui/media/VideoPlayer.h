#pragma once
// The root object "videoplayer": the live media in registration order, stepped once a frame by
// the renderer, and the names of the script templates queued at the end of a clip. Main thread.
#include "core/objects/CmdInfo.h"
#include "core/interfaces/IVideo.h"

#include <string>
#include <vector>

namespace vossik {

class CMDARGS;
class MEDIAINSTANCE;
class SRESULT;

class VIDEOPLAYER : public IVIDEOPLAYER {
public:
    VIDEOPLAYER() = default;
    ~VIDEOPLAYER() override;
    VSK_RUNNER_TYPE(runner::VIDEOPLAYER)

    // The kernel's player; null before it exists or when another class stands in.
    static VIDEOPLAYER* Instance();

    // Once a frame: each medium UpdatePlayer, then RenderPlayer (its frame into its target) when
    // that answered true; then the ending scripts queued during the frame run, in the global
    // command context. Without media nothing runs and the queue waits.
    void Update() override;

    bool IsRegistered(const MEDIAINSTANCE* media) const;
    // Appends the medium unless it is listed; the player does not own it.
    void RegisterMedia(MEDIAINSTANCE* media);
    // Removes the first entry equal to it; the others keep their order.
    void UnregisterMedia(const MEDIAINSTANCE* media);
    void QueueEndingScript(const char* name);
    // Unloads the medium's template from its kind's manager, which deletes it (and so unregisters
    // it); whether it was unloaded.
    static bool ReleaseMedia(MEDIAINSTANCE* media);
    // The first listed medium of that name, any letter case.
    MEDIAINSTANCE* FindMedia(const char* name) const;
    CMDBASE* FindObjectInMyContext(const char* name) override;

    const std::vector<MEDIAINSTANCE*>& Media() const { return m_media; }
    const std::vector<std::string>& QueuedScripts() const { return m_scripts; }

    // ---- script commands ----
    void StopAllVideos(SRESULT& result, const CMDARGS& args);
    // Script commands asking every medium to pause, or to play again.
    void PauseAllVideos(SRESULT& result, const CMDARGS& args);
    void ResumeAllVideos(SRESULT& result, const CMDARGS& args);
    void ClearAllInstance(SRESULT& result, const CMDARGS& args);
    void DeleteInstance(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];

private:
    bool RequestAll(int32_t state);

    std::vector<MEDIAINSTANCE*> m_media; // not owned: each template unregisters its own
    std::vector<std::string> m_scripts;
};

// Sets the video player's and recorder's factories and binds their script tables.
void InstallVideoDefaults();

} // namespace vossik

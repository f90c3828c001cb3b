#pragma once
// The video template every clip of the game is: plays its clip through VIDEOCLIP into the frame
// texture and draws that, once a frame, into the medium's render-target texture with the simple
// screen programs, letterboxed when NoRatioChange is set. Main thread; the clip's decoder thread
// only writes the frame texture.
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SafeId.h"
#include "gui/media/VideoClip.h"
#include "gui/media/VideoMaster.h"

#include <string>

namespace vossik {

class APISHADERMASTER;

class VIDEOWIN32MASTER : public VIDEOMASTER {
public:
    VIDEOWIN32MASTER(const char* shortName, RESOURCEMANAGER* manager);
    // Releases the player; the target keeps its uses (they are the materials').
    ~VIDEOWIN32MASTER() override;
    static RUNNERCLASS s_runner;
    // Until the class is registered it answers as its parent.
    int32_t GetTypeId() const override { return s_runner.id >= 0 ? s_runner.id : runner::VIDEOMASTER.id; }
    int32_t GetParentTypeId() const override { return RunnerParentId(GetTypeId()); }
    const char* GetTypeName() const override { return RunnerTypeName(GetTypeId()); }

    bool InitPlayer(bool start) override;
    bool UpdatePlayer() override;
    bool RenderPlayer() override;
    bool ReleasePlayer() override;
    bool HasPlayer() const override { return m_clip.HasGraph(); }

    virtual int32_t GetDurationMs() { return m_clip.GetDurationMs(); }
    virtual float GetFrameRate() { return m_clip.GetFrameRate(); }
    virtual int32_t GetVideoWidth() { return m_clip.GetVideoWidth(); }
    virtual int32_t GetVideoHeight() { return m_clip.GetVideoHeight(); }

    // Clears the player's target to colour 0; false without one.
    bool ClearTargetTexture();
    VIDEOCLIP& Clip() { return m_clip; }

    // The folder clip paths are below (the data path rule applies to what follows it). Empty:
    // the program's folder.
    static void SetBaseFolder(const char* folder);
    // Clock of the clips started from now on; null: the system clock. Tests give their own.
    static void SetClock(MEDIACLOCK* clock);

private:
    void SyncClip();

    VIDEOCLIP m_clip;
};

// The Direct3D 9 layer's video kind: its templates are VIDEOWIN32MASTERs.
class VIDEOWIN32MANAGER : public VIDEOMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new VIDEOWIN32MASTER(name, this); }
};

// "simple/RS_vs" and "simple/RS_ps", looked up once per cache and kept; a missing one is
// reported with 'where' on every call, and nothing is set then. Sets both programs, sharing the
// default permutations for the current keys when the device refuses the keyed ones.
struct SCREENPROGRAMS {
    bool Set(const char* where);
    bool lookedUp = false;
    APISHADERMASTER* vertex = nullptr;
    APISHADERMASTER* pixel = nullptr;
    SAFEID vertexId, pixelId; // taken at the lookup: a program may be gone since
};

} // namespace vossik

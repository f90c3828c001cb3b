#pragma once
// The playing side of a video template: builds the clip graph with its frame texture, moves the
// current play state towards the medium's requested one each frame and handles the end of the
// clip. Main thread; the graph's decoder thread only writes the frame texture.
#include "gui/media/MediaGraph.h"
#include "gui/media/TextureRenderer.h"

#include <functional>
#include <memory>
#include <string>

namespace vossik {

class MEDIAINSTANCE;

class VIDEOCLIP {
public:
    enum ENDINGSTATE : int32_t { ENDING_NORMAL = 0, ENDING_LOOP = 1, ENDING_LASTFRAME = 2 };
    static constexpr int32_t kNoEvent = 3;

    // Plays the medium's file through a graph whose frames land in a texture of the render device;
    // the clock is the graph's (null for the system clock). Neither the medium, the device nor the
    // clock is owned.
    VIDEOCLIP(MEDIAINSTANCE& media, IDirect3DDevice9* device, MEDIACLOCK* clock = nullptr);
    ~VIDEOCLIP();
    VIDEOCLIP(const VIDEOCLIP&) = delete;
    VIDEOCLIP& operator=(const VIDEOCLIP&) = delete;

    // Builds the graph over base folder + the medium's file path (found in any letter case, as data
    // paths are): the texture renderer, the file, the video stream; with start it runs, else it
    // waits paused. Each failure is reported with its step and answers false, leaving no graph
    // playing; the caller releases what was built.
    bool InitPlayer(bool start);
    // One step of the play-state machine towards the requested state: play builds the graph from a
    // stop or resumes it from a pause; pause holds the graph; stop frees it, clears the target
    // unless the clip ends on its last frame, and queues the ending script. True while the clip
    // plays or holds: the frame is to be drawn.
    bool UpdatePlayer();
    // Releases the graph; request and current state become stopped.
    bool ReleasePlayer();
    // The next graph event's code; kNoEvent without one.
    int32_t PollGraphEvent();
    // The end of the clip: LOOP rewinds, anything else asks for a stop. False without an end.
    bool HandleEndOfClip();

    // Frame skipping: true (and the flag set) when the game runs more than ten frames a second
    // faster than the clip and the last draw was not skipped; so such a clip draws every other frame.
    bool SkipThisDraw(float frameSeconds);
    // The sampling transform (u scale, u offset, v scale, v offset) of the frame into the target:
    // upright and filling it, or with NoRatioChange letterboxed to keep the clip's aspect.
    struct TRANSFORM {
        float uScale, uOffset, vScale, vOffset;
    };
    static TRANSFORM FrameTransform(int32_t videoWidth, int32_t videoHeight, int32_t targetWidth, int32_t targetHeight,
                                    bool noRatioChange);
    // The same over a frame texture larger than the frame (powers of two): the frame fills only
    // its top-left corner, so the coordinates shrink onto that corner and the unwritten texels
    // are never sampled.
    static TRANSFORM TextureTransform(const TRANSFORM& frame, int32_t videoWidth, int32_t videoHeight,
                                      uint32_t textureWidth, uint32_t textureHeight);

    int32_t GetDurationMs();
    float GetFrameRate() const;
    int32_t GetVideoWidth() const;
    int32_t GetVideoHeight() const;
    // The frame texture's renderer; null without a graph.
    CTextureRenderer* Renderer() const { return m_renderer.get(); }
    bool HasGraph() const { return m_graph != nullptr; }
    // Frames the graph handed to the frame texture; 0 without a graph.
    int64_t FramesDelivered() const { return m_graph ? m_graph->FramesDelivered() : 0; }
    // The device the next graph's frame texture is made on; the clock of the next graph.
    void SetDevice(IDirect3DDevice9* device) { m_device = device; }
    void SetClock(MEDIACLOCK* clock) { m_clock = clock; }

    int32_t currentState = 0; // 0 stopped, 1 playing, 2 paused
    bool skipNextDraw = false;
    int32_t endingState = ENDING_NORMAL;
    std::string endingScript;
    std::string baseFolder;
    // Clears the target when a clip stops without LASTFRAME.
    std::function<void()> clearTarget;

private:
    void ReleaseGraph();

    MEDIAINSTANCE& m_media;
    IDirect3DDevice9* m_device;
    MEDIACLOCK* m_clock;
    std::unique_ptr<CTextureRenderer> m_renderer; // outlives the graph that calls it
    std::unique_ptr<MEDIAGRAPH> m_graph;
};

} // namespace vossik

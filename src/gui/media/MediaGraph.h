#pragma once
// A small playback graph over libavformat, libavcodec and libswscale: one file source, the video
// stream decoded and converted to bottom-up 24-bit BGR rows, handed to one renderer on a
// decoder thread at each frame's time on a pausable clock. Audio streams are not played.
// Control calls come from the main thread; the renderer's calls come from the decoder thread.
#include "platform/gfx/Direct3D9.h"

#include <cstdint>
#include <memory>

namespace vossik {

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
inline constexpr HRESULT E_UNEXPECTED = HRESULT(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
inline constexpr HRESULT E_ABORT = HRESULT(0x80004004u);
inline constexpr HRESULT VFW_E_NOT_FOUND = HRESULT(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = HRESULT(0x80040218u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = HRESULT(0x8004022Au);
inline constexpr HRESULT VFW_E_WRONG_STATE = HRESULT(0x80040227u);
inline constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = HRESULT(0x80040240u);
inline constexpr int32_t EC_COMPLETE = 1;

// What a stream delivers. The graph offers only video in VIDEOINFO format as RGB24.
struct MEDIAFORMAT {
    enum FORMATTYPE : int32_t { FORMAT_NONE = 0, FORMAT_VIDEOINFO = 1 };
    enum MAJORTYPE : int32_t { MAJOR_NONE = 0, MAJOR_VIDEO = 1, MAJOR_AUDIO = 2 };
    enum SUBTYPE : int32_t { SUBTYPE_NONE = 0, SUBTYPE_RGB24 = 1 };
    int32_t formatType = FORMAT_NONE;
    int32_t majorType = MAJOR_NONE;
    int32_t subType = SUBTYPE_NONE;
    int32_t width = 0;
    int32_t height = 0;           // positive: rows bottom-up
    int64_t avgTimePerFrame = 0;  // 100 ns units
};

// One decoded frame: rows bottom-up, each padded to a multiple of four bytes.
struct MEDIASAMPLE {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int64_t time = 0; // presentation time, 100 ns units from the start of the clip
};

// The graph's last filter.
class MEDIARENDERER {
public:
    virtual ~MEDIARENDERER() = default;
    virtual HRESULT CheckMediaType(const MEDIAFORMAT* format) = 0;
    virtual HRESULT SetMediaType(const MEDIAFORMAT* format) = 0;
    virtual HRESULT DoRenderSample(const MEDIASAMPLE* sample) = 0;
};

// Seconds on a clock that only goes forward; tests give their own.
class MEDIACLOCK {
public:
    virtual ~MEDIACLOCK() = default;
    virtual double Now() = 0;
};

class MEDIAGRAPH {
public:
    // clock null: the monotonic system clock. Neither the clock nor the renderer is owned.
    explicit MEDIAGRAPH(MEDIACLOCK* clock = nullptr);
    ~MEDIAGRAPH();
    MEDIAGRAPH(const MEDIAGRAPH&) = delete;
    MEDIAGRAPH& operator=(const MEDIAGRAPH&) = delete;

    HRESULT AddFilter(MEDIARENDERER* renderer);
    // Opens a regular file and reads its stream headers: VFW_E_NOT_FOUND when no file is at the
    // path; a file no demuxer reads fails too.
    HRESULT AddSourceFilter(const char* path);
    // Opens the first video stream whose decoder opens and whose size the renderer accepts (24-bit
    // RGB at the stream's frame rate, rows padded to 4 bytes); the other streams are discarded
    // unread. VFW_E_CANNOT_RENDER when none qualifies.
    HRESULT Render();
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    HRESULT put_CurrentPosition(double seconds);
    HRESULT get_Duration(double* seconds);
    // EC_COMPLETE once after the last frame was handed over, waiting up to timeoutMs for it;
    // E_ABORT when none came.
    HRESULT GetEvent(int32_t* code, int32_t timeoutMs);

    // Frames handed to the renderer since the graph was built (for tests and diagnostics).
    int64_t FramesDelivered() const;

private:
    struct STATE;
    std::unique_ptr<STATE> m_state;
};

} // namespace vossik

// A small playback graph over libavformat, libavcodec and libswscale: the video stream decoded on a
// thread of its own and handed, as 24-bit BGR rows, to one renderer at the clip's pace.
#include "gui/media/MediaGraph.h"
#include "platform/Assert.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vossik {

namespace {

// The default clock: the steady clock in seconds. Tests inject one they step by hand.
class SYSTEMMEDIACLOCK final : public MEDIACLOCK {
public:
    double Now() override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

SYSTEMMEDIACLOCK g_systemClock;

// Larger frames than any texture holds are refused before their buffers are made.
constexpr int kMaxFrameSide = 8192;

// An injected clock may be stepped by hand, so waits poll it in short slices.
constexpr auto kWaitSlice = std::chrono::milliseconds(1);

// The libraries log to stderr by default; the game reports failures itself.
void QuietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace

// The graph's state behind its interface. The main thread sets the graph up and controls it; one
// decoder thread reads, decodes, converts and hands frames to the renderer at their times.
struct MEDIAGRAPH::STATE {
    enum RUNSTATE { RUN_STOPPED, RUN_PAUSED, RUN_RUNNING };

    MEDIACLOCK* clock = &g_systemClock;
    MEDIARENDERER* renderer = nullptr;

    // Decoder side: touched by the main thread only before the thread starts.
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* converter = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int64_t startPts = 0;
    int64_t frameTime = 0; // 100 ns
    int64_t framesDecoded = 0;
    bool draining = false;
    MEDIAFORMAT agreed;
    int32_t pitch = 0;
    std::vector<uint8_t> topDown;
    std::vector<uint8_t> sample;

    std::thread thread;
    std::mutex mutex; // guards the run state and the requests between the caller and the decoder thread
    std::condition_variable wake;
    RUNSTATE run = RUN_STOPPED;
    bool quit = false;
    bool seekRequest = false;
    double seekTarget = 0;
    bool ended = false;           // the last frame was handed over
    bool completePending = false; // EC_COMPLETE not yet taken
    double shownUntil = 0;        // stream time at which the last handed-over frame's time ends
    double base = 0;              // clock time at stream time 0 while running
    double frozen = 0;            // stream time while not running
    std::atomic<int64_t> delivered{0};

    // The thread is told to quit and joined before the decoder's objects are freed.
    ~STATE()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        sws_freeContext(converter);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    // Stream time in seconds: the clock's time since the stream's start while running, else the time
    // it stood at when paused or stopped. Read under the mutex.
    double StreamTime() const { return run == RUN_RUNNING ? clock->Now() - base : frozen; }

    // 1 a frame, 0 the end of the stream.
    int NextFrame()
    {
        for (;;) {
            const int got = avcodec_receive_frame(decoder, frame);
            if (got == 0)
                return 1;
            if (got != AVERROR(EAGAIN) || draining)
                return 0;
            if (av_read_frame(format, packet) < 0) {
                draining = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                avcodec_send_packet(decoder, packet); // a corrupt packet is dropped; decoding goes on
            av_packet_unref(packet);
        }
    }

    // Converts the decoded frame into the bottom-up sample; false when it cannot.
    bool Convert()
    {
        const int w = agreed.width;
        const int h = agreed.height;
        if (frame->width != w || frame->height != h)
            return false;
        converter = sws_getCachedContext(converter, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGR24,
                                         SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!converter)
            return false;
        uint8_t* planes[4] = {topDown.data(), nullptr, nullptr, nullptr};
        int strides[4] = {pitch, 0, 0, 0};
        if (sws_scale(converter, frame->data, frame->linesize, 0, h, planes, strides) != h)
            return false;
        for (int row = 0; row < h; ++row)
            std::memcpy(&sample[size_t(h - 1 - row) * pitch], &topDown[size_t(row) * pitch], size_t(pitch));
        return true;
    }

    // The decoded frame's time in 100 ns units from the stream's start; a frame without a time is
    // placed by its count at the nominal frame rate.
    int64_t FrameTime100ns()
    {
        int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return framesDecoded * frameTime;
        return av_rescale_q(pts - startPts, timeBase, AVRational{1, 10000000});
    }

    // Seeks to the key frame at or before the time and drops what the decoder held.
    void Seek(double seconds)
    {
        const int64_t target = startPts + av_rescale_q(int64_t(seconds * AV_TIME_BASE), AV_TIME_BASE_Q, timeBase);
        av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        draining = false;
        framesDecoded = 0;
    }

    // The decoder thread. Each turn, under the mutex: quit, or seek as asked, or sleep while stopped or
    // ended; otherwise decode the next frame outside the lock, wait until its time comes (polling the
    // clock in short slices, since an injected clock does not wake anyone), and hand it over outside
    // the lock. At the end of the stream the completion event is raised once the last frame's time is
    // over.
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (quit)
                return;
            if (seekRequest) {
                seekRequest = false;
                const double to = seekTarget;
                lock.unlock();
                Seek(to);
                lock.lock();
                shownUntil = to;
                continue;
            }
            if (ended || run == RUN_STOPPED) {
                wake.wait(lock);
                continue;
            }
            lock.unlock();
            const int got = NextFrame();
            const bool usable = got == 1 && Convert();
            const int64_t time = got == 1 ? FrameTime100ns() : 0;
            if (got == 1)
                ++framesDecoded;
            lock.lock();
            if (got == 0) {
                // The end comes once the last frame has had its time, so the game gets to draw it.
                while (!quit && !seekRequest && !(run == RUN_RUNNING && StreamTime() >= shownUntil))
                    wake.wait_for(lock, kWaitSlice);
                if (quit || seekRequest)
                    continue;
                ended = true;
                completePending = true;
                wake.notify_all();
                continue;
            }
            if (!usable)
                continue;
            // Hold the frame until its time; a seek or the end of the graph drops it.
            const double due = double(time) / 1e7;
            while (!quit && !seekRequest && !(run == RUN_RUNNING && StreamTime() >= due))
                wake.wait_for(lock, kWaitSlice);
            if (quit || seekRequest)
                continue;
            shownUntil = due + double(frameTime) / 1e7;
            lock.unlock();
            MEDIASAMPLE s;
            s.data = sample.data();
            s.size = int32_t(sample.size());
            s.time = time;
            renderer->DoRenderSample(&s);
            delivered.fetch_add(1, std::memory_order_relaxed);
            lock.lock();
        }
    }

    // Control calls are the main thread's: one from the decoder thread would wait on itself.
    bool OnDecoderThread() const { return thread.joinable() && std::this_thread::get_id() == thread.get_id(); }

    // The thread starts on the first Run or Pause and lives until the graph goes.
    void StartThread()
    {
        if (!thread.joinable())
            thread = std::thread([this] { Loop(); });
    }
};

MEDIAGRAPH::MEDIAGRAPH(MEDIACLOCK* clock) : m_state(std::make_unique<STATE>())
{
    QuietLibraries();
    if (clock)
        m_state->clock = clock;
}

MEDIAGRAPH::~MEDIAGRAPH() = default;

// The one renderer frames go to (not owned); it cannot change once playback has started.
HRESULT MEDIAGRAPH::AddFilter(MEDIARENDERER* renderer)
{
    if (!renderer)
        return E_POINTER;
    if (m_state->thread.joinable())
        return VFW_E_WRONG_STATE;
    m_state->renderer = renderer;
    return S_OK;
}

HRESULT MEDIAGRAPH::AddSourceFilter(const char* path)
{
    STATE& s = *m_state;
    if (!path)
        return E_POINTER;
    if (s.format || s.thread.joinable())
        return VFW_E_WRONG_STATE;
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return VFW_E_NOT_FOUND;
    if (avformat_open_input(&s.format, path, nullptr, nullptr) < 0)
        return VFW_E_UNKNOWN_FILE_TYPE;
    if (avformat_find_stream_info(s.format, nullptr) < 0) {
        avformat_close_input(&s.format);
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    return S_OK;
}

HRESULT MEDIAGRAPH::Render()
{
    STATE& s = *m_state;
    if (!s.format || !s.renderer)
        return E_UNEXPECTED;
    if (s.decoder)
        return VFW_E_WRONG_STATE;
    // The thread starts only once a decoder is set: until then the decoder side is this thread's.
    VSK_ASSERT(!s.thread.joinable(), "a decoder set up while the decoder thread runs");
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        AVStream* stream = s.format->streams[i];
        const AVCodecParameters* params = stream->codecpar;
        if (params->codec_type != AVMEDIA_TYPE_VIDEO || params->width <= 0 || params->height <= 0 ||
            params->width > kMaxFrameSide || params->height > kMaxFrameSide)
            continue;
        const AVCodec* codec = avcodec_find_decoder(params->codec_id);
        if (!codec)
            continue;
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, params) < 0 || avcodec_open2(decoder, codec, nullptr) < 0) {
            avcodec_free_context(&decoder);
            continue;
        }
        MEDIAFORMAT format;
        format.formatType = MEDIAFORMAT::FORMAT_VIDEOINFO;
        format.majorType = MEDIAFORMAT::MAJOR_VIDEO;
        format.subType = MEDIAFORMAT::SUBTYPE_RGB24;
        format.width = params->width;
        format.height = params->height;
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        format.avgTimePerFrame = rate.num > 0 ? av_rescale(10000000, rate.den, rate.num) : 0;
        if (s.renderer->CheckMediaType(&format) != S_OK || FAILED(s.renderer->SetMediaType(&format))) {
            avcodec_free_context(&decoder);
            continue;
        }
        s.decoder = decoder;
        s.stream = int(i);
        s.timeBase = stream->time_base;
        s.startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        s.frameTime = format.avgTimePerFrame;
        s.agreed = format;
        s.pitch = (format.width * 3 + 3) & ~3;
        s.topDown.assign(size_t(s.pitch) * format.height, 0);
        s.sample.assign(size_t(s.pitch) * format.height, 0);
        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();
        for (unsigned j = 0; j < s.format->nb_streams; ++j)
            if (int(j) != s.stream)
                s.format->streams[j]->discard = AVDISCARD_ALL;
        return S_OK;
    }
    return VFW_E_CANNOT_RENDER;
}

// Runs from the current stream time: the clock base is set so the stream time carries on.
HRESULT MEDIAGRAPH::Run()
{
    STATE& s = *m_state;
    VSK_ASSERT(!s.OnDecoderThread(), "a control call from the decoder thread");
    if (!s.decoder)
        return VFW_E_WRONG_STATE;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.run != STATE::RUN_RUNNING) {
            s.base = s.clock->Now() - s.frozen;
            s.run = STATE::RUN_RUNNING;
        }
    }
    s.StartThread();
    s.wake.notify_all();
    return S_OK;
}

// Freezes the stream time; the thread holds the next frame.
HRESULT MEDIAGRAPH::Pause()
{
    STATE& s = *m_state;
    VSK_ASSERT(!s.OnDecoderThread(), "a control call from the decoder thread");
    if (!s.decoder)
        return VFW_E_WRONG_STATE;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.frozen = s.StreamTime();
        s.run = STATE::RUN_PAUSED;
    }
    s.StartThread();
    s.wake.notify_all();
    return S_OK;
}

// Stops the thread's work; the stream time is kept for a later Run.
HRESULT MEDIAGRAPH::Stop()
{
    STATE& s = *m_state;
    VSK_ASSERT(!s.OnDecoderThread(), "a control call from the decoder thread");
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.frozen = s.StreamTime();
        s.run = STATE::RUN_STOPPED;
    }
    s.wake.notify_all();
    return S_OK;
}

// Seeks (a negative time reads as 0): the request is carried out by the thread, and an end already
// reached is forgotten.
HRESULT MEDIAGRAPH::put_CurrentPosition(double seconds)
{
    STATE& s = *m_state;
    VSK_ASSERT(!s.OnDecoderThread(), "a control call from the decoder thread");
    if (!s.decoder)
        return E_UNEXPECTED;
    if (seconds < 0)
        seconds = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.seekRequest = true;
        s.seekTarget = seconds;
        s.ended = false;
        s.completePending = false;
        s.frozen = seconds;
        s.base = s.clock->Now() - seconds;
    }
    s.wake.notify_all();
    return S_OK;
}

// The clip's length in seconds: the container's, else the stream's; 0 when neither is known.
HRESULT MEDIAGRAPH::get_Duration(double* seconds)
{
    STATE& s = *m_state;
    if (!seconds)
        return E_POINTER;
    *seconds = 0;
    if (!s.format)
        return E_UNEXPECTED;
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration > 0) {
        *seconds = double(s.format->duration) / AV_TIME_BASE;
    } else if (s.stream >= 0) {
        const AVStream* stream = s.format->streams[s.stream];
        if (stream->duration != AV_NOPTS_VALUE)
            *seconds = double(stream->duration) * av_q2d(stream->time_base);
    }
    return S_OK;
}

HRESULT MEDIAGRAPH::GetEvent(int32_t* code, int32_t timeoutMs)
{
    STATE& s = *m_state;
    if (!code)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (timeoutMs > 0)
        s.wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.completePending; });
    if (!s.completePending)
        return E_ABORT;
    s.completePending = false;
    *code = EC_COMPLETE;
    return S_OK;
}

int64_t MEDIAGRAPH::FramesDelivered() const { return m_state->delivered.load(std::memory_order_relaxed); }

} // namespace vossik

// The ASF codec's media reader over libavformat and libavcodec.
//
// The file arrives as the codec's read-only stream; libavformat's ASF demuxer reads it through
// an I/O context whose callbacks call that stream, and a WMA decoder of libavcodec decodes the
// selected audio stream. The header's file properties (play duration, preroll, the seekable
// flag) are read here straight from the stream, since the demuxer keeps its flags to itself;
// the markers come from the demuxer as chapters, their times already without the preroll.
//
// Decoded frames are turned into interleaved integer PCM (16-bit; 32-bit from decoders that
// give 32-bit integers), float samples as libswresample turns them (x * 32768, rounded to
// nearest, clipped), and handed out in pieces no larger than the sample size the output format
// announced, so the codec's block buffer always takes a whole piece.
//
// Positions are frames (samples per channel). A frame's first sample comes from its packet's
// time (milliseconds in ASF), put on the grid of the frame lengths seen so far, which WMA keeps
// fixed, so rounding to whole milliseconds does not move it. The decoders give their first frame
// for a later packet than the first (WMA 2 for the third), so position 0 is the first decoded
// frame's, which the stream's selection decodes at once. A seek asks the demuxer for a point two
// frames before the target and drops decoded samples up to the target: the decoder's overlap is
// primed, and the first sample handed out is the target's.
#include "audio/codec/AsfReaderLibav.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

namespace SONO {

namespace {

constexpr HResult kE_FAIL = int32_t(0x80004005u);
constexpr int kIoBufferBytes = 32768;
// The engine streams whole blocks of at most 16 KB: a larger piece could not be streamed.
constexpr uint32_t kMostPieceBytes = 16384;
constexpr int64_t kTicksPerSecond = 10000000;  // ASF times are in 100-ns units
constexpr int kSelectionOn = 2;
// Frames decoded before a seek's target to prime the decoder; the length used before any frame
// has been seen is WMA's longest.
constexpr int kPrimingFrames = 2;
constexpr int64_t kLongestWmaFrame = 8192;

// The header object and the file properties object, as ASF identifiers are stored.
const uint8_t kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kFilePropertiesObject[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint32_t kHeaderObjectBytes = 30; // identifier, size, object count, two reserved bytes
constexpr uint32_t kObjectHeadBytes = 24;   // identifier and size
// Inside the file properties object, from its start.
constexpr uint32_t kPlayDurationAt = 64;
constexpr uint32_t kPrerollAt = 80; // milliseconds
constexpr uint32_t kFlagsAt = 88;
constexpr uint32_t kFilePropertiesBytes = 104;
constexpr uint32_t kFlagSeekable = 0x2;
// No Windows Media audio codes below 2 kbit/s: a duration the file's bytes cannot hold at that
// rate is a header that lies, and it is not believed (a length of hours from a few kilobytes
// would otherwise become a sample the engine cannot allocate).
constexpr uint64_t kLowestBitsPerSecond = 2000;

uint64_t le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The demuxer and decoders log to stderr by default; the engine reports failures itself.
void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The decoders the platform's reader would use for an ASF audio stream.
bool isWindowsMediaAudio(AVCodecID id)
{
    return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
           id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// UTF-8 into at most room - 1 UTF-16 units and a terminator; malformed bytes become '?'.
uint16_t toUtf16(const char* text, char16_t* out, uint16_t room)
{
    if (!room)
        return 0;
    uint16_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p && n + 1 < room) {
        uint32_t c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (c >= 0x80 && c < 0xC0)
            more = -1;
        c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
        for (int k = 0; k < more; ++k, ++p) {
            if ((*p & 0xC0) != 0x80) {
                more = -1;
                break;
            }
            c = c << 6 | (*p & 0x3F);
        }
        if (more < 0 || c > 0x10FFFF) {
            out[n++] = u'?';
        } else if (c >= 0x10000) {
            if (n + 2 >= room)
                break;
            out[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = char16_t(c);
        }
    }
    out[n] = 0;
    return n;
}

int16_t floatToPcm16(float x)
{
    const long v = lrintf(x * 32768.0f);
    return int16_t(std::clamp(v, -32768L, 32767L));
}

class LibavAsfReader final : public AsfReader {
public:
    ~LibavAsfReader() override { close(); }
    HResult openStream(CROStream* stream) override;
    bool hasProfile() override { return format_ != nullptr; }
    bool hasHeaderInfo() override { return format_ != nullptr; }
    HResult getStreamCount(uint32_t* count) override;
    HResult getStream(uint32_t index, uint16_t* number, uint32_t* majorType) override;
    HResult setRange(uint64_t start, int64_t duration) override;
    HResult setStreamsSelected(uint16_t stream, int selection) override;
    HResult setReadStreamSamples(uint16_t stream, bool compressed) override;
    HResult getOutputCount(uint32_t* count) override;
    HResult getOutputFormat(uint32_t output, AsfOutputFormat* format) override;
    HResult getAttributeByName(const char* name, void* value, uint16_t* length) override;
    HResult getMarkerCount(uint16_t* count) override;
    HResult getMarker(uint16_t index, char16_t* name, uint16_t* nameLength, uint64_t* time) override;
    HResult getNextSample(uint16_t stream, const uint8_t** data, uint32_t* length) override;
    void releaseSample() override {}
    HResult close() override;

private:
    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seekStream(void* opaque, int64_t offset, int whence);
    void readFileProperties();
    HResult openDecoder();
    HResult decodeNext();
    bool takeFrame();
    int64_t framePosition(int64_t pts) const;
    int channels() const { return decoder_ ? decoder_->ch_layout.nb_channels : 0; }
    uint32_t frameBytes() const { return uint32_t(channels() * bytesPerSample_); }

    CROStream* stream_ = nullptr; // one reference of ours
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    int streamIndex_ = -1;
    uint16_t streamNumber_ = 0;

    bool haveProperties_ = false;
    uint64_t duration_ = 0; // 100 ns, without the preroll
    uint32_t flags_ = 0;

    int bytesPerSample_ = 2;
    uint32_t pieceBytes_ = 0; // the sample size announced: the most a piece handed out holds
    std::vector<uint8_t> pcm_; // the current frame, converted
    size_t pcmOffset_ = 0;
    int64_t grid_ = 0;       // the gcd of the frame lengths seen; 0 before the first
    int64_t origin_ = -1;    // the first decoded sample's position from the packets' times
    int64_t nextFrame_ = 0;  // position of the next decoded sample, from the packets' times
    int64_t dropUntil_ = 0;  // samples before this position are dropped
    bool draining_ = false;
};

int LibavAsfReader::readPacket(void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<LibavAsfReader*>(opaque);
    uint32_t got = 0;
    self->stream_->Read(buffer, uint32_t(std::max(size, 0)), &got);
    return got ? int(got) : AVERROR_EOF;
}

int64_t LibavAsfReader::seekStream(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<LibavAsfReader*>(opaque);
    if (whence & AVSEEK_SIZE) {
        StreamStat stat;
        return self->stream_->Stat(&stat, CROStream::STATFLAG_NONAME) == kS_OK ? int64_t(stat.size) : -1;
    }
    static const int kOrigins[] = {CROStream::SEEK_SET_, CROStream::SEEK_CUR_, CROStream::SEEK_END_};
    const int origin = whence & ~AVSEEK_FORCE;
    if (origin < SEEK_SET || origin > SEEK_END || offset < INT32_MIN || offset > INT32_MAX)
        return -1;
    uint64_t at = 0;
    return self->stream_->Seek(offset, kOrigins[origin], &at) == kS_OK ? int64_t(at) : -1;
}

// The file properties object among the header's objects: its play duration less the preroll, and
// its flags. A header without one, or with a duration the file cannot hold, leaves the
// attributes unknown.
void LibavAsfReader::readFileProperties()
{
    uint8_t head[kFilePropertiesBytes];
    uint32_t got = 0;
    StreamStat stat;
    if (stream_->Stat(&stat, CROStream::STATFLAG_NONAME) != kS_OK ||
        stream_->Seek(0, CROStream::SEEK_SET_, nullptr) != kS_OK)
        return;
    stream_->Read(head, kHeaderObjectBytes, &got);
    if (got != kHeaderObjectBytes || std::memcmp(head, kHeaderObject, 16) != 0)
        return;
    const uint64_t end = std::min<uint64_t>(le64(head + 16), stat.size);
    const uint32_t objects = le32(head + 24);
    uint64_t at = kHeaderObjectBytes;
    // Each object is at least its identifier and size long, so the walk ends inside the header.
    for (uint32_t i = 0; i < objects && at + kObjectHeadBytes <= end; ++i) {
        if (stream_->Seek(int64_t(at), CROStream::SEEK_SET_, nullptr) != kS_OK)
            return;
        stream_->Read(head, kObjectHeadBytes, &got);
        const uint64_t size = le64(head + 16);
        if (got != kObjectHeadBytes || size < kObjectHeadBytes || size > end - at)
            return;
        if (std::memcmp(head, kFilePropertiesObject, 16) == 0 && size >= kFilePropertiesBytes) {
            stream_->Read(head + kObjectHeadBytes, kFilePropertiesBytes - kObjectHeadBytes, &got);
            if (got != kFilePropertiesBytes - kObjectHeadBytes)
                return;
            const uint64_t play = le64(head + kPlayDurationAt);
            const uint64_t preroll = le64(head + kPrerollAt) * (kTicksPerSecond / 1000);
            duration_ = play > preroll ? play - preroll : 0;
            flags_ = le32(head + kFlagsAt);
            haveProperties_ = duration_ / kTicksPerSecond <= stat.size * 8 / kLowestBitsPerSecond;
            return;
        }
        at += size;
    }
}

HResult LibavAsfReader::openStream(CROStream* stream)
{
    if (stream_ || !stream)
        return kE_INVALIDARG;
    quietLibraries();
    stream->AddRef();
    stream_ = stream;
    readFileProperties();
    if (stream_->Seek(0, CROStream::SEEK_SET_, nullptr) != kS_OK)
        return kE_FAIL;

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return kE_OUTOFMEMORY;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &readPacket, nullptr, &seekStream);
    if (!io_) {
        av_free(buffer);
        return kE_OUTOFMEMORY;
    }
    format_ = avformat_alloc_context();
    if (!format_)
        return kE_OUTOFMEMORY;
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The header says everything the decoder needs: no probing of the packets.
    if (avformat_open_input(&format_, nullptr, av_find_input_format("asf"), nullptr) < 0) {
        format_ = nullptr; // freed by the failed open
        return kE_FAIL;
    }
    return kS_OK;
}

HResult LibavAsfReader::getStreamCount(uint32_t* count)
{
    if (!format_ || !count)
        return kE_INVALIDARG;
    *count = format_->nb_streams;
    return kS_OK;
}

// ASF stream numbers are what the demuxer keeps as the streams' ids.
HResult LibavAsfReader::getStream(uint32_t index, uint16_t* number, uint32_t* majorType)
{
    if (!format_ || index >= format_->nb_streams || !number || !majorType)
        return kE_INVALIDARG;
    const AVStream* st = format_->streams[index];
    *number = uint16_t(st->id > 0 && st->id < 0x80 ? st->id : int(index) + 1);
    const AVMediaType type = st->codecpar->codec_type;
    *majorType = type == AVMEDIA_TYPE_AUDIO ? kAsfMediaAudio : type == AVMEDIA_TYPE_VIDEO ? kAsfMediaVideo : 0;
    return kS_OK;
}

// Selects the one audio stream and opens its decoder; every other stream is skipped unread.
HResult LibavAsfReader::setStreamsSelected(uint16_t stream, int selection)
{
    if (!format_ || decoder_ || selection != kSelectionOn)
        return kE_INVALIDARG;
    for (uint32_t i = 0; i < format_->nb_streams; ++i) {
        uint16_t number = 0;
        uint32_t type = 0;
        getStream(i, &number, &type);
        if (number == stream && type == kAsfMediaAudio && streamIndex_ < 0)
            streamIndex_ = int(i);
        else
            format_->streams[i]->discard = AVDISCARD_ALL;
    }
    if (streamIndex_ < 0)
        return kE_INVALIDARG;
    streamNumber_ = stream;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!packet_ || !frame_)
        return kE_OUTOFMEMORY;
    if (const HResult h = openDecoder(); h != kS_OK)
        return h;
    switch (decoder_->sample_fmt) {
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: bytesPerSample_ = 2; break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: bytesPerSample_ = 4; break;
    default: return kE_FAIL;
    }
    if (channels() < 1 || decoder_->sample_rate < 1)
        return kE_FAIL;
    // The first frame is kept for the first read; a file that decodes to nothing reads as ended.
    const HResult first = decodeNext();
    if (first != kS_OK && first != kNS_E_NO_MORE_SAMPLES)
        return first;
    // The pieces handed out are a frame long, at most a stream's block (whole sample frames).
    const uint32_t frame =
        decoder_->frame_size > 0 ? uint32_t(decoder_->frame_size) * frameBytes() : uint32_t(pcm_.size());
    pieceBytes_ = std::max(std::min(frame, kMostPieceBytes) / frameBytes() * frameBytes(), frameBytes());
    return kS_OK;
}

// A fresh decoder for the selected stream. A seek makes a new one too: a flush keeps the WMA
// decoders' noise generator where it was, so the bands they fill with noise would differ from
// the library's own decode of the same packets (by up to 64 at low rates); a fresh one starts it
// where the library's decode of the file starts it.
HResult LibavAsfReader::openDecoder()
{
    avcodec_free_context(&decoder_);
    const AVCodecParameters* par = format_->streams[streamIndex_]->codecpar;
    const AVCodec* codec = isWindowsMediaAudio(par->codec_id) ? avcodec_find_decoder(par->codec_id) : nullptr;
    if (!codec)
        return kE_FAIL;
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_)
        return kE_OUTOFMEMORY;
    decoder_->thread_count = 1;
    if (avcodec_parameters_to_context(decoder_, par) < 0 || avcodec_open2(decoder_, codec, nullptr) < 0)
        return kE_FAIL;
    return kS_OK;
}

// Only decoded samples are offered.
HResult LibavAsfReader::setReadStreamSamples(uint16_t stream, bool compressed)
{
    return decoder_ && stream == streamNumber_ && !compressed ? kS_OK : kE_INVALIDARG;
}

HResult LibavAsfReader::getOutputCount(uint32_t* count)
{
    if (!count)
        return kE_INVALIDARG;
    *count = decoder_ ? 1 : 0;
    return kS_OK;
}

HResult LibavAsfReader::getOutputFormat(uint32_t output, AsfOutputFormat* format)
{
    if (!decoder_ || output != 0 || !format)
        return kE_INVALIDARG;
    *format = {pieceBytes_, true, bytesPerSample_ * 8, channels(), int(frameBytes()), decoder_->sample_rate};
    return kS_OK;
}

HResult LibavAsfReader::getAttributeByName(const char* name, void* value, uint16_t* length)
{
    if (!name || !value || !length)
        return kE_INVALIDARG;
    if (!haveProperties_)
        return kASF_E_NOTFOUND;
    if (std::strcmp(name, "Duration") == 0 && *length >= sizeof(uint64_t)) {
        std::memcpy(value, &duration_, sizeof duration_);
        *length = sizeof duration_;
        return kS_OK;
    }
    if (std::strcmp(name, "Seekable") == 0 && *length >= sizeof(uint32_t)) {
        const uint32_t seekable = (flags_ & kFlagSeekable) ? 1 : 0;
        std::memcpy(value, &seekable, sizeof seekable);
        *length = sizeof seekable;
        return kS_OK;
    }
    return kASF_E_NOTFOUND;
}

HResult LibavAsfReader::getMarkerCount(uint16_t* count)
{
    if (!format_ || !count)
        return kE_INVALIDARG;
    *count = uint16_t(std::min<unsigned>(format_->nb_chapters, 0xFFFF));
    return kS_OK;
}

HResult LibavAsfReader::getMarker(uint16_t index, char16_t* name, uint16_t* nameLength, uint64_t* time)
{
    if (!format_ || index >= format_->nb_chapters || !name || !nameLength || !time)
        return kE_INVALIDARG;
    const AVChapter* chapter = format_->chapters[index];
    const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
    *nameLength = toUtf16(title ? title->value : "", name, uint16_t(*nameLength + 1));
    const int64_t ticks = av_rescale_q(chapter->start, chapter->time_base, AVRational{1, int(kTicksPerSecond)});
    *time = uint64_t(std::max<int64_t>(ticks, 0));
    return kS_OK;
}

// A range is a start: the reading goes on from there to the end.
HResult LibavAsfReader::setRange(uint64_t start, int64_t)
{
    if (!format_)
        return kE_INVALIDARG;
    if (!decoder_) // before the stream is chosen, only the start is a range
        return start == 0 ? kS_OK : kE_INVALIDARG;
    if (haveProperties_ && start > duration_)
        return kE_INVALIDARG;
    const int rate = decoder_->sample_rate;
    const int64_t target =
        std::max<int64_t>(origin_, 0) + av_rescale_rnd(int64_t(start), rate, kTicksPerSecond, AV_ROUND_DOWN);
    const int64_t seekTo = std::max<int64_t>(0, target - kPrimingFrames * (grid_ ? grid_ : kLongestWmaFrame));
    const AVStream* st = format_->streams[streamIndex_];
    const int64_t ts = av_rescale_q(seekTo, AVRational{1, rate}, st->time_base);
    if (av_seek_frame(format_, streamIndex_, ts, AVSEEK_FLAG_BACKWARD) < 0 || openDecoder() != kS_OK)
        return kE_FAIL;
    pcm_.clear();
    pcmOffset_ = 0;
    nextFrame_ = seekTo;
    dropUntil_ = target;
    draining_ = false;
    return kS_OK;
}

// Where a frame of that packet time starts, in samples, on the frame grid when it is close.
int64_t LibavAsfReader::framePosition(int64_t pts) const
{
    const AVStream* st = format_->streams[streamIndex_];
    const int64_t at = av_rescale_q_rnd(pts, st->time_base, AVRational{1, decoder_->sample_rate},
                                        AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (grid_ <= 0)
        return at;
    const int64_t snapped = (at + grid_ / 2) / grid_ * grid_;
    return std::llabs(snapped - at) <= grid_ / 4 ? snapped : at;
}

// Converts the decoded frame, less what lies before the drop point; false when nothing is left.
bool LibavAsfReader::takeFrame()
{
    const int64_t count = frame_->nb_samples;
    if (count <= 0)
        return false;
    grid_ = std::gcd(grid_, count);
    const int64_t start = frame_->pts != AV_NOPTS_VALUE ? framePosition(frame_->pts) : nextFrame_;
    if (origin_ < 0)
        origin_ = start;
    nextFrame_ = start + count;
    if (nextFrame_ <= dropUntil_)
        return false;
    const int64_t first = std::max<int64_t>(dropUntil_ - start, 0);
    const int ch = channels();
    const size_t samples = size_t(count - first) * size_t(ch);
    pcm_.resize(samples * size_t(bytesPerSample_));
    pcmOffset_ = 0;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame_->format));
    // Sample s of channel c, whatever the layout.
    auto at = [&](int64_t s, int c) -> const uint8_t* {
        const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame_->format));
        return planar ? frame_->extended_data[c] + s * bytes : frame_->extended_data[0] + (s * ch + c) * bytes;
    };
    switch (frame_->format) {
    case AV_SAMPLE_FMT_FLTP: {
        auto* out = reinterpret_cast<int16_t*>(pcm_.data());
        for (int c = 0; c < ch; ++c) {
            const float* in = reinterpret_cast<const float*>(frame_->extended_data[c]) + first;
            for (int64_t s = 0; s < count - first; ++s)
                out[s * ch + c] = floatToPcm16(in[s]);
        }
        break;
    }
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: {
        const bool isFloat = frame_->format == AV_SAMPLE_FMT_FLT;
        uint8_t* out = pcm_.data();
        for (int64_t s = first; s < count; ++s)
            for (int c = 0; c < ch; ++c, out += bytesPerSample_) {
                if (isFloat) {
                    float x;
                    std::memcpy(&x, at(s, c), sizeof x);
                    const int16_t v = floatToPcm16(x);
                    std::memcpy(out, &v, sizeof v);
                } else {
                    std::memcpy(out, at(s, c), size_t(bytesPerSample_));
                }
            }
        break;
    }
    default: return false;
    }
    return true;
}

// The next decoded frame into pcm_: packets of the selected stream into the decoder until it
// gives one; at the end of the file the decoder is drained.
HResult LibavAsfReader::decodeNext()
{
    for (;;) {
        int r = avcodec_receive_frame(decoder_, frame_);
        if (r == 0) {
            const bool kept = takeFrame();
            av_frame_unref(frame_);
            if (kept)
                return kS_OK;
            continue;
        }
        if (r == AVERROR_EOF)
            return kNS_E_NO_MORE_SAMPLES;
        if (r != AVERROR(EAGAIN))
            return kE_FAIL;
        r = av_read_frame(format_, packet_);
        if (r == AVERROR_EOF) {
            if (draining_)
                return kNS_E_NO_MORE_SAMPLES;
            draining_ = true;
            avcodec_send_packet(decoder_, nullptr);
            continue;
        }
        if (r < 0)
            return kE_FAIL;
        // A packet the decoder refuses is skipped, as players do with a damaged one.
        if (packet_->stream_index == streamIndex_)
            avcodec_send_packet(decoder_, packet_);
        av_packet_unref(packet_);
    }
}

HResult LibavAsfReader::getNextSample(uint16_t stream, const uint8_t** data, uint32_t* length)
{
    if (!decoder_ || stream != streamNumber_ || !data || !length)
        return kE_INVALIDARG;
    if (pcmOffset_ >= pcm_.size()) {
        const HResult r = decodeNext();
        if (r != kS_OK)
            return r;
    }
    const size_t n = std::min<size_t>(pcm_.size() - pcmOffset_, pieceBytes_);
    *data = pcm_.data() + pcmOffset_;
    *length = uint32_t(n);
    pcmOffset_ += n;
    return kS_OK;
}

HResult LibavAsfReader::close()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (format_)
        avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (stream_)
        stream_->Release();
    stream_ = nullptr;
    streamIndex_ = -1;
    return kS_OK;
}

} // namespace

HResult createLibavAsfReader(AsfReader** reader)
{
    if (!reader)
        return kE_INVALIDARG;
    *reader = new (std::nothrow) LibavAsfReader();
    return *reader ? kS_OK : kE_OUTOFMEMORY;
}

} // namespace SONO

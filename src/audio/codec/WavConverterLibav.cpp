// The WAV codec's converter for compressed format tags, over libavcodec.
//
// The fmt chunk becomes the decoder's parameters (channels, rate, block alignment, bits and the
// bytes after the size field as its extra data), and the decoder's own rule for a packet's
// duration gives the frames of one block, which fixes the sound's length before anything is
// decoded. Blocks go to the decoder as packets of one block, or of as many blocks as make
// kFramesPerPacket frames where a block is a single frame (the G.711 laws), and every block
// yields exactly its frames: what a damaged block does not give is silence, so positions never
// drift from the blocks they were computed from. A decoding error empties the decoder, which
// then starts afresh at the next packet.
#include "audio/codec/WavConverterLibav.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "platform/ByteOrder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace SONO {

namespace {

// Byte offsets inside the fmt chunk's body.
constexpr uint32_t kFormatTag = 0;        // le16
constexpr uint32_t kFormatChannels = 2;   // le16
constexpr uint32_t kFormatRate = 4;       // le32
constexpr uint32_t kFormatBytesRate = 8;  // le32, average bytes a second
constexpr uint32_t kFormatBlockAlign = 12; // le16
constexpr uint32_t kFormatBits = 14;      // le16
constexpr uint32_t kFormatExtraSize = 16; // le16, bytes of format-specific data after it
constexpr uint32_t kFormatExtra = 18;

constexpr uint32_t kFramesPerPacket = 1024;
// GSM 6.10 carries its long-term predictor's history and its synthesis filter's state from
// frame to frame, and on a steady tone a decoder started seconds early still differs from the
// continuous decode by hundreds of steps. So a seek decodes from up to 30 s of blocks before
// its target (the decoder runs about 1,500 times faster than real time: some 20 ms): within the
// file's first 30 s a seek lands exactly where a play from the start is.
constexpr uint32_t kGsmPrimingBlocks = 750;
// A block of more decoded bytes than this is no real format: refused before any allocation.
constexpr uint64_t kMostDecodedBytes = 1u << 22;

// The decoders log to stderr by default; the engine reports failures itself.
void quietLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVCodecID decoderOf(uint16_t tag)
{
    switch (tag) {
    case WavConverter::TAG_MS_ADPCM: return AV_CODEC_ID_ADPCM_MS;
    case WavConverter::TAG_ALAW: return AV_CODEC_ID_PCM_ALAW;
    case WavConverter::TAG_MULAW: return AV_CODEC_ID_PCM_MULAW;
    case WavConverter::TAG_GSM610: return AV_CODEC_ID_GSM_MS;
    default: return AV_CODEC_ID_NONE;
    }
}

// The decoder's parameters from the fmt body; null when they cannot be allocated.
AVCodecParameters* parametersOf(const uint8_t* format, uint32_t formatBytes, AVCodecID id)
{
    AVCodecParameters* p = avcodec_parameters_alloc();
    if (!p)
        return nullptr;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = id;
    p->codec_tag = vossik::LoadLE16(format + kFormatTag);
    av_channel_layout_default(&p->ch_layout, vossik::LoadLE16(format + kFormatChannels));
    p->sample_rate = int(std::min<uint32_t>(vossik::LoadLE32(format + kFormatRate), 0x7FFFFFFF));
    p->bit_rate = int64_t(vossik::LoadLE32(format + kFormatBytesRate)) * 8;
    p->block_align = vossik::LoadLE16(format + kFormatBlockAlign);
    p->bits_per_coded_sample = vossik::LoadLE16(format + kFormatBits);
    const uint32_t extra =
        formatBytes > kFormatExtra ? std::min<uint32_t>(vossik::LoadLE16(format + kFormatExtraSize), formatBytes - kFormatExtra) : 0;
    if (extra) {
        p->extradata = static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata) {
            avcodec_parameters_free(&p);
            return nullptr;
        }
        std::memcpy(p->extradata, format + kFormatExtra, extra);
        p->extradata_size = int(extra);
    }
    return p;
}

} // namespace

// Steps: the tag's decoder and the frames of a block from the fmt fields; the decoder opened on
// them; its output checked to be 16-bit PCM of the file's channel count; the packet made.
Result WavConverter::open(const uint8_t* format, uint32_t formatBytes, WavConverter** out)
{
    *out = nullptr;
    if (!format || formatBytes < kFormatExtraSize)
        return ERR_FORMAT;
    const AVCodecID id = decoderOf(vossik::LoadLE16(format + kFormatTag));
    const int channels = vossik::LoadLE16(format + kFormatChannels);
    const uint32_t blockAlign = vossik::LoadLE16(format + kFormatBlockAlign);
    const AVCodec* codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
    if (!codec || channels == 0 || blockAlign == 0)
        return ERR_FORMAT;
    quietLibraries();

    AVCodecParameters* parameters = parametersOf(format, formatBytes, id);
    if (!parameters)
        return ERR_MEMORY;
    const int frames = av_get_audio_frame_duration2(parameters, int(blockAlign));
    void* memory = SONO_CALLOC(sizeof(WavConverter));
    if (!memory) {
        avcodec_parameters_free(&parameters);
        return ERR_MEMORY;
    }
    WavConverter* c = new (memory) WavConverter;
    c->channels_ = channels;
    c->blockAlign_ = blockAlign;
    c->framesPerBlock_ = frames > 0 ? uint32_t(frames) : 0;
    c->primingBlocks_ = id == AV_CODEC_ID_GSM_MS ? kGsmPrimingBlocks : 0;
    c->packetBlocks_ = c->framesPerBlock_ && c->framesPerBlock_ < kFramesPerPacket ? kFramesPerPacket / c->framesPerBlock_ : 1;
    Result r = ERR_FORMAT;
    if (c->framesPerBlock_ && uint64_t(c->framesPerBlock_) * uint32_t(channels) * 2 <= kMostDecodedBytes) {
        r = ERR_MEMORY;
        c->decoder_ = avcodec_alloc_context3(codec);
        c->packet_ = av_packet_alloc();
        c->frame_ = av_frame_alloc();
        c->packetBytes_ = static_cast<uint8_t*>(SONO_CALLOC(c->packetBlocks_ * blockAlign + AV_INPUT_BUFFER_PADDING_SIZE));
        if (c->decoder_ && c->packet_ && c->frame_ && c->packetBytes_) {
            r = ERR_FORMAT;
            c->decoder_->thread_count = 1;
            if (avcodec_parameters_to_context(c->decoder_, parameters) >= 0 && avcodec_open2(c->decoder_, codec, nullptr) >= 0 &&
                c->decoder_->ch_layout.nb_channels == channels &&
                (c->decoder_->sample_fmt == AV_SAMPLE_FMT_S16 || c->decoder_->sample_fmt == AV_SAMPLE_FMT_S16P))
                r = RESULT_OK;
        }
    }
    avcodec_parameters_free(&parameters);
    if (r != RESULT_OK) {
        c->release();
        return r;
    }
    *out = c;
    return RESULT_OK;
}

WavConverter::~WavConverter()
{
    avcodec_free_context(&decoder_);
    av_packet_free(&packet_); // its data is packetBytes_, never the library's
    av_frame_free(&frame_);
    if (packetBytes_)
        SONO_FREE(packetBytes_);
}

void WavConverter::release()
{
    this->~WavConverter();
    SONO_FREE(this);
}

void WavConverter::restart()
{
    avcodec_flush_buffers(decoder_);
}

// Copies the decoded frame's samples into pcm from sample `at`, interleaved, up to sample `end`.
// A frame of another layout or width than the decoder announced is left out.
uint32_t WavConverter::takeFrames(int16_t* pcm, uint32_t at, uint32_t end)
{
    const uint32_t ch = uint32_t(channels_);
    if (frame_->ch_layout.nb_channels != channels_ || frame_->nb_samples <= 0)
        return at;
    const uint32_t frames = std::min<uint32_t>(uint32_t(frame_->nb_samples), (end - at) / ch);
    if (frame_->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(pcm + at, frame_->data[0], size_t(frames) * ch * 2);
    } else if (frame_->format == AV_SAMPLE_FMT_S16P) {
        for (uint32_t c = 0; c < ch; ++c) {
            const int16_t* plane = reinterpret_cast<const int16_t*>(frame_->extended_data[c]);
            for (uint32_t i = 0; i < frames; ++i)
                pcm[at + i * ch + c] = plane[i];
        }
    } else {
        return at;
    }
    return at + frames * ch;
}

Result WavConverter::convert(const uint8_t* blocks, uint32_t bytes, int16_t* pcm, uint32_t pcmBytes, uint32_t* written)
{
    *written = 0;
    const uint32_t blockSamples = framesPerBlock_ * uint32_t(channels_);
    const uint32_t room = pcmBytes / 2;
    uint32_t at = 0;
    for (uint32_t done = 0; bytes - done >= blockAlign_ && room - at >= blockSamples;) {
        const uint32_t n = std::min({(bytes - done) / blockAlign_, packetBlocks_, (room - at) / blockSamples});
        const uint32_t size = n * blockAlign_;
        std::memcpy(packetBytes_, blocks + done, size);
        std::memset(packetBytes_ + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet_->data = packetBytes_;
        packet_->size = int(size);
        const uint32_t end = at + n * blockSamples;
        int r = avcodec_send_packet(decoder_, packet_);
        while (r >= 0) {
            r = avcodec_receive_frame(decoder_, frame_);
            if (r >= 0) {
                at = takeFrames(pcm, at, end);
                av_frame_unref(frame_);
            }
        }
        if (r != AVERROR(EAGAIN))
            avcodec_flush_buffers(decoder_); // nothing of a refused packet stays behind
        std::fill(pcm + at, pcm + end, int16_t(0));
        at = end;
        done += size;
    }
    *written = at * 2;
    return RESULT_OK;
}

} // namespace SONO

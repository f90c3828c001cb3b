// CELT frames through libopus's custom mode. A stream is a run of frames, each an 8-byte
// little-endian header (magic, compressed size) and the compressed bytes; one frame is
// 512 samples of one channel pair, pairs of a wider stream following each other in
// channel order with the odd last channel in a mono frame. Junk before a header is
// skipped 5 bytes at a time (the header is read again 3 bytes back).
//
// Seeks assume a constant compressed size per frame group and decode one group before
// the target so that the decoder's overlap has settled.
#include "audio/codec/CodecCELT.h"
#include "audio/codec/Codec.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <opus/opus_custom.h>
#include <opus/opus_defines.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SONO {

namespace {

constexpr int kRate = 44100;
constexpr uint32_t kMonoFrameBytes = kCeltFrameSamples * 2;
constexpr uint32_t kSkipPiece = 2048;
constexpr uint32_t kFlagDropping = 0x10; // set while a seek decodes and drops its pre-roll
constexpr uint32_t kFlagNoDropMark = 0x4;
constexpr int kMaxChannels = 16;
constexpr int kMonoDecoder = kMaxChannels / 2; // the decoder slot after the pairs'
constexpr uint32_t kFrameHeaderBytes = 8;
constexpr int kFrameMagic = 0;  // le32 kCeltFrameMagic
constexpr int kFrameSize = 4;   // le32 compressed bytes that follow
constexpr int kResyncBack = 3;  // a header missed moves the read on by 5 bytes
constexpr uint32_t kDecoderAlign = 16;

// celtInitModes kinds
constexpr int kModesMono = 0;
constexpr int kModesStereo = 1;
constexpr int kModesBoth = 2;

std::mutex gModeLock; // guards the shared decoder modes and their use count
OpusCustomMode* gModes[2] = {}; // by kind: kModesMono, kModesStereo
int gModeUses = 0;

// The decoders (one per channel pair and one mono), their memory, and one frame's buffers.
struct CeltCodec {
    OpusCustomDecoder* decoders[kMaxChannels / 2 + 1]; // pairs, then the mono decoder
    int pairs;
    void* decoderMemory;
    bool holdsModes;
    uint8_t frame[kCeltReadBuffer];
    int16_t scratch[kCeltFrameSamples * 2];
};

// The codec's own state behind the common one.
CeltCodec* celtOf(CodecState* s) { return static_cast<CeltCodec*>(s->pluginData); }

// The shared mode for a channel count: mono or stereo.
OpusCustomMode* modeFor(int channels)
{
    std::lock_guard<std::mutex> hold(gModeLock);
    return gModes[channels == 1 ? kModesMono : kModesStereo];
}

// The next frame's compressed bytes into c->frame.
Result readFrame(Codec* codec, CeltCodec* c, uint32_t* bytes)
{
    uint8_t header[kFrameHeaderBytes];
    for (;;) {
        uint32_t got = 0;
        Result r = codec->file->read(header, 1, kFrameHeaderBytes, &got);
        if (got < kFrameHeaderBytes)
            return r == RESULT_OK ? ERR_FILE_EOF : r;
        // A header that is not one moves the read on five bytes and tries again.
        if (vossik::LoadLE32(header + kFrameMagic) == kCeltFrameMagic)
            break;
        if ((r = codec->file->seek(-kResyncBack, File::SEEK_FROM_CURRENT)) != RESULT_OK)
            return r;
    }
    // The compressed size must fit the frame buffer.
    const uint32_t size = vossik::LoadLE32(header + kFrameSize);
    if (size > kCeltReadBuffer)
        return ERR_INTERNAL;
    uint32_t got = 0;
    Result r = codec->file->read(c->frame, 1, size, &got);
    if (got < size)
        return r == RESULT_OK ? ERR_FILE_EOF : r;
    *bytes = size;
    return RESULT_OK;
}

// Decodes one frame; anything other than a whole frame is an error.
Result decodeInto(OpusCustomDecoder* d, const uint8_t* frame, uint32_t bytes, int16_t* out)
{
    if (!d)
        return ERR_INTERNAL;
    int n = opus_custom_decode(d, frame, int(bytes), out, kCeltFrameSamples);
    return n == kCeltFrameSamples ? RESULT_OK : ERR_INTERNAL;
}

// CELT has no file form of its own: it is only opened inside banks.
Result celtOpen(CodecState*, uint32_t, CreateSoundInfo*) { return ERR_FORMAT; }

// Frees the decoders and gives back the shared modes.
Result celtClose(CodecState* s)
{
    CeltCodec* c = celtOf(s);
    if (!c)
        return RESULT_OK;
    if (c->decoderMemory)
        SONO_FREE(c->decoderMemory);
    c->decoderMemory = nullptr;
    std::memset(c->decoders, 0, sizeof c->decoders);
    if (c->holdsModes)
        celtReleaseModes();
    c->holdsModes = false;
    return RESULT_OK;
}

// Makes the decoders for a channel count.
Result celtInit(CodecState* s, int channels) { return celtInitDecoders(s->codec, channels); }

// One frame group: channels x 1024 bytes.
Result celtRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* codec = Codec::fromState(s);
    CeltCodec* c = celtOf(s);
    if (!c || !s->waveFormat || !codec->file)
        return ERR_INVALID_PARAM;
    const int channels = s->waveFormat->channels;
    // The caller's buffer must hold a whole group: 512 frames of every channel.
    if (channels < 1 || channels > kMaxChannels || (channels + 1) / 2 > c->pairs + 1 ||
        size < uint32_t(channels) * kMonoFrameBytes)
        return ERR_INVALID_PARAM;
    int16_t* out = static_cast<int16_t*>(buffer);
    const int groups = (channels + 1) / 2;
    for (int g = 0; g < groups; ++g) {
        uint32_t bytes = 0;
        Result r = readFrame(codec, c, &bytes);
        if (r != RESULT_OK)
            return r;
        // The odd last channel of a wider stream is a mono frame.
        const bool mono = g * 2 + 1 == channels;
        OpusCustomDecoder* d = mono ? c->decoders[kMonoDecoder] : c->decoders[g];
        // Mono and stereo decode straight into the output.
        if (channels <= 2) {
            if ((r = decodeInto(d, c->frame, bytes, out)) != RESULT_OK)
                return r;
            *read += uint32_t(channels) * kMonoFrameBytes;
            continue;
        }
        if ((r = decodeInto(d, c->frame, bytes, c->scratch)) != RESULT_OK)
            return r;
        // Interleave the pair (or the lone channel) into its place in the output frame.
        const int width = mono ? 1 : 2;
        for (int i = 0; i < kCeltFrameSamples; ++i)
            for (int k = 0; k < width; ++k)
                out[i * channels + g * 2 + k] = c->scratch[i * width + k];
        *read += uint32_t(width) * kMonoFrameBytes;
    }
    return RESULT_OK;
}

// Moves to a frame: to the group before it, then decodes and drops up to the exact frame.
Result celtSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    Codec* codec = Codec::fromState(s);
    CeltCodec* c = celtOf(s);
    if (!c || !s->waveFormat || !codec->file)
        return ERR_INVALID_PARAM;
    const CodecWaveFormat& wf = *s->waveFormat;
    const uint64_t channels = uint64_t(std::max(wf.channels, 1));
    // Every decoder starts again from silence.
    for (int i = 0; i <= kMonoDecoder; ++i)
        if (c->decoders[i])
            opus_custom_decoder_ctl(c->decoders[i], OPUS_RESET_STATE);

    // One frame group before the target, so the decoder's overlap settles before it is reached.
    const uint64_t frameBytes = channels * kMonoFrameBytes;
    const uint64_t target = 2 * channels * position;
    uint64_t frames = target / frameBytes, rest = target % frameBytes;
    if (target && frames) {
        --frames;
        rest += frameBytes;
    }
    uint64_t offset = 0;
    // Frame groups are assumed to be all the same size: the byte offset is proportional.
    const uint64_t groups = uint64_t(wf.lengthPcm) * 2 * channels / frameBytes;
    if (frames && groups)
        offset = uint64_t(wf.lengthBytes) / groups * frames;
    if (offset > wf.lengthBytes)
        offset = 0;
    Result r = codec->file->seek(int64_t(codec->dataOffset + offset));
    if (r != RESULT_OK)
        return r;

    // The pre-roll goes through the codec's read and is dropped, marked so it is not counted.
    const bool mark = !(codec->flags & kFlagNoDropMark);
    if (mark)
        codec->flags |= kFlagDropping;
    uint8_t drop[kSkipPiece];
    while (rest) {
        uint32_t got = 0;
        const uint32_t piece = uint32_t(std::min<uint64_t>(rest, kSkipPiece));
        r = codec->read(drop, piece, &got);
        rest -= got;
        if (r != RESULT_OK || got == 0)
            break;
    }
    if (mark)
        codec->flags &= ~kFlagDropping;
    return RESULT_OK;
}

// The decoders are counted with the codec's memory.
Result celtMemoryUsed(CodecState*, MemoryTracker*) { return RESULT_OK; }

// The probe's test: CELT frames come only inside banks, so the open refuses every file.
bool refusesHead(const uint8_t*, uint32_t) { return true; }

} // namespace

Result celtInitModes(int kind)
{
    if (kind < kModesMono || kind > kModesBoth)
        return ERR_INTERNAL;
    std::lock_guard<std::mutex> hold(gModeLock);
    // Each mode asked for is made once and shared by every codec.
    for (int m = kModesMono; m <= kModesStereo; ++m) {
        if (!(kind == kModesBoth || kind == m) || gModes[m])
            continue;
        int error = OPUS_OK;
        gModes[m] = opus_custom_mode_create(kRate, kCeltFrameSamples, &error);
        // A failed mode undoes what this call made, when nobody else uses them.
        if (!gModes[m] || error != OPUS_OK) {
            gModes[m] = nullptr;
            if (gModeUses == 0)
                for (OpusCustomMode*& other : gModes)
                    if (other) {
                        opus_custom_mode_destroy(other);
                        other = nullptr;
                    }
            return ERR_INTERNAL;
        }
    }
    ++gModeUses;
    return RESULT_OK;
}

void celtReleaseModes()
{
    std::lock_guard<std::mutex> hold(gModeLock);
    if (gModeUses <= 0 || --gModeUses > 0)
        return;
    // The last user destroys both modes.
    for (OpusCustomMode*& m : gModes)
        if (m) {
            opus_custom_mode_destroy(m);
            m = nullptr;
        }
}

int celtModeUses()
{
    std::lock_guard<std::mutex> hold(gModeLock);
    return gModeUses;
}

// One block holds every decoder, each prepared in place by the library, 16-byte aligned.
Result celtInitDecoders(Codec* codec, int channels)
{
    if (!codec || channels < 1 || channels > kMaxChannels)
        return ERR_INVALID_PARAM;
    CodecState* s = &codec->state;
    // The codec's state is made on first use.
    if (!s->pluginData) {
        CeltCodec* fresh = static_cast<CeltCodec*>(SONO_CALLOC(sizeof(CeltCodec)));
        if (!fresh)
            return ERR_MEMORY;
        s->pluginData = fresh;
        codec->pluginMemory = fresh;
    }
    // Decoders made before (another open of the codec) are freed and made again.
    CeltCodec* c = celtOf(s);
    celtClose(s);
    Result r = celtInitModes(channels == 1 ? kModesMono : kModesBoth);
    if (r != RESULT_OK)
        return r;
    c->holdsModes = true;
    // Sizes rounded up to the alignment so each decoder starts aligned.
    const int pairs = channels / 2;
    OpusCustomMode* mono = modeFor(1);
    OpusCustomMode* stereo = modeFor(2);
    const uint32_t monoSize =
        (uint32_t(opus_custom_decoder_get_size(mono, 1)) + kDecoderAlign - 1) & ~(kDecoderAlign - 1);
    const uint32_t stereoSize =
        stereo ? (uint32_t(opus_custom_decoder_get_size(stereo, 2)) + kDecoderAlign - 1) & ~(kDecoderAlign - 1) : 0;
    // One alignment's slack, as the block itself may start anywhere.
    const uint32_t total = stereoSize * uint32_t(pairs) + monoSize + kDecoderAlign;
    c->decoderMemory = SONO_CALLOC(total);
    if (!c->decoderMemory)
        return ERR_MEMORY;
    uint8_t* at = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(c->decoderMemory) + kDecoderAlign - 1) &
                                             ~uintptr_t(kDecoderAlign - 1));
    // A stereo decoder per channel pair.
    for (int i = 0; i < pairs; ++i, at += stereoSize) {
        c->decoders[i] = reinterpret_cast<OpusCustomDecoder*>(at);
        if (opus_custom_decoder_init(c->decoders[i], stereo, 2) != OPUS_OK ||
            celtUseBankFrames(c->decoders[i], opus_custom_decoder_ctl) != OPUS_OK)
            return ERR_INTERNAL;
    }
    // The mono decoder, for a lone last channel, after the pairs.
    c->decoders[kMonoDecoder] = reinterpret_cast<OpusCustomDecoder*>(at);
    if (opus_custom_decoder_init(c->decoders[kMonoDecoder], mono, 1) != OPUS_OK ||
        celtUseBankFrames(c->decoders[kMonoDecoder], opus_custom_decoder_ctl) != OPUS_OK)
        return ERR_INTERNAL;
    c->pairs = pairs;
    return codec->setDecodeBuffer(uint32_t(std::max(channels, 2)) * kMonoFrameBytes);
}

const CodecDescription* codecDescriptionCELT()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO CELT Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = celtOpen;
        w.refusesHead = refusesHead;
        w.close = celtClose;
        w.read = celtRead;
        w.setPosition = celtSetPosition;
        w.init = celtInit;
        w.getMemoryUsed = celtMemoryUsed;
        w.soundType = SOUND_TYPE_UNKNOWN;
        w.objectSize = 6000;
        return w;
    }();
    return &d;
}

} // namespace SONO

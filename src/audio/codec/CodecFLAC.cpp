// FLAC through libFLAC's stream decoder: the library reads the engine's file through the
// callbacks below and writes each decoded block into the codec's PCM buffer, which the
// codec hands on block by block. The buffer holds the stream's largest block, so no block
// is cut. 8, 16, 24 and 32-bit streams come out as little-endian PCM of that width; other
// widths are refused. Vorbis comments become tags. libFLAC has no allocator hooks: its
// own memory is not counted.
#include "audio/codec/Codec.h"
#include "platform/Assert.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace SONO {

namespace {

constexpr int kTagVorbisComment = 3;
constexpr int kDataString = 3;
constexpr uint32_t kCommentScratch = 4096;

struct FlacCodec {
    CodecWaveFormat waveFormat;
    FLAC__StreamDecoder* decoder;
    uint8_t* pcm;          // the codec's PCM buffer: one decoded block, interleaved
    uint32_t pcmCapacity;  // bytes
    uint32_t pcmFill;
    uint32_t maxBlock;     // samples per channel, from the stream information
    int bits;
    bool seekDecoded;      // a seek already put the target block into pcm
    bool badWidth;
};

// The codec's own state, and the codec behind the library's client pointer.
FlacCodec* flacOf(CodecState* s) { return static_cast<FlacCodec*>(s->pluginData); }
Codec* codecOf(void* client) { return static_cast<Codec*>(client); }

// Reads for the library from the engine's file; no bytes is the stream's end.
FLAC__StreamDecoderReadStatus decoderRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    Codec* c = codecOf(client);
    uint32_t got = 0;
    const uint32_t want = uint32_t(std::min<size_t>(*bytes, 0x7FFFFFFF));
    c->file->read(buffer, 1, want, &got);
    *bytes = got;
    return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// Moves the file to a byte offset for the library.
FLAC__StreamDecoderSeekStatus decoderSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
{
    Codec* c = codecOf(client);
    if (offset > 0xFFFFFFFFull || c->file->seek(int64_t(offset)) != RESULT_OK)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

// The file's position in bytes.
FLAC__StreamDecoderTellStatus decoderTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
{
    uint32_t at = 0;
    if (codecOf(client)->file->tell(&at) != RESULT_OK)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = at;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

// The file's size in bytes.
FLAC__StreamDecoderLengthStatus decoderLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
{
    uint32_t size = 0;
    if (codecOf(client)->file->getSize(&size) != RESULT_OK)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

// True once the file's position is at its end.
FLAC__bool decoderEof(const FLAC__StreamDecoder*, void* client)
{
    Codec* c = codecOf(client);
    uint32_t at = 0, size = 0;
    c->file->tell(&at);
    c->file->getSize(&size);
    return at >= size;
}

// The library's output: one decoded block into the codec's buffer.
FLAC__StreamDecoderWriteStatus decoderWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const channels[], void* client)
{
    FlacCodec* f = flacOf(&codecOf(client)->state);
    // The block's channels, interleaved at the stream's width.
    const uint32_t count = frame->header.channels, width = uint32_t(f->bits / 8);
    if (!f->pcm || count != uint32_t(f->waveFormat.channels) || frame->header.bits_per_sample != uint32_t(f->bits)) {
        f->pcmFill = 0; // a block that disagrees with the stream information plays as nothing
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // No more samples than the buffer holds.
    const uint32_t samples = std::min(frame->header.blocksize, f->pcmCapacity / (count * width));
    uint8_t* out = f->pcm;
    // One loop per width: the store is the whole per-sample cost.
    switch (width) {
    case 1:
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t ch = 0; ch < count; ++ch)
                *out++ = uint8_t(channels[ch][i]);
        break;
    case 2:
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t ch = 0; ch < count; ++ch, out += 2)
                vossik::StoreLE16(out, uint16_t(channels[ch][i]));
        break;
    case 3:
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t ch = 0; ch < count; ++ch, out += 3) {
                const uint32_t v = uint32_t(channels[ch][i]);
                out[0] = uint8_t(v);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v >> 16);
            }
        break;
    default:
        for (uint32_t i = 0; i < samples; ++i)
            for (uint32_t ch = 0; ch < count; ++ch, out += 4)
                vossik::StoreLE32(out, uint32_t(channels[ch][i]));
        break;
    }
    f->pcmFill = samples * count * width;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Tags go through the state's callback as NAME and value; text without '=' is skipped.
void addComments(Codec* c, const FLAC__StreamMetadata_VorbisComment& vc)
{
    char scratch[kCommentScratch];
    // Each comment is NAME=value; one too long for the scratch buffer is skipped.
    for (uint32_t i = 0; i < vc.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& e = vc.comments[i];
        if (!e.entry || e.length >= kCommentScratch)
            continue;
        std::memcpy(scratch, e.entry, e.length);
        scratch[e.length] = 0;
        char* eq = std::strchr(scratch, '=');
        if (!eq)
            continue;
        *eq = 0;
        char* value = eq + 1;
        c->state.metadata(&c->state, kTagVorbisComment, scratch, value, uint32_t(std::strlen(value)) + 1, kDataString, 0);
    }
}

// The library hands over each metadata block it reads.
void decoderMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client)
{
    Codec* c = codecOf(client);
    FlacCodec* f = flacOf(&c->state);
    // Stream information: width, channels, rate, length and the largest block.
    if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
        const FLAC__StreamMetadata_StreamInfo& info = m->data.stream_info;
        const int bits = int(info.bits_per_sample);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
            f->badWidth = true;
            return;
        }
        f->bits = bits;
        f->maxBlock = info.max_blocksize;
        f->waveFormat.format = bits / 8;
        f->waveFormat.channels = int(info.channels);
        f->waveFormat.frequency = int(info.sample_rate);
        f->waveFormat.lengthPcm = uint32_t(info.total_samples);
        f->waveFormat.blockAlign = int(info.channels) * bits / 8;
    } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
        addComments(c, m->data.vorbis_comment);
    }
}

// Decoder errors are not reported: a bad block plays as nothing.
void decoderError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Frees the decoder and the PCM buffer.
Result flacClose(CodecState* s)
{
    FlacCodec* f = flacOf(s);
    if (!f)
        return RESULT_OK;
    // The library's decoder first, then the codec's buffer.
    if (f->decoder) {
        FLAC__stream_decoder_finish(f->decoder);
        FLAC__stream_decoder_delete(f->decoder);
        f->decoder = nullptr;
    }
    Codec::fromState(s)->setDecodeBuffer(0);
    f->pcm = nullptr;
    f->pcmCapacity = 0;
    return RESULT_OK;
}

// Opens a FLAC stream: the library reads its metadata, the codec sizes its buffer from it.
Result flacOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_FLAC);
    if (r != RESULT_OK)
        return r;
    char magic[4] = {};
    uint32_t got = 0;
    c->file->read(magic, 1, 4, &got);
    if (got < 4)
        return ERR_FILE_BAD;
    // "fLaC" first; a file too short for it is broken rather than another format.
    if (std::memcmp(magic, "fLaC", 4) != 0)
        return ERR_FORMAT;
    if ((r = c->file->seek(0)) != RESULT_OK)
        return r;

    FlacCodec* f = static_cast<FlacCodec*>(SONO_CALLOC(sizeof(FlacCodec)));
    if (!f)
        return ERR_MEMORY;
    s->pluginData = f;
    c->pluginMemory = f;
    // A decoder that skips the MD5 check and passes Vorbis comments on.
    f->decoder = FLAC__stream_decoder_new();
    if (!f->decoder || !FLAC__stream_decoder_set_md5_checking(f->decoder, false) ||
        !FLAC__stream_decoder_set_metadata_respond(f->decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT) ||
        FLAC__stream_decoder_init_stream(f->decoder, decoderRead, decoderSeek, decoderTell, decoderLength, decoderEof,
                                         decoderWrite, decoderMetadata, decoderError,
                                         c) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return ERR_FILE_BAD;
    // The metadata is read now, so the format is known when the open returns.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(f->decoder))
        return ERR_FILE_BAD;
    if (f->badWidth || f->bits == 0 || f->waveFormat.channels == 0)
        return ERR_FORMAT;
    f->waveFormat.lengthBytes = s->fileSize;
    // A frame takes at least 7 bytes for at most 65535 samples: a larger count than the file
    // can hold is a lie that would only make a huge sample.
    if (s->fileSize && s->fileSize != File::kUnknownLength)
        f->waveFormat.lengthPcm = uint32_t(std::min<uint64_t>(f->waveFormat.lengthPcm, uint64_t(s->fileSize) * 9363));
    c->dataOffset = 0;
    // FLAC allows blocks of up to 65535 samples; a stream says its largest.
    const uint32_t maxBlock = f->maxBlock ? f->maxBlock : 65535;
    f->pcmCapacity = maxBlock * uint32_t(f->bits / 8) * uint32_t(f->waveFormat.channels);
    if ((r = c->setDecodeBuffer(f->pcmCapacity)) != RESULT_OK)
        return r;
    f->pcm = c->decodeBuffer;
    s->waveFormat = &f->waveFormat;
    return RESULT_OK;
}

// One block per call, decoded straight into the PCM buffer, which the codec base then
// cuts to the caller's sizes.
Result flacRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    FlacCodec* f = flacOf(s);
    if (!f || !f->decoder)
        return ERR_INVALID_PARAM;
    // A seek has already decoded the block; otherwise decode the next one.
    if (!f->seekDecoded) {
        f->pcmFill = 0;
        FLAC__stream_decoder_process_single(f->decoder);
    }
    f->seekDecoded = false;
    if (FLAC__stream_decoder_get_state(f->decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
        return ERR_FILE_EOF;
    // The block, or as much of it as the caller's buffer takes.
    VSK_ASSERT(f->pcmFill <= f->pcmCapacity, "the decoded block is larger than the buffer it was written into");
    const uint32_t n = std::min(size, f->pcmFill);
    if (buffer != f->pcm)
        std::memmove(buffer, f->pcm, n);
    *read = n;
    return RESULT_OK;
}

// Moves to a frame through the library's own seek.
Result flacSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    FlacCodec* f = flacOf(s);
    Codec* c = Codec::fromState(s);
    if (!f || !f->decoder)
        return ERR_INVALID_PARAM;
    // An unseekable file stays where it is.
    if (!(c->file->flags & File::FLAG_CAN_SEEK))
        return RESULT_OK;
    f->pcmFill = 0;
    // The library's seek decodes the block holding the target into the buffer; the next read takes it.
    if (!FLAC__stream_decoder_seek_absolute(f->decoder, position)) {
        FLAC__stream_decoder_flush(f->decoder); // leaves the seek-error state
        return ERR_INTERNAL;
    }
    f->seekDecoded = true;
    return RESULT_OK;
}

// The probe's test: four bytes that are not "fLaC" (a shorter file is a broken one, which the
// open reports).
bool refusesHead(const uint8_t* head, uint32_t bytes) { return bytes >= 4 && std::memcmp(head, "fLaC", 4) != 0; }

} // namespace

const CodecDescription* codecDescriptionFLAC()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO FLAC Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = flacOpen;
        w.refusesHead = refusesHead;
        w.close = flacClose;
        w.read = flacRead;
        w.setPosition = flacSetPosition;
        w.soundType = SOUND_TYPE_FLAC;
        w.objectSize = 288;
        return w;
    }();
    return &d;
}

} // namespace SONO

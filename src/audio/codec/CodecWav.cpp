// RIFF WAVE reader: integer PCM of 8-32 bits, 32-bit float, the extensible header with a
// PCM or float sub-format, and IMA ADPCM (tags 0x11 and 0x69) decoded block by block. The
// other format tags go through the converter (WavConverterLibav.h) to 16-bit PCM; a tag it
// does not take, and MPEG audio, are refused. Cue points with their labels become the sound's
// sync points; the first sampler loop becomes its loop.
//
// Why this way: a WAVE file is a tree of chunks whose order varies by writer (fmt after data,
// cue and labels in a LIST, padding and unknown chunks anywhere), so open walks the whole tree
// once (parseChunk, recursing into LIST) and keeps only what it needs: the format, the data
// chunk's place, the loop and the cue points. Reads then come straight from the data chunk;
// only IMA ADPCM and the converted tags go through the base's decode buffer, whole blocks at a
// time, since a block cannot be cut. Format tags this reader does not decode are refused with
// ERR_FORMAT so the next codec (MPEG in a WAVE wrapper) may take the file.
//
// Invariants: every size from the file is distrusted: chunk walks run in 64 bits, arrays are
// capped by what the chunk and the file can hold, recursion stops at a fixed depth, and an
// ADPCM block layout is checked against its block alignment before any block is decoded. After
// open, the data chunk's start and length lie inside the file when its size is known, and the
// frame count matches the bytes the format packs.
//
// Threads: a codec is used by one thread at a time (the caller's, the loader's or the stream
// thread) and shares nothing with other codecs, so it takes no lock.
#include "audio/codec/CodecWav.h"
#include "audio/codec/Codec.h"
#include "audio/codec/WavConverterLibav.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace SONO {

namespace {

enum : uint16_t {
    TAG_PCM = 1,
    TAG_FLOAT = 3,
    TAG_IMA = 0x11,
    TAG_IMA_ALT = 0x69, // the same block layout under another tag
    TAG_MPEG = 0x50,
    TAG_MPEG3 = 0x55,
    TAG_EXTENSIBLE = 0xFFFE,
};
constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint32_t kFormatBytesKept = 1024; // a longer fmt body is read only this far
constexpr int kMaxListDepth = 8;
constexpr uint32_t kShareScratch = 8192;    // one channel's share of a 3+ channel block
// A converted format is read in whole blocks of about this many bytes (at least one block),
// decoding to at most kMostDecodedRead bytes where a block allows: a stream reads its codec in
// pieces of at most that.
constexpr uint32_t kConvertReadBytes = 1024;
constexpr uint32_t kMostDecodedRead = 16384;

// Byte offsets inside the chunks read here, each from the chunk body's start.
namespace fmtchunk {
constexpr int kTag = 0;            // le16 format tag (TAG_*)
constexpr int kChannels = 2;       // le16
constexpr int kRate = 4;           // le32 frames a second
constexpr int kBlockAlign = 12;    // le16 bytes a frame (or an ADPCM block)
constexpr int kBits = 14;          // le16 bits a sample
constexpr int kSamplesPerBlock = 18; // le16, ADPCM
constexpr int kChannelMask = 20;   // le32, extensible
constexpr int kSubFormat = 24;     // le16 tag of the extensible GUID...
constexpr int kGuidTail = 26;      // ...whose remaining 14 bytes are kGuidTail
} // namespace fmtchunk
namespace smplchunk {
constexpr uint32_t kBytes = 60;    // the header and the first loop
constexpr int kLoopCount = 28;     // le32
constexpr int kLoopStart = 44;     // le32 of the first loop, in frames
constexpr int kLoopEnd = 48;
} // namespace smplchunk
constexpr uint32_t kCuePointBytes = 24;
constexpr int kCuePointOffset = 20; // le32 sample offset inside a cue point

// The last 14 bytes of the standard sub-format GUIDs; their first two bytes hold the tag.
const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The reader's state in the plugin memory, freed with the codec.
struct WavCodec {
    uint8_t* format = nullptr;     // the fmt body, at least 40 bytes, zero-filled
    uint32_t formatBytes = 0;      // of it read from the file
    uint16_t tag = 0;              // format tag, the extensible sub-format resolved
    int channels = 0;
    uint32_t rate = 0;
    uint32_t blockAlign = 0;
    uint32_t bits = 0;
    int sampleFormat = 0;
    uint32_t dataLength = 0;
    uint32_t dataOffset = kNotFound;
    SyncPoint* cues = nullptr;
    int cueCount = 0;
    uint32_t samplesPerBlock = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint8_t* block = nullptr;      // one ADPCM block as read
    int16_t* pcm = nullptr;        // one decoded block, for callers asking less than a block
    uint8_t* share = nullptr;      // one channel's share of a 3+ channel block
    WavConverter* converter = nullptr; // a converted tag's decoder
    uint8_t* compressed = nullptr; // one read of a converted tag's blocks
    uint32_t readBytes = 0;        // its size: whole blocks
};

WavCodec* wavOf(CodecState* s) { return static_cast<WavCodec*>(s->pluginData); }

// The IMA ADPCM step sizes (89 steps, each about 1.1 times the last) and the step-index changes
// for the magnitude bits of a nibble.
const int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int8_t kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One channel's decoder: each 4-bit nibble (sign bit and three magnitude bits) adds a fraction of
// the current step to the predictor, which is clamped to 16 bits, and moves the step index.
struct ImaChannel {
    int predictor;
    int index;

    int16_t next(unsigned nibble)
    {
        int step = kStepTable[index];
        int diff = step >> 3;
        if (nibble & 4)
            diff += step;
        if (nibble & 2)
            diff += step >> 1;
        if (nibble & 1)
            diff += step >> 2;
        predictor += (nibble & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + kIndexTable[nibble & 7], 0, 88);
        return int16_t(predictor);
    }
};

// A channel's block header: the first sample (le16) and the step index; byte 3 is unused. An index
// past the table is a bad block.
bool readHeader(const uint8_t* p, ImaChannel* c)
{
    c->predictor = int16_t(vossik::LoadLE16(p));
    c->index = p[2];
    return c->index <= 88;
}

} // namespace

// Whether samplesPerBlock frames fit a block of a bytes: mono and stereo blocks hold a header per
// channel (4 bytes) and then the nibbles (stereo in 8-byte groups of 4 bytes per channel); a block
// of 3+ channels is handled as one share per channel, each at most kShareScratch.
bool imaBlockFits(int channels, uint32_t a, uint32_t spb)
{
    if (channels <= 0 || spb < 1)
        return false;
    if (channels == 1)
        return a >= 4 && spb <= (a - 4) * 2 + 1;
    if (channels == 2)
        return a >= 8 && spb <= (a - 8) / 8 * 8 + 1;
    uint32_t shareBytes = a / uint32_t(channels);
    return a % (2u * uint32_t(channels)) == 0 && shareBytes >= 4 && shareBytes <= kShareScratch &&
           spb <= (shareBytes - 4) * 2 + 1;
}

// A block: the header's sample, then two nibbles per byte, low nibble first.
Result decodeImaAdpcmMono(const uint8_t* src, int16_t* dst, int blocks, uint32_t blockBytes, uint32_t spb, int stride)
{
    Result result = RESULT_OK;
    for (int b = 0; b < blocks; ++b, src += blockBytes, dst += size_t(spb) * size_t(stride)) {
        ImaChannel c;
        if (!readHeader(src, &c)) {
            result = ERR_FILE_BAD;
            continue;
        }
        dst[0] = int16_t(c.predictor);
        for (uint32_t i = 1; i < spb; ++i) {
            uint8_t byte = src[4 + (i - 1) / 2];
            dst[size_t(i) * size_t(stride)] = c.next((i - 1) % 2 ? byte >> 4 : byte & 0x0F);
        }
    }
    return result;
}

// Decodes stereo blocks: after the two headers, each 8-byte group holds 8 nibbles of the left
// channel (one le32) and then 8 of the right.
Result decodeImaAdpcmStereo(const uint8_t* src, int16_t* dst, int blocks, uint32_t blockBytes, uint32_t spb)
{
    Result result = RESULT_OK;
    for (int b = 0; b < blocks; ++b, src += blockBytes, dst += size_t(spb) * 2) {
        ImaChannel left, right;
        if (!readHeader(src, &left) || !readHeader(src + 4, &right)) {
            result = ERR_FILE_BAD;
            continue;
        }
        dst[0] = int16_t(left.predictor);
        dst[1] = int16_t(right.predictor);
        uint32_t frame = 1;
        for (const uint8_t* g = src + 8; frame < spb; g += 8) {
            uint32_t l = vossik::LoadLE32(g), r = vossik::LoadLE32(g + 4);
            for (int k = 0; k < 8 && frame < spb; ++k, ++frame) {
                dst[frame * 2] = left.next((l >> (4 * k)) & 0xF);
                dst[frame * 2 + 1] = right.next((r >> (4 * k)) & 0xF);
            }
        }
    }
    return result;
}

namespace {

Result fileRead(CodecState* s, void* buffer, uint32_t n, uint32_t* got)
{
    uint32_t dummy = 0;
    return Codec::fromState(s)->file->read(buffer, 1, n, got ? got : &dummy);
}

Result readExact(CodecState* s, void* buffer, uint32_t n)
{
    uint32_t got = 0;
    Result r = fileRead(s, buffer, n, &got);
    if (r == RESULT_OK && got < n)
        r = ERR_FILE_EOF;
    return r;
}

Result parseChunk(CodecState* s, uint32_t parentSize, int depth, bool* stop);

// Reads the cue points into the codec's sync-point records: each 24-byte point has its id at 0 and
// its sample offset at 20. Labels read later name them.
Result readCues(CodecState* s, WavCodec* w, uint32_t bodySize, uint32_t bodyStart)
{
    uint32_t count = 0;
    Result r = readExact(s, &count, 4);
    if (r != RESULT_OK)
        return r;
    count = vossik::LoadLE32(reinterpret_cast<uint8_t*>(&count));
    if (!count)
        return RESULT_OK;
    // The count is only believed as far as the chunk, and the file, have room for points.
    uint32_t fileLength = 0;
    Codec::fromState(s)->file->getSize(&fileLength);
    uint64_t room = std::min<uint64_t>(bodySize, fileLength > bodyStart ? fileLength - bodyStart : 0);
    count = uint32_t(std::min<uint64_t>(count, room >= 4 ? (room - 4) / 24 : 0));
    if (w->cues) {
        SONO_FREE(w->cues);
        w->cues = nullptr;
        w->cueCount = 0;
    }
    if (!count)
        return RESULT_OK;
    uint64_t bytes = uint64_t(count) * sizeof(SyncPoint);
    if (bytes > 0x7FFFFFFF)
        return ERR_INVALID_PARAM;
    w->cues = static_cast<SyncPoint*>(SONO_CALLOC(uint32_t(bytes)));
    if (!w->cues)
        return ERR_MEMORY;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t point[kCuePointBytes];
        if (readExact(s, point, kCuePointBytes) != RESULT_OK)
            break;
        SyncPoint* p = new (&w->cues[i]) SyncPoint;
        p->name = p->nameBuffer;
        int32_t offset = int32_t(vossik::LoadLE32(point + kCuePointOffset));
        p->offset = offset < 0 ? 0 : uint32_t(offset);
        p->index = int16_t(vossik::LoadLE32(point) & 0xFFFF);
        w->cueCount = int(i + 1);
    }
    return RESULT_OK;
}

// A label names the cue point of its id: an le32 id, then the text (at most 255 characters).
Result readLabel(CodecState* s, WavCodec* w, uint32_t bodySize)
{
    if (!w->cues || bodySize < 4)
        return RESULT_OK;
    uint8_t idBytes[4];
    Result r = readExact(s, idBytes, 4);
    if (r != RESULT_OK)
        return r;
    uint32_t id = vossik::LoadLE32(idBytes);
    char text[256] = {};
    uint32_t n = std::min<uint32_t>(bodySize - 4, 255);
    uint32_t got = 0;
    r = fileRead(s, text, n, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    text[std::min(got, 255u)] = 0;
    for (int i = 0; i < w->cueCount; ++i)
        if (uint32_t(uint16_t(w->cues[i].index)) == id) {
            std::memcpy(w->cues[i].nameBuffer, text, sizeof text);
            break;
        }
    return RESULT_OK;
}

// Walks the chunks of one RIFF list (a nested LIST recurses). Steps per chunk:
//   1. its header, and where the next chunk starts (bodies are padded to even sizes);
//   2. by its id: the format kept ("fmt "), cue points, a nested list (to kMaxListDepth),
//      labels, the sample loop ("smpl"), the data's offset and length (cut to the file);
//   3. the walk stops at the data chunk of a file that cannot seek, or at the list's end.
Result parseChunk(CodecState* s, uint32_t parentSize, int depth, bool* stop)
{
    Codec* c = Codec::fromState(s);
    WavCodec* w = wavOf(s);
    File* f = c->file;
    uint32_t start = 0;
    Result r = f->tell(&start);
    if (r != RESULT_OK)
        return r;
    uint64_t next = start;
    uint64_t count = 4;
    do {
        if (next > 0xFFFFFFFFu)
            return RESULT_OK;
        r = f->seek(int64_t(next));
        if (r != RESULT_OK)
            return r == ERR_FILE_EOF ? RESULT_OK : r;
        uint8_t head[8];
        r = readExact(s, head, 8);
        if (r != RESULT_OK)
            return r == ERR_FILE_EOF ? RESULT_OK : r;
        uint32_t size = vossik::LoadLE32(head + 4);
        uint32_t bodyStart = uint32_t(next + 8);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (w->format)
                SONO_FREE(w->format);
            uint32_t keep = std::min(size, kFormatBytesKept);
            w->format = static_cast<uint8_t*>(SONO_CALLOC(std::max(keep, 40u)));
            if (!w->format)
                return ERR_MEMORY;
            w->formatBytes = 0;
            r = fileRead(s, w->format, keep, &w->formatBytes);
        } else if (std::memcmp(head, "cue ", 4) == 0) {
            r = readCues(s, w, size, bodyStart);
        } else if (std::memcmp(head, "LIST", 4) == 0) {
            uint8_t type[4];
            r = readExact(s, type, 4);
            if (r == RESULT_OK && depth < kMaxListDepth)
                r = parseChunk(s, size, depth + 1, stop);
        } else if (std::memcmp(head, "labl", 4) == 0) {
            r = readLabel(s, w, size);
        } else if (std::memcmp(head, "smpl", 4) == 0) {
            uint8_t body[smplchunk::kBytes] = {};
            uint32_t got = 0;
            r = fileRead(s, body, std::min(size, smplchunk::kBytes), &got);
            if (got == smplchunk::kBytes && vossik::LoadLE32(body + smplchunk::kLoopCount) != 0) {
                w->loopStart = vossik::LoadLE32(body + smplchunk::kLoopStart);
                w->loopEnd = vossik::LoadLE32(body + smplchunk::kLoopEnd);
            }
            if (r == ERR_FILE_EOF)
                r = RESULT_OK;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (w->dataOffset == kNotFound) {
                // A size past the end of the file is cut to what the file holds.
                uint32_t fileLength = 0;
                f->getSize(&fileLength);
                w->dataLength = fileLength > bodyStart ? std::min(size, fileLength - bodyStart) : 0;
                w->dataOffset = bodyStart;
            }
            if (!(f->flags & File::FLAG_CAN_SEEK))
                *stop = true;
        }
        if (r != RESULT_OK)
            return r == ERR_FILE_EOF ? RESULT_OK : r;
        uint64_t step = uint64_t(size) + 8 + (size & 1);
        count += step;
        next += step;
    } while (count < parentSize && !*stop);
    return RESULT_OK;
}

// A converted tag: the converter for its fields, the length from its frames per block (whole
// blocks only, as a cut last block cannot be decoded), reads of whole blocks of about
// kConvertReadBytes, and the decode buffer for one read's 16-bit PCM.
Result openConverter(Codec* c, WavCodec* w)
{
    Result r = WavConverter::open(w->format, w->formatBytes, &w->converter);
    if (r != RESULT_OK)
        return r;
    const uint64_t frames = uint64_t(w->dataLength / w->blockAlign) * w->converter->framesPerBlock();
    if (frames > 0xFFFFFFFFu)
        return ERR_FORMAT;
    c->state.waveFormat->lengthPcm = uint32_t(frames);
    w->sampleFormat = FORMAT_PCM16;
    w->bits = 16;
    const uint32_t blockPcm = w->converter->framesPerBlock() * 2u * uint32_t(w->channels);
    const uint32_t blocks = std::max(1u, std::min(kConvertReadBytes / w->blockAlign, kMostDecodedRead / blockPcm));
    w->readBytes = blocks * w->blockAlign;
    w->compressed = static_cast<uint8_t*>(SONO_CALLOC(w->readBytes));
    if (!w->compressed)
        return ERR_MEMORY;
    return c->setDecodeBuffer(blocks * blockPcm);
}

// Reads the format fields and picks the sample format: PCM of 8-32 bits, 32-bit float, IMA
// ADPCM, which is decoded a block at a time (or kept compressed for the decoder pool, format 7),
// or a converted tag, decoded to 16-bit PCM.
// The extensible header must carry the standard GUID with a PCM or float sub-format.
Result chooseFormat(CodecState* s, WavCodec* w, uint32_t mode)
{
    Codec* c = Codec::fromState(s);
    const uint8_t* fmt = w->format;
    w->tag = vossik::LoadLE16(fmt + fmtchunk::kTag);
    w->channels = vossik::LoadLE16(fmt + fmtchunk::kChannels);
    w->rate = vossik::LoadLE32(fmt + fmtchunk::kRate);
    w->blockAlign = vossik::LoadLE16(fmt + fmtchunk::kBlockAlign);
    w->bits = vossik::LoadLE16(fmt + fmtchunk::kBits);
    // A rate of 0, or one a signed rate cannot hold, plays nothing (or for ever): refused.
    if (w->channels == 0 || w->blockAlign == 0 || w->rate == 0 || w->rate > uint32_t(INT32_MAX))
        return ERR_FORMAT;
    if (w->tag == TAG_EXTENSIBLE) {
        if (std::memcmp(fmt + fmtchunk::kGuidTail, kGuidTail, sizeof kGuidTail) != 0 ||
            vossik::LoadLE16(fmt + fmtchunk::kSubFormat) == 0)
            return ERR_FORMAT;
        uint16_t sub = vossik::LoadLE16(fmt + fmtchunk::kSubFormat);
        if (sub != TAG_PCM && sub != TAG_FLOAT)
            return ERR_FORMAT;
        w->tag = sub;
        s->waveFormat->channelMask = vossik::LoadLE32(fmt + fmtchunk::kChannelMask);
    }
    switch (w->tag) {
    case TAG_PCM:
    case TAG_FLOAT:
        if (w->tag == TAG_FLOAT)
            w->sampleFormat = w->bits == 32 ? FORMAT_PCMFLOAT : FORMAT_NONE;
        else
            w->sampleFormat = w->bits == 8    ? FORMAT_PCM8
                              : w->bits == 16 ? FORMAT_PCM16
                              : w->bits == 24 ? FORMAT_PCM24
                              : w->bits == 32 ? FORMAT_PCM32
                                              : FORMAT_NONE;
        if (!w->sampleFormat)
            return ERR_FORMAT;
        s->waveFormat->lengthPcm = uint32_t(uint64_t(w->dataLength) * 8 / w->bits / uint32_t(w->channels));
        return RESULT_OK;
    case TAG_IMA:
    case TAG_IMA_ALT: {
        w->samplesPerBlock = vossik::LoadLE16(fmt + fmtchunk::kSamplesPerBlock);
        if (!imaBlockFits(w->channels, w->blockAlign, w->samplesPerBlock))
            return ERR_FORMAT;
        s->waveFormat->lengthPcm = uint32_t(uint64_t(w->dataLength / w->blockAlign) * w->samplesPerBlock);
        if (mode & MODE_COMPRESSED) {
            w->sampleFormat = FORMAT_IMAADPCM;
            return RESULT_OK;
        }
        w->sampleFormat = FORMAT_PCM16;
        w->block = static_cast<uint8_t*>(SONO_CALLOC(w->blockAlign));
        w->pcm = static_cast<int16_t*>(SONO_CALLOC(w->samplesPerBlock * 2u * uint32_t(w->channels)));
        if (w->channels > 2)
            w->share = static_cast<uint8_t*>(SONO_CALLOC(kShareScratch));
        if (!w->block || !w->pcm || (w->channels > 2 && !w->share))
            return ERR_MEMORY;
        return c->setDecodeBuffer(w->samplesPerBlock * 2u * uint32_t(w->channels));
    }
    case TAG_MPEG:
    case TAG_MPEG3: // the MPEG codec takes these
        return ERR_FORMAT;
    default:
        return openConverter(c, w);
    }
}

Result wavClose(CodecState* s);

// Opens a RIFF WAVE file: the header checked, the chunks walked, the format chosen, and the data
// found. The file stays at the data's start.
Result wavOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_WAV);
    if (r != RESULT_OK)
        return r;
    uint8_t riff[12];
    if (readExact(s, riff, 12) != RESULT_OK || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return ERR_FORMAT;

    WavCodec* w = static_cast<WavCodec*>(SONO_CALLOC(sizeof(WavCodec)));
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!w || !wf) {
        if (w)
            SONO_FREE(w);
        if (wf)
            SONO_FREE(wf);
        return ERR_MEMORY;
    }
    new (w) WavCodec;
    s->pluginData = w;
    c->pluginMemory = w;
    c->ownedWaveFormat = wf;
    s->waveFormat = wf;

    bool stop = false;
    r = parseChunk(s, vossik::LoadLE32(riff + 4), 0, &stop);
    if (r == RESULT_OK && (!w->format || w->dataOffset == kNotFound))
        r = ERR_FORMAT;
    if (r == RESULT_OK)
        r = chooseFormat(s, w, mode);
    if (r != RESULT_OK) {
        wavClose(s);
        return r;
    }
    c->dataOffset = w->dataOffset;
    wf->format = w->sampleFormat;
    wf->channels = w->channels;
    wf->frequency = int(w->rate);
    wf->blockAlign = int(w->blockAlign);
    wf->lengthBytes = w->dataLength;
    wf->loopStart = int(w->loopStart);
    wf->loopEnd = int(w->loopEnd);
    if (w->loopEnd > w->loopStart)
        wf->mode = MODE_LOOP_NORMAL;

    if (w->sampleFormat == FORMAT_IMAADPCM) {
        if (w->channels > 2) {
            wavClose(s);
            return ERR_TOOMANYCHANNELS;
        }
        if (!c->system->codecPool(DSPCodecPool::KIND_ADPCM, 64)) {
            wavClose(s);
            return ERR_MEMORY;
        }
    }
    c->flags |= Codec::FLAG_EXACT_LENGTH;
    s->numSubsounds = 0;
    return r;
}

// Frees the reader's buffers; the state itself is the codec's plugin memory.
Result wavClose(CodecState* s)
{
    WavCodec* w = wavOf(s);
    if (!w)
        return RESULT_OK;
    if (w->format)
        SONO_FREE(w->format);
    if (w->cues)
        SONO_FREE(w->cues);
    if (w->block)
        SONO_FREE(w->block);
    if (w->pcm)
        SONO_FREE(w->pcm);
    if (w->share)
        SONO_FREE(w->share);
    if (w->converter)
        w->converter->release();
    if (w->compressed)
        SONO_FREE(w->compressed);
    *w = WavCodec();
    return RESULT_OK;
}

// Reads PCM bytes up to the data chunk's end (ERR_FILE_EOF at it). 16-bit samples go through the
// file's element read, so a big-endian file could swap them; 8-bit samples are turned signed.
Result readPcm(CodecState* s, WavCodec* w, uint8_t* out, uint32_t size, uint32_t* read)
{
    File* f = Codec::fromState(s)->file;
    uint32_t pos = 0;
    Result r = f->tell(&pos);
    if (r != RESULT_OK)
        return r;
    uint64_t end = uint64_t(w->dataOffset) + w->dataLength;
    if (pos >= end)
        return ERR_FILE_EOF;
    bool shortened = pos + uint64_t(size) > end;
    if (shortened)
        size = uint32_t(end - pos);
    uint32_t got = 0;
    if (w->bits == 16) {
        r = f->read(out, 2, size / 2, &got);
        got *= 2;
    } else {
        r = f->read(out, 1, size, &got);
        if (w->bits == 8)
            for (uint32_t i = 0; i < got; ++i)
                out[i] ^= 0x80; // unsigned to signed
    }
    *read = got;
    if (r != RESULT_OK)
        return r;
    return shortened ? ERR_FILE_EOF : RESULT_OK;
}

// Decodes one block. A block with a bad step index reads as silence.
Result readIma(CodecState* s, WavCodec* w, uint8_t* out, uint32_t size, uint32_t* read)
{
    if (!w->block)
        return ERR_UNSUPPORTED; // kept compressed: the decoder units read it
    uint32_t frames = w->samplesPerBlock;
    uint32_t bytes = frames * 2u * uint32_t(w->channels);
    uint32_t got = 0;
    Result r = fileRead(s, w->block, w->blockAlign, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    if (got < w->blockAlign)
        return ERR_FILE_EOF; // a cut last block is not played
    int16_t* pcm = size >= bytes ? reinterpret_cast<int16_t*>(out) : w->pcm;
    std::memset(pcm, 0, bytes);
    if (w->channels == 1) {
        decodeImaAdpcmMono(w->block, pcm, 1, w->blockAlign, frames, 1);
    } else if (w->channels == 2) {
        decodeImaAdpcmStereo(w->block, pcm, 1, w->blockAlign, frames);
    } else {
        uint32_t units = w->blockAlign / 2 / uint32_t(w->channels);
        for (int ch = 0; ch < w->channels; ++ch) {
            for (uint32_t i = 0; i < units; ++i)
                std::memcpy(w->share + i * 2, w->block + (i * uint32_t(w->channels) + uint32_t(ch)) * 2, 2);
            decodeImaAdpcmMono(w->share, pcm + ch, 1, units * 2, frames, w->channels);
        }
    }
    if (pcm == w->pcm) {
        std::memcpy(out, pcm, size);
        bytes = size;
    }
    *read = bytes;
    return RESULT_OK;
}

// Converts one read of whole blocks, up to the data chunk's last whole block; ERR_FILE_EOF once
// none is left. As with IMA ADPCM, the read that reaches the end succeeds: the base hands its
// block out over several reads.
Result readConverted(CodecState* s, WavCodec* w, uint8_t* out, uint32_t size, uint32_t* read)
{
    File* f = Codec::fromState(s)->file;
    uint32_t pos = 0;
    Result r = f->tell(&pos);
    if (r != RESULT_OK)
        return r;
    const uint64_t end = uint64_t(w->dataOffset) + w->dataLength / w->blockAlign * w->blockAlign;
    if (pos >= end)
        return ERR_FILE_EOF;
    const uint32_t want = uint32_t(std::min<uint64_t>(w->readBytes, end - pos));
    uint32_t got = 0;
    r = fileRead(s, w->compressed, want, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    w->converter->convert(w->compressed, got, reinterpret_cast<int16_t*>(out), size, read);
    return *read ? RESULT_OK : ERR_FILE_EOF;
}

// Decoded bytes: ADPCM and converted tags a block at a time, PCM straight from the file.
Result wavRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    WavCodec* w = wavOf(s);
    *read = 0;
    if (w->converter)
        return readConverted(s, w, static_cast<uint8_t*>(buffer), size, read);
    if (w->tag == TAG_IMA || w->tag == TAG_IMA_ALT)
        return readIma(s, w, static_cast<uint8_t*>(buffer), size, read);
    return readPcm(s, w, static_cast<uint8_t*>(buffer), size, read);
}

// Bytes of n samples decoded in a sample format; 0 for a format decoded otherwise.
uint64_t decodedBytes(int sampleFormat, uint32_t bits, uint64_t n)
{
    switch (sampleFormat) {
    case FORMAT_PCM8: case FORMAT_PCM16: case FORMAT_PCM24: case FORMAT_PCM32: case FORMAT_PCMFLOAT:
        return n * (sampleFormat == FORMAT_PCMFLOAT ? 32 : bits) / 8;
    default:
        return 0;
    }
}

// Decodes and drops `bytes` of the codec's output, in pieces of at most 1000 bytes.
Result skipDecoded(Codec* c, uint64_t bytes)
{
    uint8_t scratch[1000];
    Result r = RESULT_OK;
    while (bytes > 0) {
        uint32_t piece = uint32_t(std::min<uint64_t>(bytes, sizeof scratch));
        uint32_t got = 0;
        r = c->read(scratch, piece, &got);
        if (r != RESULT_OK || got == 0 || got > bytes)
            break;
        bytes -= got;
    }
    return r == ERR_FILE_EOF ? RESULT_OK : r;
}

// A converted tag's seek: the decoder starts afresh, its priming blocks before the block that
// holds the frame, and what it decodes before the frame is dropped.
Result seekConverted(Codec* c, WavCodec* w, uint32_t position)
{
    const uint32_t framesPerBlock = w->converter->framesPerBlock();
    const uint32_t block = position / framesPerBlock;
    const uint32_t from = block - std::min(block, w->converter->primingBlocks());
    w->converter->restart();
    Result r = c->file->seek(int64_t(w->dataOffset) + int64_t(from) * w->blockAlign);
    if (r != RESULT_OK)
        return r;
    return skipDecoded(c, (uint64_t(position) - uint64_t(from) * framesPerBlock) * uint32_t(w->channels) * 2u);
}

// Seeks to a frame: to the whole block (or frame) at or before it, found in proportion to the data,
// then decoded samples are read and dropped up to the frame itself. Raw-byte positions go to the
// data chunk's offset directly.
Result wavSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    Codec* c = Codec::fromState(s);
    WavCodec* w = wavOf(s);
    File* f = c->file;
    if (w->converter && unit != TIMEUNIT_RAWBYTES)
        return seekConverted(c, w, position);
    if (w->converter)
        w->converter->restart();
    if (unit == TIMEUNIT_RAWBYTES)
        return f->seek(int64_t(w->dataOffset) + position);
    uint32_t lengthPcm = s->waveFormat->lengthPcm;
    if (position == 0 || lengthPcm == 0)
        return f->seek(w->dataOffset);
    uint64_t offset = uint64_t(position) * w->dataLength / lengthPcm;
    offset -= offset % w->blockAlign;
    uint64_t landed = offset * lengthPcm / w->dataLength;
    Result r = f->seek(int64_t(w->dataOffset + offset));
    if (r != RESULT_OK || w->sampleFormat == FORMAT_IMAADPCM) // kept compressed: whole blocks only
        return r;
    // Decoded sizes are per channel of 16-bit output for ADPCM, of the file's width else.
    bool ima = w->tag == TAG_IMA || w->tag == TAG_IMA_ALT;
    uint32_t bits = ima ? 16 : w->bits;
    int format = ima ? int(FORMAT_PCM16) : w->sampleFormat;
    return skipDecoded(c, (decodedBytes(format, bits, position) - decodedBytes(format, bits, landed)) * uint32_t(w->channels));
}

// Hands the cue points to the sound as its sync points, clamped to its length; the sound takes
// the records' memory.
Result wavSoundCreate(CodecState* s, int, SoundI* sound)
{
    WavCodec* w = wavOf(s);
    if (!w || !w->cues)
        return RESULT_OK;
    for (int i = 0; i < w->cueCount; ++i) {
        char name[256];
        std::memcpy(name, w->cues[i].nameBuffer, sizeof name);
        name[255] = 0;
        uint32_t offset = w->cues[i].offset;
        if (offset > sound->length)
            offset = sound->length;
        sound->addSyncPointInternal(offset, TIMEUNIT_PCM, name, nullptr, -1, false, &w->cues[i]);
    }
    sound->renumberSyncPoints();
    sound->syncPointMemory = w->cues;
    w->cues = nullptr;
    w->cueCount = 0;
    return RESULT_OK;
}

// Whether the sound may be played straight from its memory: plain PCM and float of 16 bits up.
Result wavCanPoint(CodecState* s)
{
    WavCodec* w = wavOf(s);
    if (!w || !w->format)
        return ERR_NEEDSSOFTWARE;
    if (w->converter || (w->tag != TAG_PCM && w->tag != TAG_FLOAT))
        return ERR_NEEDSSOFTWARE;
    return w->bits == 8 ? ERR_NEEDSSOFTWARE : RESULT_OK;
}

// Decoder units: the largest IMA ADPCM block one takes, and its decoded size (two channels).
constexpr uint32_t kUnitBlockBytes = 8192;
constexpr uint32_t kUnitPcmBytes = (kUnitBlockBytes * 2 + 2) * 2;

// Each pooled unit's codec holds an IMA ADPCM decoder: its block and PCM buffers are made
// here once, so that playing allocates nothing.
Result wavUnitInit(CodecState* s, int)
{
    Codec* c = Codec::fromState(s);
    if (!s->pluginData) {
        void* p = SONO_CALLOC(sizeof(WavCodec));
        if (!p)
            return ERR_MEMORY;
        s->pluginData = new (p) WavCodec;
        c->pluginMemory = p;
    }
    WavCodec* w = wavOf(s);
    w->tag = TAG_IMA;
    if (!w->block)
        w->block = static_cast<uint8_t*>(SONO_CALLOC(kUnitBlockBytes));
    if (!w->pcm)
        w->pcm = static_cast<int16_t*>(SONO_CALLOC(kUnitPcmBytes));
    if (!w->block || !w->pcm)
        return ERR_MEMORY;
    Result r = c->setDecodeBuffer(kUnitPcmBytes);
    if (r == RESULT_OK)
        c->decodeBlock = 0; // sized per sample by the set-up
    return r;
}

// The unit decodes the sample's blocks from its own memory copy (data offset 0), whole
// blocks at a time through the codec's decode buffer. 25 for a block larger than the unit's.
Result wavCopyDecodeSetup(CodecState* s, const CodecState* from)
{
    WavCodec* w = wavOf(s);
    const WavCodec* source = static_cast<const WavCodec*>(from->pluginData);
    Codec* c = Codec::fromState(s);
    if (!w || !w->block || !w->pcm || !source || !c->decodeBuffer)
        return ERR_INTERNAL;
    if (source->tag != TAG_IMA && source->tag != TAG_IMA_ALT)
        return ERR_FORMAT;
    const uint32_t decoded = source->samplesPerBlock * 2u * uint32_t(source->channels);
    if (source->channels < 1 || source->channels > 2 || source->blockAlign > kUnitBlockBytes || decoded > kUnitPcmBytes ||
        !imaBlockFits(source->channels, source->blockAlign, source->samplesPerBlock))
        return ERR_FORMAT;
    w->tag = source->tag;
    w->channels = source->channels;
    w->rate = source->rate;
    w->blockAlign = source->blockAlign;
    w->bits = source->bits;
    w->samplesPerBlock = source->samplesPerBlock;
    w->dataLength = s->waveFormat ? s->waveFormat->lengthBytes : source->dataLength;
    w->dataOffset = 0;
    w->loopStart = source->loopStart;
    w->loopEnd = source->loopEnd;
    w->sampleFormat = FORMAT_PCM16; // decode, and seek within a block by decoding
    c->decodeBlock = decoded;
    c->decodeFill = c->decodeOffset = 0;
    return RESULT_OK;
}

// The probe's test: "RIFF" then "WAVE" at 8, as the open's first check.
bool refusesHead(const uint8_t* head, uint32_t bytes)
{
    return bytes < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0;
}

} // namespace

Result findWrappedStream(Codec* c, WavWrapped* out)
{
    *out = WavWrapped();
    if (!c->file)
        return ERR_FORMAT;
    Result r = c->file->seek(0);
    if (r != RESULT_OK)
        return r;
    CodecState scratch;
    scratch.codec = c;
    WavCodec w;
    scratch.pluginData = &w;
    uint8_t head[12];
    r = readExact(&scratch, head, 12);
    if (r != RESULT_OK || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return ERR_FORMAT;
    bool stop = false;
    r = parseChunk(&scratch, vossik::LoadLE32(head + 4), 0, &stop);
    if (r == RESULT_OK && (!w.format || w.dataOffset == kNotFound))
        r = ERR_FORMAT;
    if (r == RESULT_OK) {
        out->tag = vossik::LoadLE16(w.format);
        out->channels = vossik::LoadLE16(w.format + 2);
        out->rate = vossik::LoadLE32(w.format + 4);
        out->dataOffset = w.dataOffset;
        out->dataLength = w.dataLength;
        out->loopStart = w.loopStart;
        out->loopEnd = w.loopEnd;
        out->cues = w.cues;
        out->cueCount = w.cueCount;
        w.cues = nullptr;
    }
    if (w.format)
        SONO_FREE(w.format);
    if (w.cues)
        SONO_FREE(w.cues);
    return r;
}

// Type 20; seeks in frames and raw bytes.
const CodecDescription* codecDescriptionWav()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Wav Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        w.open = wavOpen;
        w.refusesHead = refusesHead;
        w.close = wavClose;
        w.read = wavRead;
        w.setPosition = wavSetPosition;
        w.soundCreate = wavSoundCreate;
        w.canPoint = wavCanPoint;
        w.init = wavUnitInit;
        w.copyDecodeSetup = wavCopyDecodeSetup;
        w.soundType = SOUND_TYPE_WAV;
        w.objectSize = 372;
        return w;
    }();
    return &d;
}

} // namespace SONO

// MPEG audio front end: plain frame streams or frames inside RIFF WAVE (tags 0x50 and
// 0x55). It finds the first frame (a header whose next header also decodes), measures the
// PCM one frame yields, takes the length from a measured frame table, a Xing or Info frame
// or an estimate, and seeks by the table, the tag's table of contents or the average frame
// size, decoding a few frames before the target so that the synthesis has settled.
//
// Gapless trimming: where the tag frame carries the encoder's delay and padding (the LAME
// extension), the decoder's output is cut to what was encoded: the first delay + 529 samples
// (the encoder's delay and the synthesis delay) and everything past frames x samples per frame
// - padding + 529 are dropped, so a loop made of such a file is seamless. Positions and lengths
// are then in trimmed samples; `decoded` counts untrimmed ones.
#include "audio/codec/CodecMPEG.h"
#include "audio/codec/Codec.h"
#include "audio/codec/CodecWav.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SONO {

namespace {

constexpr uint32_t kModeAccurateTime = 0x4000;
constexpr uint32_t kModeWideSearch = 0x8000;
constexpr uint32_t kSearchLimit = 4096;
constexpr uint32_t kPieceBytes = 4608;
constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
constexpr int kMaxBody = kMpegBufferBytes - kMpegReservoirRoom;
constexpr uint32_t kSynthesisDelay = 529; // samples the decoder's output lags the encoder's input
constexpr uint32_t kWaveTagMpeg = 0x50;        // RIFF WAVE format tags of MPEG layers I/II...
constexpr uint32_t kWaveTagMpegLayer3 = 0x55;  // ...and layer III
constexpr uint32_t kRiffProbeBytes = 8;        // "RIFF" and its size
constexpr uint32_t kStateAlign = 16;           // the decoder state's alignment

// Frames
constexpr uint32_t kHeaderBytes = 4;
constexpr uint32_t kSyncWindow = 1024; // bytes the frame search reads ahead at a time
constexpr uint32_t kFrameSamples = 1152;       // a frame's samples a channel...
constexpr uint32_t kLowRateLayer3Samples = 576; // ...but MPEG-2 and 2.5 layer III frames hold half
constexpr uint32_t kFrameBytesPerChannel = kFrameSamples * 2; // decoded 16-bit bytes
constexpr uint64_t kSmallestFrame = 20;
constexpr uint32_t kFrameTableStep = 1000;     // entries the frame table grows by
constexpr uint32_t kAllFrames = 0xFFFFFFFFu;   // a walk of the frames to the data's end
constexpr uint64_t kPreroll = 9;               // frames decoded before a seek's target
constexpr uint64_t kBankPreroll = 3;           // the same for sample-bank data
constexpr uint8_t kSyncByte = 0xFF;            // first 11 header bits set
constexpr uint8_t kSyncMask = 0xE0;
constexpr uint8_t kLayerBits = 0x06;           // in the second header byte
constexpr uint32_t kId3v1Bytes = 128;          // "TAG" and its fields at the end of a file

// Xing/Info tag frame. Side information sizes: where the tag starts in the frame body.
constexpr uint32_t kSideInfoStereo = 32;       // MPEG-1
constexpr uint32_t kSideInfoMono = 17;
constexpr uint32_t kSideInfoLowRateStereo = 17; // MPEG-2 and 2.5
constexpr uint32_t kSideInfoLowRateMono = 9;
constexpr uint32_t kXingHeaderBytes = 8;       // "Xing" or "Info", be32 flags
enum : uint32_t {
    XING_FRAMES = 0x1,   // be32 frame count follows
    XING_BYTES = 0x2,    // be32 byte count follows
    XING_CONTENTS = 0x4, // 100-byte table of contents follows
    XING_QUALITY = 0x8,  // be32 quality follows
};
constexpr uint32_t kXingContentsBytes = 100;   // byte positions of each percent, in 256ths
constexpr double kXingContentsScale = 256.0;
constexpr uint32_t kExtensionBytes = 24;       // the encoder's extension read here
constexpr uint32_t kExtensionDelayPadding = 21; // 12 bits of delay, 12 of padding

struct MpegCodec {
    MpegDecoderState* st;
    void* stMemory;
    SyncPoint* cues;
    int cueCount;
    uint32_t frameBytes;   // PCM bytes one frame yields
    uint32_t dataLength;   // bytes of MPEG data from the data offset
    uint32_t* frameTable;  // offsets of the frames from the data offset
    uint32_t frameCount;
    uint32_t frameCapacity;
    bool ownsFrameTable;   // false in a decoder unit that reads its sample's table
    bool walked;           // the table holds every frame
    uint64_t walkedBytes;  // where the walk of the frames goes on, from the data offset
    bool xingFrames;
    bool xingContents;
    uint32_t xingFrameCount;
    uint8_t contents[kXingContentsBytes];
    uint32_t tagFrameBytes; // the tag frame before the data offset; the table of contents maps from its start
    uint32_t contentsBytes; // the bytes the table of contents maps (0: the tag frame and the data)
    uint32_t lengthSamples;
    // Gapless trimming (all in untrimmed samples from the first audio frame).
    bool trimmed;
    uint32_t skipStart;     // the samples dropped at the start
    uint32_t endSample;     // where the output ends; 0 when the tag gave no frame count
    uint64_t decoded;       // where the next frame read starts
    uint8_t body[kMaxBody];
};

MpegCodec* mpegOf(CodecState* s) { return static_cast<MpegCodec*>(s->pluginData); }

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A header that also fits the frame scratch.
Result decodeHeader(MpegCodec* m, const uint8_t* bytes, uint32_t flags, MpegHeaderInfo* info)
{
    Result r = mpegDecodeHeader(m->st, bytes, flags, info);
    if (r == RESULT_OK && info->bodySize > kMaxBody)
        return ERR_FORMAT;
    return r;
}

// "Xing" (or "Info", written by encoders into constant-rate files) at its place in the first
// frame (counted from the frame start, 4 bytes before the body): the frame count, the byte
// count and table of contents, then the encoder's delay and padding where its extension
// follows.
Result readXingHeader(MpegCodec* m, const uint8_t* frame, uint32_t frameSize)
{
    const MpegDecoderState* st = m->st;
    uint32_t at = !st->lowRate ? (st->channels == 2 ? kSideInfoStereo : kSideInfoMono)
                               : (st->channels == 2 ? kSideInfoLowRateStereo : kSideInfoLowRateMono);
    if (at + kXingHeaderBytes > frameSize ||
        (std::memcmp(frame + at, "Xing", 4) != 0 && std::memcmp(frame + at, "Info", 4) != 0))
        return ERR_FORMAT;
    uint32_t flags = be32(frame + at + 4);
    at += kXingHeaderBytes;
    if (flags & XING_FRAMES) {
        if (at + 4 > frameSize)
            return ERR_FORMAT;
        m->xingFrameCount = be32(frame + at);
        m->xingFrames = true;
        at += 4;
    }
    // A tag that counts more frames than its data can hold is damaged: the file is refused
    // rather than sized by it.
    if (m->xingFrames && m->dataLength != kUnknownLength &&
        uint64_t(m->xingFrameCount) * kSmallestFrame > m->dataLength)
        return ERR_FILE_BAD;
    if (flags & XING_BYTES) {
        if (at + 4 <= frameSize)
            m->contentsBytes = be32(frame + at);
        at += 4;
    }
    if (flags & XING_CONTENTS) {
        if (at + kXingContentsBytes <= frameSize) {
            std::memcpy(m->contents, frame + at, kXingContentsBytes);
            m->xingContents = true;
        }
        at += kXingContentsBytes;
    }
    if (flags & XING_QUALITY)
        at += 4;
    // The encoder's extension: a 9-character version, then at 21 bytes in 12 bits of delay
    // and 12 of padding.
    const bool extension = at + kExtensionBytes <= frameSize && (std::memcmp(frame + at, "LAME", 4) == 0 ||
                                                    std::memcmp(frame + at, "Lavc", 4) == 0 ||
                                                    std::memcmp(frame + at, "Lavf", 4) == 0);
    if (extension && m->xingFrames) {
        const uint8_t* d = frame + at + kExtensionDelayPadding;
        const uint32_t delay = uint32_t(d[0]) << 4 | d[1] >> 4;
        const uint32_t padding = uint32_t(d[1] & 15) << 8 | d[2];
        const uint64_t total =
            uint64_t(m->xingFrameCount) * (st->layer == 3 && st->lowRate ? kLowRateLayer3Samples : kFrameSamples);
        if (delay + padding > 0 && delay + padding < total) {
            m->trimmed = true;
            m->skipStart = delay + kSynthesisDelay;
            m->endSample = uint32_t(std::min<uint64_t>(total - padding + kSynthesisDelay, total));
        }
    }
    return RESULT_OK;
}

// How many offsets the frame search tries: the data's length, at most kSearchLimit unless the
// mode asks for the whole file.
uint32_t searchLimit(uint32_t dataLength, uint32_t mode)
{
    return dataLength > kSearchLimit && !(mode & kModeWideSearch) ? kSearchLimit : dataLength;
}

// Bytes read ahead by the frame search. Offsets whose bytes cannot begin a header (couldBeHeader)
// are passed over in the window, as their own seek and read would find them: a search
// through data that is not MPEG costs one read per window, not per byte.
struct SyncWindow {
    uint8_t bytes[kSyncWindow];
    uint32_t start = 0, count = 0;
    Result read = RESULT_OK; // how the last window's read ended: ERR_FILE_EOF at the file's end
};

// Whether the four bytes at p may begin a header: the sync, and none of the fields every header
// refuses (the reserved version, layer I or the reserved layer, a free or the invalid bitrate,
// the reserved frequency). A run of 0xFF bytes is sync everywhere but none of it a header: passed
// over here, it takes one scan of the bytes at hand instead of a read and a refused header each.
bool couldBeHeader(const uint8_t* p)
{
    const uint8_t version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3, bitrate = p[2] >> 4, frequency = (p[2] >> 2) & 3;
    return p[1] >= kSyncMask && version != 1 && (layer == 1 || layer == 2) && bitrate != 0 && bitrate != 15 &&
           frequency != 3;
}

// The first of the offsets 0 .. n - 1 of w where a header may start (couldBeHeader) or, with tag,
// an ID3v1 "TAG" does; n when none. w holds at least n + 3 bytes. The bytes are searched with
// memchr for the two first bytes instead of tested one by one (with a comparison of "TAG" at every
// offset, that loop was the most of a damaged file's frame reads).
uint32_t firstSyncOrTag(const uint8_t* w, uint32_t n, bool tag)
{
    // Where the next 0xFF and the next "T" are; each searched again once the scan has passed it.
    bool syncKnown = false, tagKnown = !tag;
    uint32_t sync = n, t = n;
    for (uint32_t i = 0; i < n;) {
        if (!syncKnown || sync < i) {
            const void* p = std::memchr(w + i, kSyncByte, n - i);
            sync = p ? uint32_t(static_cast<const uint8_t*>(p) - w) : n;
            syncKnown = true;
        }
        if (!tagKnown || t < i) {
            const void* p = std::memchr(w + i, 'T', n - i);
            t = p ? uint32_t(static_cast<const uint8_t*>(p) - w) : n;
            tagKnown = true;
        }
        const uint32_t j = std::min(sync, t);
        if (j >= n)
            return n;
        if (j == sync ? couldBeHeader(w + j) : (w[j + 1] == 'A' && w[j + 2] == 'G'))
            return j;
        i = j + 1;
    }
    return n;
}

// Passes *offset over the bytes that cannot begin a header, one try each up to the limit. Stops
// at the limit, at a possible sync, or where the window cannot show a whole header (the file's
// end, or a seek or read that failed: the caller's own step meets that as before).
void skipToSync(File* f, SyncWindow& w, uint32_t* offset, uint32_t* tries, uint32_t limit)
{
    while (*tries < limit) {
        uint32_t at = *offset - w.start;
        if (*offset < w.start || at + kHeaderBytes > w.count) {
            w.start = *offset;
            w.count = 0;
            w.read = f->seek(*offset);
            if (w.read == RESULT_OK)
                w.read = f->read(w.bytes, 1, kSyncWindow, &w.count);
            if (w.read != RESULT_OK && w.read != ERR_FILE_EOF)
                w.count = 0;
            at = 0;
        }
        if (at + kHeaderBytes > w.count)
            return;
        // The offsets this window can test: each up to its last whole header, within the limit.
        const uint32_t room = std::min(w.count - kHeaderBytes - at + 1, limit - *tries);
        const uint32_t passed = firstSyncOrTag(w.bytes + at, room, false);
        *offset += passed;
        *tries += passed;
        if (passed < room)
            return;
    }
}

// From the file's position, moves it past the offsets where a header cannot start (couldBeHeader)
// and, when asked, no ID3v1 "TAG" either, reading a window at a time: a slide through
// bytes that are not MPEG costs one read per window instead of a seek and a read per byte (the
// header decoder refuses such bytes first and changes nothing). Stops at the first other offset,
// at stopAt, or where a window shows less than a header (the file's end, or a read that failed:
// the caller's own read there meets that as before). Returns the bytes passed over. Seekable
// files only; others slide as before.
uint32_t passOverJunk(File* f, uint64_t stopAt, bool stopAtTag)
{
    if (!(f->flags & File::FLAG_CAN_SEEK))
        return 0;
    uint32_t start = 0;
    if (f->tell(&start) != RESULT_OK)
        return 0;
    uint32_t at = start;
    uint8_t w[kSyncWindow];
    for (;;) {
        // Each window from where the last one's scan stopped (its last bytes again).
        uint32_t count = 0;
        if (at != start && f->seek(at) != RESULT_OK)
            break;
        const Result r = f->read(w, 1, kSyncWindow, &count);
        if (r != RESULT_OK && r != ERR_FILE_EOF)
            count = 0;
        // The offsets to test: each with a whole header in the window, short of stopAt.
        uint32_t n = count >= kHeaderBytes ? count - kHeaderBytes + 1 : 0;
        if (uint64_t(at) + n > stopAt)
            n = stopAt > at ? uint32_t(stopAt - at) : 0;
        const uint32_t i = firstSyncOrTag(w, n, stopAtTag);
        at += i;
        // Stopped before the window's last header-sized piece: an offset to try, or the limit.
        if (i + kHeaderBytes <= count || count < kSyncWindow)
            break;
    }
    f->seek(at);
    return at - start;
}

// The first offset from the data offset whose header, and the header after its frame,
// decode. ERR_FORMAT when none within the limit. In a seekable file a header the search window
// already holds is taken from it, as a seek there and a read would give it: a seek and a read per
// candidate (most of them false in bytes that are not MPEG) were most of the search's time.
Result findFirstFrame(Codec* c, MpegCodec* m, uint32_t limit, MpegHeaderInfo* info)
{
    File* f = c->file;
    const bool seekable = f->flags & File::FLAG_CAN_SEEK;
    uint32_t tries = 0;
    SyncWindow window;
    // The header at offset from the window: false when the window does not hold all of it.
    const auto held = [&](uint64_t offset, uint8_t* h) {
        if (!seekable || offset < window.start || offset + kHeaderBytes > uint64_t(window.start) + window.count)
            return false;
        std::memcpy(h, window.bytes + (offset - window.start), kHeaderBytes);
        return true;
    };
    for (;;) {
        skipToSync(f, window, &c->dataOffset, &tries, limit);
        m->st->lockedLayer = 0;
        if (tries >= limit)
            return ERR_FORMAT;
        uint8_t h[kHeaderBytes];
        Result r = RESULT_OK;
        const bool fromWindow = held(c->dataOffset, h);
        if (!fromWindow) {
            r = f->seek(c->dataOffset);
            if (r != RESULT_OK && r != ERR_FILE_COULDNOTSEEK)
                return r;
            if (r == RESULT_OK && (r = f->readExact(h, kHeaderBytes)) != RESULT_OK)
                return r;
        }
        if (r != RESULT_OK || decodeHeader(m, h, c->flags, info) != RESULT_OK) {
            ++c->dataOffset;
            ++tries;
            continue;
        }
        m->st->lockedLayer = info->layer;
        MpegHeaderInfo next;
        const uint64_t following = uint64_t(c->dataOffset) + kHeaderBytes + uint32_t(info->bodySize);
        bool nextRead = held(following, h);
        // Else read past the body from the header's end, where the header's own read leaves the file.
        if (!nextRead && (!fromWindow || f->seek(int64_t(c->dataOffset) + kHeaderBytes) == RESULT_OK))
            nextRead = f->seek(info->bodySize, File::SEEK_FROM_CURRENT) == RESULT_OK && f->readExact(h, kHeaderBytes) == RESULT_OK;
        if (nextRead && decodeHeader(m, h, c->flags, &next) != RESULT_OK) {
            ++c->dataOffset; // a false sync: the search starts over behind it
            tries = 0;
            continue;
        }
        return RESULT_OK;
    }
}

// What the frame search of a file's own bytes (no wrapper) ends in when no sync stands within
// its limit, found before the codec allocates anything: ERR_FORMAT at the limit, ERR_FILE_EOF
// when the bytes end first; RESULT_OK when a sync may stand there and the search must run.
Result syncWithinReach(File* f, uint32_t limit)
{
    SyncWindow window;
    uint32_t offset = 0, tries = 0;
    skipToSync(f, window, &offset, &tries, limit);
    if (tries >= limit)
        return ERR_FORMAT;
    // Stopped at the file's end: the search's own read of the header there comes up short.
    if (window.read == ERR_FILE_EOF && offset >= window.start && offset - window.start + kHeaderBytes > window.count)
        return ERR_FILE_EOF;
    return RESULT_OK;
}

// Walks the frames on from where the last walk stopped, storing where each starts, until the
// table holds frame `until` (kAllFrames: to the data's end). The file's position is kept.
Result walkFrames(Codec* c, MpegCodec* m, uint32_t dataLength, uint32_t until)
{
    if (m->walked)
        return RESULT_OK;
    File* f = c->file;
    uint32_t remembered = 0;
    f->tell(&remembered);
    uint64_t offset = m->walkedBytes;
    Result r = f->seek(uint64_t(c->dataOffset) + offset), result = RESULT_OK;
    bool ended = r != RESULT_OK;
    while (!ended && (until == kAllFrames || m->frameCount <= until)) {
        uint8_t h[kHeaderBytes];
        if (offset >= dataLength || f->readExact(h, kHeaderBytes) != RESULT_OK) {
            ended = true;
            break;
        }
        MpegHeaderInfo info;
        if (decodeHeader(m, h, c->flags, &info) != RESULT_OK || info.channels != c->state.waveFormat->channels ||
            offset + kHeaderBytes + uint32_t(info.bodySize) > dataLength) {
            f->seek(1 - int64_t(kHeaderBytes), File::SEEK_FROM_CURRENT); // a one-byte slide
            ++offset;
            offset += passOverJunk(f, uint64_t(c->dataOffset) + dataLength, false);
            continue;
        }
        if (m->frameCount == m->frameCapacity) {
            m->ownsFrameTable = true;
            uint32_t grown = m->frameCapacity + kFrameTableStep;
            uint32_t* table = static_cast<uint32_t*>(SONO_ALLOC(grown * sizeof(uint32_t)));
            if (!table) {
                result = ERR_MEMORY;
                break;
            }
            if (m->frameTable) {
                std::memcpy(table, m->frameTable, m->frameCount * sizeof(uint32_t));
                SONO_FREE(m->frameTable);
            }
            m->frameTable = table;
            m->frameCapacity = grown;
        }
        m->frameTable[m->frameCount++] = uint32_t(offset);
        offset += kHeaderBytes + uint32_t(info.bodySize);
        ended = f->seek(info.bodySize, File::SEEK_FROM_CURRENT) != RESULT_OK;
    }
    m->walkedBytes = offset;
    m->walked = ended;
    f->seek(remembered);
    return result;
}

// The whole table, walked afresh.
Result buildFrameTable(Codec* c, MpegCodec* m, uint32_t dataLength)
{
    m->frameCount = 0;
    m->walkedBytes = 0;
    m->walked = false;
    return walkFrames(c, m, dataLength, kAllFrames);
}

// Frees what the open made; safe to call twice.
Result mpegClose(CodecState* s)
{
    MpegCodec* m = mpegOf(s);
    if (!m)
        return RESULT_OK;
    // The decoder state, an owned frame table and unclaimed cues are freed.
    if (m->stMemory)
        SONO_FREE(m->stMemory);
    if (m->frameTable && m->ownsFrameTable)
        SONO_FREE(m->frameTable);
    if (m->cues)
        SONO_FREE(m->cues);
    m->stMemory = nullptr;
    m->st = nullptr;
    m->frameTable = nullptr;
    m->cues = nullptr;
    return RESULT_OK;
}

// RIFF WAVE around the frames: data bounds, loop and cue points.
Result openWrapped(Codec* c, MpegCodec* m, CodecWaveFormat* wf)
{
    WavWrapped w;
    Result r = findWrappedStream(c, &w);
    if (r != RESULT_OK)
        return r == ERR_FILE_EOF ? ERR_FORMAT : r;
    if (w.tag != kWaveTagMpeg && w.tag != kWaveTagMpegLayer3) {
        if (w.cues)
            SONO_FREE(w.cues);
        return ERR_FORMAT;
    }
    c->dataOffset = w.dataOffset;
    m->dataLength = w.dataLength;
    wf->loopStart = int(w.loopStart);
    wf->loopEnd = int(w.loopEnd);
    m->cues = w.cues;
    m->cueCount = w.cueCount;
    return RESULT_OK;
}

// The first audio frame (a Xing frame is read and passed over) measured: the PCM bytes one
// frame yields.
Result measureFirstFrame(Codec* c, MpegCodec* m, CodecWaveFormat* wf)
{
    File* f = c->file;
    for (int pass = 0; pass < 2; ++pass) {
        Result r = f->seek(c->dataOffset);
        uint8_t h[kHeaderBytes];
        MpegHeaderInfo info;
        if (r != RESULT_OK || (r = f->readExact(h, kHeaderBytes)) != RESULT_OK)
            return r;
        if ((r = decodeHeader(m, h, c->flags, &info)) != RESULT_OK)
            return r;
        if ((r = f->readExact(m->body, uint32_t(info.bodySize))) != RESULT_OK)
            return r;
        if (pass == 0 && (r = readXingHeader(m, m->body, uint32_t(info.bodySize))) != ERR_FORMAT) {
            if (r != RESULT_OK)
                return ERR_FORMAT;
            m->tagFrameBytes = kHeaderBytes + uint32_t(info.bodySize);
            c->dataOffset += m->tagFrameBytes;
            continue;
        }
        // Counted, not decoded: the decode gave the same count, and the decoder is reset (or
        // dropped, for a sample kept compressed) before its first read.
        const uint32_t bytes = mpegFrameYield(m->st, m->body);
        m->frameBytes = bytes ? bytes : uint32_t(wf->channels) * kFrameBytesPerChannel;
        return f->seek(c->dataOffset);
    }
    return ERR_FORMAT;
}

// The PCM samples of untrimmed frames, less what trimming drops.
uint32_t trimmedLength(const MpegCodec* m, uint64_t untrimmed)
{
    if (!m->trimmed)
        return uint32_t(std::min<uint64_t>(untrimmed, kUnknownLength - 1));
    const uint64_t end = m->endSample ? std::min<uint64_t>(m->endSample, untrimmed) : untrimmed;
    return uint32_t(end > m->skipStart ? end - m->skipStart : 0);
}

// dataStart: where the data began before the frame search (and the tag frame) moved the data
// offset on; the data length counts from there.
Result setLength(Codec* c, MpegCodec* m, CodecWaveFormat* wf, uint32_t mode, uint32_t dataStart)
{
    uint32_t channels = uint32_t(wf->channels);
    uint32_t skipped = c->dataOffset - std::min(c->dataOffset, dataStart);
    uint32_t available = m->dataLength != kUnknownLength ? m->dataLength - std::min(m->dataLength, skipped) : m->dataLength;
    const uint32_t perFrame = m->st->layer == 3 && m->st->lowRate ? kLowRateLayer3Samples : kFrameSamples;
    // The frames are walked for a measured length (mode 0x4000), and for a file whose tag gives no
    // frame count: the first frame's size says nothing of a variable rate's others (an untagged
    // file at -V 2 was taken for 42 % of its length, and seeks by the average frame size landed up
    // to six frames early); the walk costs a header read a frame. A sample kept compressed is
    // walked too: its decoder units seek by the table, so that a positioned channel lands where
    // the decoded sample would.
    const bool canSeek = c->file->flags & File::FLAG_CAN_SEEK;
    const bool known = available != kUnknownLength;
    const bool measured = canSeek && ((mode & kModeAccurateTime) || (known && !m->xingFrames));
    if (measured || (canSeek && known && (mode & MODE_COMPRESSED))) {
        Result r = buildFrameTable(c, m, available);
        if (r != RESULT_OK)
            return r;
    }
    if (measured) {
        m->lengthSamples = trimmedLength(m, uint64_t(m->frameCount) * m->frameBytes / 2 / channels);
    } else if (m->dataLength == kUnknownLength) {
        m->lengthSamples = kUnknownLength;
    } else if (m->xingFrames) {
        m->lengthSamples = trimmedLength(m, uint64_t(m->xingFrameCount) * perFrame);
    } else {
        uint32_t frame = uint32_t(m->st->bodySize + kHeaderBytes + 1) & ~1u; // rounded up to even
        uint64_t bytes = (uint64_t(m->dataLength) + frame - 1) / frame + 1;
        m->lengthSamples = uint32_t(std::min<uint64_t>(bytes * m->frameBytes / 2 / channels, kUnknownLength - 1));
        c->flags &= ~uint32_t(MPEG_FLAG_EXACT_LENGTH);
    }
    m->dataLength = available;
    if (!m->contentsBytes || m->contentsBytes < m->tagFrameBytes)
        m->contentsBytes = available == kUnknownLength ? 0 : m->tagFrameBytes + available;
    wf->lengthPcm = m->lengthSamples;
    return RESULT_OK;
}

// Keep-compressed: the pooled decoders decode at play time; this codec only reads frames.
// The frame table stays: the decoder units seek by it, so that a positioned channel lands on its
// target however the frames vary in size.
Result keepCompressed(Codec* c, MpegCodec* m, CodecWaveFormat* wf)
{
    SONO_FREE(m->stMemory);
    m->stMemory = nullptr;
    m->st = nullptr;
    wf->blockAlign = wf->channels * int(kFrameBytesPerChannel);
    return c->system->codecPool(DSPCodecPool::KIND_MPEG, int(kFrameSamples)) ? RESULT_OK : ERR_MEMORY;
}

Result openDecoder(MpegCodec* m)
{
    // Not cleared on allocation: the state is cleared once below, after its constructor.
    m->stMemory = SONO_ALLOC(sizeof(MpegDecoderState) + kStateAlign);
    if (!m->stMemory)
        return ERR_MEMORY;
    uintptr_t p = (reinterpret_cast<uintptr_t>(m->stMemory) + kStateAlign - 1) & ~uintptr_t(kStateAlign - 1);
    m->st = new (reinterpret_cast<void*>(p)) MpegDecoderState;
    std::memset(m->st, 0, sizeof(MpegDecoderState));
    mpegResetDecoder(m->st);
    return RESULT_OK;
}

// Steps:
//   1. the codec's state and wave format; a RIFF-wrapped stream's data chunk;
//   2. the decoder, then the first frame whose next frame also decodes (within a limit unless
//      asked otherwise);
//   3. the PCM bytes one frame yields measured, then the length set (setLength);
//   4. a kept-compressed sound's frame layout; the loop points; back to the data's start.
Result mpegOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    c->dataOffset = 0;
    Result r = c->openStart(SOUND_TYPE_MPEG);
    if (r != RESULT_OK)
        return r;
    uint8_t head[kRiffProbeBytes] = {};
    uint32_t got = 0;
    c->file->read(head, 1, kRiffProbeBytes, &got);
    bool fromFile = !(got == kRiffProbeBytes && std::memcmp(head, "RIFF", 4) == 0);
    // Bytes with no frame sync within the search's reach are refused before the codec's state
    // and the decoder's are allocated, with the search's own answer.
    if (fromFile && (r = syncWithinReach(c->file, searchLimit(s->fileSize, mode))) != RESULT_OK)
        return r;
    MpegCodec* m = static_cast<MpegCodec*>(SONO_CALLOC(sizeof(MpegCodec)));
    CodecWaveFormat* wf = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat)));
    if (!m || !wf) {
        if (m)
            SONO_FREE(m);
        if (wf)
            SONO_FREE(wf);
        return ERR_MEMORY;
    }
    s->pluginData = m;
    c->pluginMemory = m;
    c->ownedWaveFormat = wf;

    if (!fromFile && (r = openWrapped(c, m, wf)) != RESULT_OK)
        return r;
    if (fromFile)
        m->dataLength = s->fileSize;
    const uint32_t dataStart = c->dataOffset;
    if ((r = openDecoder(m)) != RESULT_OK)
        return r;

    const uint32_t limit = searchLimit(m->dataLength, mode);
    if (!limit)
        return ERR_FORMAT;
    MpegHeaderInfo info;
    if ((r = findFirstFrame(c, m, limit, &info)) != RESULT_OK)
        return r;
    m->st->lockedLayer = 0;
    m->st->previousBody = -1;
    wf->frequency = info.frequency;
    wf->channels = info.channels;
    wf->lengthBytes = m->dataLength;
    wf->format = FORMAT_PCM16;
    mpegInitTables();
    if ((r = measureFirstFrame(c, m, wf)) != RESULT_OK)
        return r == ERR_UNSUPPORTED ? ERR_FORMAT : r;
    s->waveFormat = wf;
    c->flags |= MPEG_FLAG_EXACT_LENGTH;
    if ((r = setLength(c, m, wf, mode, dataStart)) != RESULT_OK)
        return r;
    if (mode & MODE_COMPRESSED) {
        wf->format = FORMAT_MPEG;
        if (!(mode & (MODE_HARDWARE | MODE_SOFTWARE)))
            wf->mode |= MODE_SOFTWARE;
        if ((r = keepCompressed(c, m, wf)) != RESULT_OK)
            return r;
    } else {
        wf->blockAlign = wf->channels * 2;
        if ((r = c->setDecodeBuffer(kFrameBytesPerChannel * uint32_t(wf->channels))) != RESULT_OK)
            return r;
        mpegResetDecoder(m->st);
    }
    if (wf->loopEnd > wf->loopStart)
        wf->mode |= MODE_LOOP_NORMAL;
    s->numSubsounds = 0;
    m->decoded = 0;
    return c->file->seek(c->dataOffset);
}

// One frame into the buffer. A header that fails, or whose frame is not followed by
// another header while searching, slides the search on by a byte; an ID3v1 tag is stepped over.
Result readFrame(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* c = Codec::fromState(s);
    MpegCodec* m = mpegOf(s);
    if (!m || !m->st)
        return ERR_INVALID_PARAM;
    if (size < kFrameBytesPerChannel * uint32_t(s->waveFormat->channels))
        return ERR_INVALID_PARAM;
    File* f = c->file;
    bool failed = false;
    MpegHeaderInfo info;
    const uint64_t end = uint64_t(c->dataOffset) + m->dataLength;
    for (;;) {
        // After a failed header, straight to the next offset that could hold one (or a tag),
        // or where a header would pass the data's end.
        if (failed)
            passOverJunk(f, end >= kHeaderBytes - 1 ? end - (kHeaderBytes - 1) : 0, true);
        uint32_t here = 0;
        f->tell(&here);
        if (uint64_t(here) + kHeaderBytes > end)
            return ERR_FILE_EOF;
        uint8_t h[kHeaderBytes];
        Result r = f->readExact(h, kHeaderBytes);
        if (r != RESULT_OK)
            return r;
        if (failed)
            m->st->lockedLayer = 0;
        if (decodeHeader(m, h, c->flags, &info) != RESULT_OK || info.channels != s->waveFormat->channels) {
            f->seek(std::memcmp(h, "TAG", 3) == 0 ? int64_t(kId3v1Bytes - kHeaderBytes) : 1 - int64_t(kHeaderBytes),
                    File::SEEK_FROM_CURRENT);
            failed = true;
            continue;
        }
        m->st->lockedLayer = info.layer;
        if (failed || (c->flags & MPEG_FLAG_SEEKING)) {
            uint32_t at = 0;
            f->tell(&at);
            uint8_t next[kHeaderBytes];
            f->seek(info.bodySize, File::SEEK_FROM_CURRENT);
            Result n = f->readExact(next, kHeaderBytes);
            // The next frame must sync and be of the same layer.
            bool follows = n == ERR_FILE_EOF ||
                           (n == RESULT_OK && next[0] == kSyncByte && (next[1] & kSyncMask) == kSyncMask &&
                            ((next[1] ^ h[1]) & kLayerBits) == 0);
            f->seek(at);
            if (!follows) {
                f->seek(1 - int64_t(kHeaderBytes), File::SEEK_FROM_CURRENT);
                failed = true;
                continue;
            }
        }
        if ((r = f->readExact(m->body, uint32_t(info.bodySize))) != RESULT_OK)
            return r;
        uint32_t bytes = 0;
        r = mpegDecodeFrame(m->st, m->body, static_cast<int16_t*>(buffer), info.channels, &bytes);
        *read = bytes;
        return r;
    }
}

// Frames, trimmed to what the encoder was given: a frame wholly inside the dropped start is
// passed over, the end is cut where the tag says.
Result mpegRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    MpegCodec* m = mpegOf(s);
    if (!m || !m->trimmed)
        return readFrame(s, buffer, size, read);
    const uint32_t frameBytes = uint32_t(s->waveFormat->channels) * 2;
    for (;;) {
        if (m->endSample && m->decoded >= m->endSample) {
            *read = 0;
            return ERR_FILE_EOF;
        }
        Result r = readFrame(s, buffer, size, read);
        const uint64_t first = m->decoded;
        m->decoded += *read / frameBytes;
        uint64_t from = std::max<uint64_t>(first, m->skipStart);
        uint64_t to = m->endSample ? std::min<uint64_t>(m->decoded, m->endSample) : m->decoded;
        if (to <= from) {
            *read = 0;
            if (r != RESULT_OK)
                return r;
            continue;
        }
        uint8_t* out = static_cast<uint8_t*>(buffer);
        if (from > first)
            std::memmove(out, out + (from - first) * frameBytes, size_t(to - from) * frameBytes);
        *read = uint32_t(to - from) * frameBytes;
        return r;
    }
}

// Where the frame `*frame` (of `frames`) starts, from the data offset: by the frame table, the
// tag's table of contents (which maps the bytes from the tag frame's start) or the average frame
// size. *frame becomes the frame a table lands on, 0 when the aim is the data's start.
uint32_t startOffsetOf(const MpegCodec* m, uint32_t* frame, uint32_t frames)
{
    if (m->frameTable && m->frameCount) {
        *frame = std::min(*frame, m->frameCount - 1);
        return m->frameTable[*frame];
    }
    if (!*frame || !frames)
        return *frame = 0;
    double offset;
    if (m->xingContents && m->contentsBytes) {
        double percent = std::clamp(double(*frame) / frames * 100.0, 0.0, 100.0);
        int i = std::min(int(percent), 99);
        double a = m->contents[i], b = i == 99 ? kXingContentsScale : m->contents[i + 1];
        offset = (a + (percent - i) * (b - a)) / kXingContentsScale * m->contentsBytes - m->tagFrameBytes;
    } else {
        offset = double(m->dataLength / frames) * *frame;
    }
    if (offset <= 0 || offset >= m->dataLength)
        return *frame = 0;
    return uint32_t(offset);
}

Result mpegSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    Codec* c = Codec::fromState(s);
    MpegCodec* m = mpegOf(s);
    if (!m || !m->st)
        return ERR_INVALID_PARAM;
    if (unit == TIMEUNIT_RAWBYTES) {
        m->decoded = position ? m->skipStart : 0; // unknown: no more of the start is dropped
        return c->file->seek(uint64_t(c->dataOffset) + position);
    }
    // In untrimmed samples: the target frame, the frames decoded before it and what is
    // dropped once the read is there.
    const uint32_t channels = uint32_t(s->waveFormat->channels);
    const uint32_t perFrame = m->frameBytes / 2 / channels;
    if (!perFrame)
        return ERR_INVALID_PARAM;
    const uint64_t target = uint64_t(position) + (m->trimmed ? m->skipStart : 0);
    const uint64_t frame = target / perFrame;
    const uint64_t preroll = std::min<uint64_t>(frame, (c->flags & MPEG_FLAG_SAMPLE_BANK) ? kBankPreroll : kPreroll);
    uint32_t startFrame = uint32_t(std::min<uint64_t>(frame - preroll, 0xFFFFFFFFu));
    // A file that can seek is walked up to the frame, once: the tag's table of contents maps only
    // 1/256 of the file a step, and landed up to five frames off in a file of 30 seconds.
    if (!m->walked && m->dataLength != kUnknownLength && (c->file->flags & File::FLAG_CAN_SEEK) &&
        !(c->flags & MPEG_FLAG_SAMPLE_BANK)) {
        Result r = walkFrames(c, m, m->dataLength, startFrame);
        if (r != RESULT_OK)
            return r;
    }
    uint64_t frames = m->xingFrames ? m->xingFrameCount : 0;
    if (!frames && m->lengthSamples && m->lengthSamples != kUnknownLength)
        frames = (uint64_t(m->lengthSamples) + (m->trimmed ? m->skipStart : 0)) / perFrame;
    const uint32_t offset = startOffsetOf(m, &startFrame, uint32_t(std::min<uint64_t>(frames, 0xFFFFFFFFu)));
    Result r = c->file->seek(uint64_t(c->dataOffset) + offset);
    if (r != RESULT_OK)
        return r;
    mpegResetDecoder(m->st);
    const uint64_t landed = uint64_t(startFrame) * perFrame;
    m->decoded = landed;
    // Position 0 decodes nothing; the read drops what trimming drops by itself.
    uint64_t discard = 0;
    if (position) {
        const uint64_t firstKept = m->trimmed ? std::max<uint64_t>(landed, m->skipStart) - m->skipStart : landed;
        discard = (uint64_t(position) - std::min<uint64_t>(position, firstKept)) * channels * 2;
    }
    if (!(c->flags & MPEG_FLAG_SAMPLE_BANK))
        c->flags |= MPEG_FLAG_SEEKING;
    uint8_t scratch[kPieceBytes];
    while (discard > 0 && r == RESULT_OK) {
        uint32_t piece = uint32_t(std::min<uint64_t>(discard, kPieceBytes));
        uint32_t got = 0;
        r = c->read(scratch, piece, &got);
        discard -= piece;
    }
    c->flags &= ~uint32_t(MPEG_FLAG_SEEKING);
    return r;
}

Result mpegSoundCreate(CodecState* s, int, SoundI* sound)
{
    MpegCodec* m = mpegOf(s);
    if (!m || !m->cues)
        return RESULT_OK;
    for (int i = 0; i < m->cueCount; ++i) {
        char name[256];
        std::memcpy(name, m->cues[i].nameBuffer, sizeof name);
        name[255] = 0;
        uint32_t offset = std::min(m->cues[i].offset, sound->length);
        sound->addSyncPointInternal(offset, TIMEUNIT_PCM, name, nullptr, -1, false, &m->cues[i]);
    }
    sound->renumberSyncPoints();
    // The sound now owns the cue memory the points live in.
    sound->syncPointMemory = m->cues;
    m->cues = nullptr;
    m->cueCount = 0;
    return RESULT_OK;
}

// The decoder's state back to silence; the position is left alone.
Result mpegReset(CodecState* s)
{
    MpegCodec* m = mpegOf(s);
    if (m && m->st)
        mpegResetDecoder(m->st);
    return RESULT_OK;
}

Result mpegUnitInit(CodecState* s, int channels);

// A decoder unit plays the sample's frames from its own memory copy (data offset 0) with a
// decoder state of its own; it seeks by the sample's frame table when it has one (read, not
// owned), else by the tag's table of contents or the average frame size, and trims as the
// sample does.
Result mpegCopyDecodeSetup(CodecState* s, const CodecState* from)
{
    MpegCodec* m = mpegOf(s);
    const MpegCodec* source = static_cast<const MpegCodec*>(from->pluginData);
    if (!m || !m->st || !source || !s->waveFormat || !from->codec)
        return ERR_INTERNAL;
    Codec* c = Codec::fromState(s);
    if (m->frameTable && m->ownsFrameTable)
        SONO_FREE(m->frameTable);
    // The source's tables and trim are shared; the frame table stays the source's.
    m->dataLength = std::min(s->waveFormat->lengthBytes, source->dataLength);
    m->lengthSamples = source->lengthSamples;
    m->frameBytes = source->frameBytes;
    m->frameTable = source->frameTable;
    m->frameCount = source->frameTable ? source->frameCount : 0;
    m->frameCapacity = 0;
    m->ownsFrameTable = false;
    m->walked = true; // a unit seeks by its sample's table, or as the sample would without one
    m->xingFrames = source->xingFrames;
    m->xingContents = source->xingContents;
    m->xingFrameCount = source->xingFrameCount;
    m->tagFrameBytes = source->tagFrameBytes;
    m->contentsBytes = source->contentsBytes;
    m->trimmed = source->trimmed;
    m->skipStart = source->skipStart;
    m->endSample = source->endSample;
    m->decoded = 0;
    std::memcpy(m->contents, source->contents, sizeof m->contents);
    c->flags = from->codec->flags & ~uint32_t(MPEG_FLAG_SEEKING);
    m->st->lockedLayer = 0; // the last sample's layer does not bind this one
    mpegResetDecoder(m->st);
    return RESULT_OK;
}

} // namespace

Result mpegBankInit(Codec* c, int channels)
{
    if (!c || channels < 1 || channels > 2)
        return ERR_INVALID_PARAM;
    if (!c->state.pluginData) {
        MpegCodec* m = static_cast<MpegCodec*>(SONO_CALLOC(sizeof(MpegCodec)));
        if (!m)
            return ERR_MEMORY;
        c->state.pluginData = m;
        c->pluginMemory = m;
    }
    MpegCodec* m = mpegOf(&c->state);
    if (!m->st) {
        Result r = openDecoder(m);
        if (r != RESULT_OK)
            return r;
    }
    mpegInitTables();
    mpegResetDecoder(m->st);
    return c->setDecodeBuffer(kFrameBytesPerChannel * uint32_t(std::max(channels, 2)));
}

// Seeks estimate frame offsets from the average frame size, as for a file without tables.
void mpegBankSubsound(Codec* c, uint32_t dataLength, uint32_t lengthSamples)
{
    MpegCodec* m = c ? mpegOf(&c->state) : nullptr;
    if (!m || !c->state.waveFormat)
        return;
    m->dataLength = dataLength;
    m->lengthSamples = lengthSamples;
    m->frameBytes = kFrameBytesPerChannel * uint32_t(std::max(c->state.waveFormat->channels, 1));
    m->xingContents = false;
    m->xingFrames = false;
    m->trimmed = false;
    m->decoded = 0;
}

namespace {

// Each pooled unit's codec: a decoder state, reset, and a frame buffer for two channels.
Result mpegUnitInit(CodecState* s, int) { return mpegBankInit(s->codec, 2); }

} // namespace

const CodecDescription* codecDescriptionMPEG()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO MPEG Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        w.open = mpegOpen;
        w.close = mpegClose;
        w.read = mpegRead;
        w.setPosition = mpegSetPosition;
        w.soundCreate = mpegSoundCreate;
        w.reset = mpegReset;
        w.init = mpegUnitInit;
        w.copyDecodeSetup = mpegCopyDecodeSetup;
        w.soundType = SOUND_TYPE_MPEG;
        w.objectSize = 300;
        return w;
    }();
    return &d;
}

} // namespace SONO

// Ogg Vorbis through libvorbisfile: the library reads the engine's file through the
// callbacks below, chained streams included, and an Ogg stream inside a RIFF WAVE file
// (tag 0x6750) is read between the bounds of its data chunk. Vorbis comments become tags
// at open; each link's comments are reported again when its first samples are read.
// The tag list adds the terminator to text itself, so the value goes without one.
//
// Links that share a serial number are one stream to the library: it counts the samples from
// the last link's granule positions and reads on through the next set of headers as a hole. A
// file that can seek is walked page by page at open to find where each link begins; when the
// library counts fewer links than that, the codec opens the library on one link at a time (its
// bytes alone), so each is counted, trimmed and sought as a stream of its own.
#include "audio/codec/Codec.h"
#include "audio/codec/CodecWav.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/file/File.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace {

constexpr uint16_t kTagOggVorbis = 0x6750;
constexpr int kTagVorbisComment = 3;
constexpr int kDataString = 3;
constexpr uint32_t kEndless = 0x7FFFFFFF;
constexpr int kRememberedLinks = 64;
constexpr int kMostLinks = 1024; // links the codec opens one at a time; a longer chain is the library's
constexpr uint32_t kMemoryTypeCodec = 128;

struct OggCodec {
    OggVorbis_File vf;
    bool readerOpen;
    bool memoryReported;
    // The library sees the stream alone: positions count from its first byte, and its
    // end is the file's or the wrapping data chunk's (the library's bisection assumes so).
    uint32_t streamBase;
    uint32_t streamLength;
    CodecWaveFormat waveFormat;
    // Serial numbers of the links whose comments were already reported (link indices while the
    // codec opens the links itself); the library keeps its own records, so they are left alone.
    long reported[kRememberedLinks];
    int reportedCount;
    // The links the codec opens one at a time; null while the library reads the whole stream.
    struct Link {
        uint32_t offset, bytes; // within the whole stream
        uint64_t firstSample, samples;
    };
    Link* links;
    int linkCount;
    int currentLink;
    uint32_t wholeBase, wholeLength; // the whole stream, while streamBase and streamLength are a link's
};

OggCodec* oggOf(CodecState* s) { return static_cast<OggCodec*>(s->pluginData); }

// libvorbisfile takes a count of 0 with errno set as a read error; a negative count
// would be taken as a huge one.
size_t vorbisRead(void* buffer, size_t size, size_t count, void* source)
{
    Codec* c = static_cast<Codec*>(source);
    errno = 0;
    if (!size || !count)
        return 0;
    uint64_t want = uint64_t(size) * count;
    if (want > 0x7FFFFFFF)
        want = 0x7FFFFFFF;
    // Nothing past the stream's end (a link's, while the codec opens the links one at a time).
    const OggCodec* o = oggOf(&c->state);
    uint32_t here = 0;
    if (o && c->file->tell(&here) == RESULT_OK) {
        const uint64_t end = uint64_t(o->streamBase) + o->streamLength;
        want = here >= end ? 0 : std::min<uint64_t>(want, end - here);
        if (!want)
            return 0;
    }
    uint32_t got = 0;
    Result r = c->file->read(buffer, 1, uint32_t(want), &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF && got == 0) {
        errno = EIO;
        return 0;
    }
    return got / size;
}

// The library's seek, within the stream's part of the file.
int vorbisSeek(void* source, ogg_int64_t offset, int origin)
{
    Codec* c = static_cast<Codec*>(source);
    // Unseekable files refuse, so the library reads the stream straight through.
    if (!(c->file->flags & File::FLAG_CAN_SEEK))
        return -1;
    OggCodec* o = oggOf(&c->state);
    int64_t target = offset;
    // The library's origins, taken against the stream's bounds inside the file.
    if (origin == SEEK_CUR) {
        uint32_t here = 0;
        c->file->tell(&here);
        target += int64_t(here) - o->streamBase;
    } else if (origin == SEEK_END) {
        target += o->streamLength;
    }
    // No seek before the stream's start or past its end.
    if (target < 0 || target > o->streamLength)
        return -1;
    return c->file->seek(target + o->streamBase) == RESULT_OK ? 0 : -1;
}

// The library's position within the stream.
long vorbisTell(void* source)
{
    // Positions are relative to the stream's start inside the file.
    Codec* c = static_cast<Codec*>(source);
    uint32_t here = 0;
    c->file->tell(&here);
    return long(here) - long(oggOf(&c->state)->streamBase);
}

// NAME=value; the value is everything after the first '='. Returns false without one.
bool splitComment(const char* comment, int length, char* name, size_t nameSize, const char** value)
{
    const char* eq = static_cast<const char*>(std::memchr(comment, '=', size_t(length)));
    if (!eq)
        return false;
    size_t n = size_t(eq - comment);
    if (n >= nameSize)
        n = nameSize - 1;
    std::memcpy(name, comment, n);
    name[n] = 0;
    *value = eq + 1;
    return true;
}

// Each Vorbis comment becomes a tag of its name and value.
Result addCommentTags(Codec* c, vorbis_comment* vc)
{
    if (!vc)
        return RESULT_OK;
    for (int i = 0; i < vc->comments; ++i) {
        int length = vc->comment_lengths[i];
        if (length <= 0 || !vc->user_comments[i])
            continue;
        char name[256];
        const char* value = nullptr;
        // A comment without "=" is skipped.
        if (!splitComment(vc->user_comments[i], length, name, sizeof name, &value))
            continue;
        uint32_t valueLength = uint32_t(vc->user_comments[i] + length - value);
        Result r = c->addMetadata(kTagVorbisComment, name, value, valueLength, kDataString, false);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// Reports the current link's comments the first time its samples are read.
Result reportLinkComments(CodecState* s, OggCodec* o)
{
    long serial = o->links ? long(o->currentLink) : ov_serialnumber(&o->vf, -1);
    for (int i = 0; i < o->reportedCount; ++i)
        if (o->reported[i] == serial)
            return RESULT_OK;
    if (o->reportedCount == kRememberedLinks) {
        std::memmove(o->reported, o->reported + 1, sizeof(long) * (kRememberedLinks - 1));
        --o->reportedCount;
    }
    o->reported[o->reportedCount++] = serial;
    vorbis_comment* vc = ov_comment(&o->vf, -1);
    if (!vc || !s->metadata)
        return RESULT_OK;
    for (int i = 0; i < vc->comments; ++i) {
        int length = vc->comment_lengths[i];
        const char* text = vc->user_comments[i];
        if (length <= 0 || !text)
            continue;
        char name[256];
        const char* value = nullptr;
        if (!splitComment(text, length, name, sizeof name, &value)) {
            std::strcpy(name, "NONAME");
            value = text;
        }
        uint32_t valueLength = uint32_t(text + length - value);
        Result r = s->metadata(s, kTagVorbisComment, name, const_cast<char*>(value), valueLength, kDataString, 1);
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// Clears the library's reader; the file stays the codec's.
Result oggClose(CodecState* s)
{
    OggCodec* o = oggOf(s);
    if (!o)
        return RESULT_OK;
    if (o->readerOpen)
        ov_clear(&o->vf); // no close callback: the engine closes its own file
    o->readerOpen = false;
    if (o->links)
        SONO_FREE(o->links);
    o->links = nullptr;
    o->linkCount = 0;
    return RESULT_OK;
}

// RIFF WAVE around the stream: its data chunk bounds the reader.
Result findWrappedOgg(Codec* c, uint32_t* dataLength)
{
    WavWrapped w;
    // The cue list is not used here.
    Result r = findWrappedStream(c, &w);
    if (w.cues)
        SONO_FREE(w.cues);
    if (r != RESULT_OK)
        return r;
    if (w.tag != kTagOggVorbis)
        return ERR_FORMAT;
    c->dataOffset = w.dataOffset;
    *dataLength = w.dataLength;
    // A wrapped stream may carry loop points in its RIFF chunks.
    OggCodec* o = oggOf(&c->state);
    o->waveFormat.loopStart = int(w.loopStart);
    o->waveFormat.loopEnd = int(w.loopEnd);
    return RESULT_OK;
}

// Opens the library's reader on the stream (or link) inside the file.
Result openReader(Codec* c, OggCodec* o)
{
    // The reader opens on the stream's first byte.
    Result r = c->file->seek(o->streamBase);
    if (r != RESULT_OK)
        return r;
    // The library reads through the codec's file; it has no close callback.
    ov_callbacks callbacks = {vorbisRead, vorbisSeek, nullptr, vorbisTell};
    std::memset(&o->vf, 0, sizeof o->vf);
    int v = ov_open_callbacks(c, &o->vf, nullptr, 0, callbacks);
    if (v < 0)
        return ERR_FORMAT; // the library reports running out of memory no differently
    o->readerOpen = true;
    return RESULT_OK;
}

// Where the links of a chain begin in the stream: its first page, and each first page of a stream
// (BOS) that follows a page of another, found by walking the page headers. At most `most`; 0 for
// fewer than two, or bytes that are not Ogg pages (the library's view stands).
int findLinkStarts(Codec* c, const OggCodec* o, uint32_t* starts, int most)
{
    constexpr uint32_t kPageHeader = 27, kSegmentsAt = 26, kFlagsAt = 5;
    constexpr uint8_t kFirstPage = 0x2;
    int count = 0;
    bool previousFirst = false;
    for (uint64_t at = 0; at < o->streamLength;) {
        uint8_t h[kPageHeader + 255];
        if (c->file->seek(o->streamBase + at) != RESULT_OK || c->file->readExact(h, kPageHeader) != RESULT_OK ||
            std::memcmp(h, "OggS", 4) != 0 || h[4] != 0 ||
            c->file->readExact(h + kPageHeader, h[kSegmentsAt]) != RESULT_OK)
            return 0;
        const bool first = h[kFlagsAt] & kFirstPage;
        if (count == 0 && !first)
            return 0; // a stream begins with its first page
        if (first && (count == 0 || !previousFirst)) {
            if (count == most)
                return 0;
            starts[count++] = uint32_t(at);
        }
        previousFirst = first;
        uint32_t body = 0;
        for (int i = 0; i < h[kSegmentsAt]; ++i)
            body += h[kPageHeader + i];
        at += kPageHeader + h[kSegmentsAt] + body;
    }
    return count >= 2 ? count : 0;
}

// Opens the library on link k alone, at its start.
Result openLink(Codec* c, OggCodec* o, int k)
{
    if (o->readerOpen)
        ov_clear(&o->vf);
    o->readerOpen = false;
    o->streamBase = o->wholeBase + o->links[k].offset;
    o->streamLength = o->links[k].bytes;
    o->currentLink = k;
    Result r = openReader(c, o);
    if (r == RESULT_OK && ov_pcm_seek(&o->vf, 0) != 0)
        r = ERR_FORMAT;
    return r;
}

// When the pages show more links than the library counts (links sharing a serial number), the
// codec takes the links over: each is opened alone, must have the first link's channels and
// rate (25 otherwise), and counts its own samples. *total is then their sum; else it is untouched.
Result takeOverLinks(Codec* c, OggCodec* o, uint64_t* total)
{
    uint32_t* starts = static_cast<uint32_t*>(SONO_ALLOC(sizeof(uint32_t) * kMostLinks));
    if (!starts)
        return ERR_MEMORY;
    const int n = findLinkStarts(c, o, starts, kMostLinks);
    if (n <= ov_streams(&o->vf)) {
        SONO_FREE(starts);
        return RESULT_OK;
    }
    const vorbis_info* vi = ov_info(&o->vf, -1);
    const int channels = vi->channels;
    const long rate = vi->rate;
    o->links = static_cast<OggCodec::Link*>(SONO_CALLOC(sizeof(OggCodec::Link) * size_t(n)));
    if (!o->links) {
        SONO_FREE(starts);
        return ERR_MEMORY;
    }
    o->linkCount = n;
    o->wholeBase = o->streamBase;
    o->wholeLength = o->streamLength;
    for (int k = 0; k < n; ++k) {
        o->links[k].offset = starts[k];
        o->links[k].bytes = (k + 1 < n ? starts[k + 1] : o->wholeLength) - starts[k];
    }
    SONO_FREE(starts);
    uint64_t sum = 0;
    for (int k = 0; k < n; ++k) {
        Result r = openLink(c, o, k);
        if (r != RESULT_OK)
            return r;
        const vorbis_info* link = ov_info(&o->vf, -1);
        const ogg_int64_t samples = ov_pcm_total(&o->vf, -1);
        if (!link || link->channels != channels || link->rate != rate || samples < 0)
            return ERR_FORMAT;
        o->links[k].firstSample = sum;
        o->links[k].samples = uint64_t(samples);
        sum += uint64_t(samples);
    }
    *total = sum;
    return openLink(c, o, 0);
}

// Steps:
//   1. the codec's state; a RIFF wrapper's data chunk found first;
//   2. the "OggS" tag, then the reader opened over the file;
//   3. the stream's channels and comments as tags;
//   4. the wave format (16-bit PCM); a seekable stream's exact length (every chained link of
//      the first one's rate and channels, links of one serial number taken over), else endless;
//   5. the data's offset (after the headers) and the wave format handed out.
Result oggOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_OGGVORBIS);
    if (r != RESULT_OK)
        return r;
    c->dataOffset = 0;
    OggCodec* o = static_cast<OggCodec*>(SONO_CALLOC(sizeof(OggCodec)));
    if (!o)
        return ERR_MEMORY;
    s->pluginData = o;
    c->pluginMemory = o;

    uint8_t head[8] = {};
    uint32_t got = 0;
    c->file->read(head, 1, 8, &got);
    bool fromFile = true;
    uint32_t dataLength = s->fileSize;
    if (got == 8 && std::memcmp(head, "RIFF", 4) == 0) {
        if ((r = findWrappedOgg(c, &dataLength)) != RESULT_OK)
            return r == ERR_FILE_EOF ? ERR_FORMAT : r;
        fromFile = false;
    }
    uint8_t magic[4] = {};
    got = 0;
    if ((r = c->file->seek(c->dataOffset)) != RESULT_OK)
        return r;
    c->file->read(magic, 1, 4, &got);
    if (got != 4 || std::memcmp(magic, "OggS", 4) != 0)
        return ERR_FORMAT;
    o->streamBase = c->dataOffset;
    o->streamLength = fromFile ? s->fileSize : dataLength;

    if ((r = openReader(c, o)) != RESULT_OK)
        return r;
    vorbis_info* vi = ov_info(&o->vf, -1);
    if (!vi || vi->channels <= 0)
        return ERR_FORMAT;
    if ((r = addCommentTags(c, ov_comment(&o->vf, -1))) != RESULT_OK)
        return r;

    CodecWaveFormat& wf = o->waveFormat;
    wf.format = FORMAT_PCM16;
    wf.channels = vi->channels;
    wf.frequency = int(vi->rate);
    wf.blockAlign = vi->channels * 2;
    wf.lengthBytes = fromFile && dataLength != 0xFFFFFFFFu ? dataLength - c->dataOffset : dataLength;
    if (ov_seekable(&o->vf)) {
        // One wave format plays the whole stream: a chained link of another rate or channel
        // count would be read with the first link's (double length, wrong pitch).
        for (int link = 1; link < ov_streams(&o->vf); ++link) {
            const vorbis_info* other = ov_info(&o->vf, link);
            if (!other || other->channels != vi->channels || other->rate != vi->rate)
                return ERR_FORMAT;
        }
        uint64_t total = uint64_t(std::max<ogg_int64_t>(ov_pcm_total(&o->vf, -1), 0));
        if ((r = takeOverLinks(c, o, &total)) != RESULT_OK)
            return r;
        if (total == 0)
            return ERR_FORMAT;
        wf.lengthPcm = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total);
        c->flags |= Codec::FLAG_EXACT_LENGTH;
    } else {
        wf.lengthPcm = kEndless;
    }
    if (c->dataOffset == 0) {
        ogg_int64_t raw = ov_raw_tell(&o->vf);
        c->dataOffset = raw > 0 ? uint32_t(raw) : 0;
    }
    s->waveFormat = &wf;
    s->numSubsounds = 0;
    return RESULT_OK;
}

// Reads the next decoded PCM; a link of another format ends the sound.
Result oggRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    OggCodec* o = oggOf(s);
    if (!o || !o->readerOpen || !buffer)
        return ERR_INVALID_PARAM;
    int link = 0;
    // 16-bit little-endian signed samples, as much as the library gives in one call.
    const int want = int(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
    long n = ov_read(&o->vf, static_cast<char*>(buffer), want, 0, 2, 1, &link);
    // The end of a link the codec opened alone: on to the next one.
    while (n == 0 && o->links && o->currentLink + 1 < o->linkCount) {
        if (openLink(Codec::fromState(s), o, o->currentLink + 1) != RESULT_OK)
            return ERR_FILE_EOF;
        n = ov_read(&o->vf, static_cast<char*>(buffer), want, 0, 2, 1, &link);
    }
    if (n == OV_EINVAL)
        return ERR_INVALID_PARAM;
    if (n != OV_HOLE && n <= 0)
        return ERR_FILE_EOF;
    // A stream that cannot seek shows its links only as it reaches them: one of another format
    // ends what this sound can play.
    const vorbis_info* vi = ov_info(&o->vf, -1);
    if (!vi || vi->channels != o->waveFormat.channels || vi->rate != o->waveFormat.frequency)
        return ERR_FILE_EOF;
    if (n > 0)
        *read = uint32_t(n);
    return reportLinkComments(s, o); // a gap reads 0 bytes and is no error
}

// Moves to a frame through the library's seek.
Result oggSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    OggCodec* o = oggOf(s);
    if (!o || !o->readerOpen)
        return ERR_INVALID_PARAM;
    // The library finds the page and decodes up to the exact frame; in a link the codec opens
    // alone, from the link's first sample.
    uint64_t at = position;
    if (o->links) {
        int k = o->linkCount - 1;
        while (k > 0 && at < o->links[k].firstSample)
            --k;
        if (k != o->currentLink && openLink(Codec::fromState(s), o, k) != RESULT_OK)
            return ERR_FILE_COULDNOTSEEK;
        at -= o->links[k].firstSample;
    }
    return ov_pcm_seek(&o->vf, ogg_int64_t(at)) == 0 ? RESULT_OK : ERR_FILE_COULDNOTSEEK;
}

// The library's own allocations are out of the engine's sight: only the codec is counted.
Result oggMemoryUsed(CodecState* s, MemoryTracker* tracker)
{
    OggCodec* o = oggOf(s);
    if (!o)
        return RESULT_OK;
    // A null tracker clears the mark, so the next count includes the codec again.
    if (!tracker) {
        o->memoryReported = false;
        return RESULT_OK;
    }
    if (!o->memoryReported) {
        tracker->add(false, kMemoryTypeCodec, sizeof(OggCodec));
        o->memoryReported = true;
    }
    return RESULT_OK;
}

// The probe's test: the open looks for a wrapped stream only behind "RIFF" (with its size), and
// otherwise wants "OggS" first.
bool refusesHead(const uint8_t* head, uint32_t bytes)
{
    const bool riff = bytes >= 8 && std::memcmp(head, "RIFF", 4) == 0;
    return !riff && (bytes < 4 || std::memcmp(head, "OggS", 4) != 0);
}

} // namespace

// The Ogg Vorbis codec's table: PCM time, one sound per stream.
const CodecDescription* codecDescriptionOggVorbis()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO Ogg Vorbis Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = oggOpen;
        w.refusesHead = refusesHead;
        w.close = oggClose;
        w.read = oggRead;
        w.setPosition = oggSetPosition;
        w.getMemoryUsed = oggMemoryUsed;
        w.soundType = SOUND_TYPE_OGGVORBIS;
        w.objectSize = 1288;
        return w;
    }();
    return &d;
}

} // namespace SONO

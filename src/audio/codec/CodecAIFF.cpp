// AIFF and AIFC ("NONE" big-endian, "sowt" little-endian) with 8-32 bit integer samples,
// delivered as little-endian PCM. The chunk walk trusts no size: it runs in 64 bits and
// stops at the FORM end. Only the first SSND counts; its offset field is not applied, the
// samples start right after its 8-byte header.
#include "audio/codec/Codec.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace SONO {

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFFu;
constexpr uint32_t kFormHeaderBytes = 12; // "FORM", be32 size, form type
constexpr int kFormSize = 4;
constexpr int kFormType = 8;               // "AIFF" or "AIFC"
constexpr uint32_t kChunkHeaderBytes = 8;  // four-letter id, be32 size
constexpr int kChunkSize = 4;
constexpr uint32_t kSoundHeaderBytes = 8;  // SSND's be32 offset and block size, then samples

// COMM body
constexpr int kCommChannels = 0;    // be16
constexpr int kCommBits = 6;        // be16, after the be32 frame count
constexpr int kCommRate = 8;        // 80-bit extended, frames a second
constexpr int kCommCompression = 18; // AIFC only: four-letter compression type
constexpr uint32_t kCommAiff = 18;
constexpr uint32_t kCommAifcMax = 279; // enough for the longest compression name
constexpr uint32_t kCommAifcMin = 22;  // up to the end of the compression type

constexpr int kExtendedBias = 16383;
constexpr int kExtendedInfinity = 0x7FFF; // exponent of infinities and NaNs

struct AiffCodec {
    CodecWaveFormat waveFormat;
    int bits;
    bool aifc;
    bool littleEndian; // "sowt": samples already in our order
};

// The codec's own state behind the common one.
AiffCodec* aiffOf(CodecState* s) { return static_cast<AiffCodec*>(s->pluginData); }

// The COMM chunk: channels, frames, bits and rate (and for AIFC the compression).
Result readComm(Codec* c, AiffCodec* a, uint32_t chunkSize)
{
    uint8_t body[kCommAifcMax] = {};
    uint32_t want = kCommAiff;
    // AIFF's COMM is 18 bytes; AIFC's is longer, with the compression type and its name.
    if (a->aifc) {
        if (chunkSize < kCommAifcMin)
            return ERR_FORMAT;
        want = std::min(chunkSize, kCommAifcMax);
    }
    Result r = c->file->readExact(body, want);
    if (r != RESULT_OK)
        return r;
    // AIFC names its compression: only "NONE" (big-endian) and "sowt" (little-endian) are plain PCM.
    if (a->aifc) {
        if (std::memcmp(body + kCommCompression, "NONE", 4) == 0)
            a->littleEndian = false;
        else if (std::memcmp(body + kCommCompression, "sowt", 4) == 0)
            a->littleEndian = true;
        else
            return ERR_FORMAT;
    }
    CodecWaveFormat& wf = a->waveFormat;
    // Only whole-byte widths of 8 to 32 bits.
    const int bits = vossik::LoadBE16(body + kCommBits);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return ERR_FORMAT;
    a->bits = bits;
    wf.format = bits / 8;
    wf.channels = vossik::LoadBE16(body + kCommChannels);
    // The rate is an 80-bit extended float, of which the whole hertz count. Below 1 Hz (0, negative,
    // NaN) or past a signed rate's range the sound would play nothing or for ever: refused.
    const double rate = extendedToDouble(body + kCommRate);
    if (!(rate >= 1.0 && rate < 2147483648.0))
        return ERR_FORMAT;
    wf.frequency = int(rate);
    return RESULT_OK;
}

// Steps 4 of open: the chunk walk from byte 12.
Result walkChunks(Codec* c, AiffCodec* a, uint32_t formSize)
{
    CodecWaveFormat& wf = a->waveFormat;
    const bool canSeek = c->file->flags & File::FLAG_CAN_SEEK;
    uint64_t at = kFormHeaderBytes;
    bool haveSound = false;
    for (;;) {
        Result r = c->file->seek(int64_t(at));
        if (r != RESULT_OK)
            return r;
        uint8_t header[kChunkHeaderBytes];
        if ((r = c->file->readExact(header, kChunkHeaderBytes)) != RESULT_OK)
            return r;
        const uint32_t size = vossik::LoadBE32(header + kChunkSize);
        bool stop = false;
        // COMM gives the format; SSND holds the samples.
        if (std::memcmp(header, "COMM", 4) == 0) {
            if ((r = readComm(c, a, size)) != RESULT_OK)
                return r;
        } else if (std::memcmp(header, "SSND", 4) == 0) {
            uint8_t offsets[kSoundHeaderBytes];
            if ((r = c->file->readExact(offsets, kSoundHeaderBytes)) != RESULT_OK)
                return r;
            // The first sound chunk is the data; its 8-byte offset and block header are skipped.
            if (!haveSound) {
                haveSound = true;
                wf.lengthBytes = size >= kSoundHeaderBytes ? size - kSoundHeaderBytes : 0;
                uint32_t here = 0;
                c->file->tell(&here);
                c->dataOffset = here;
            }
            // Without seeking the walk ends at the sound data, which the reads then start on.
            stop = !canSeek;
        }
        // The next chunk; a size that would run backwards or past the form ends the walk.
        at += uint64_t(size) + kChunkHeaderBytes + (size & 1); // chunks are padded to even sizes
        if (int32_t(size) < 0 || at >= formSize || stop)
            break;
    }
    return RESULT_OK;
}

// Opens an AIFF or uncompressed AIFC file: the chunk walk finds the format and the sound data.
Result aiffOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    uint8_t head[kFormHeaderBytes];
    Result r = c->openHead(SOUND_TYPE_AIFF, head, kFormHeaderBytes);
    if (r != RESULT_OK)
        return r;
    if (std::memcmp(head, "FORM", 4) != 0)
        return ERR_FORMAT;
    // "FORM" with the form type "AIFF" or "AIFC".
    const bool aifc = std::memcmp(head + kFormType, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(head + kFormType, "AIFF", 4) != 0)
        return ERR_FORMAT;
    AiffCodec* a = static_cast<AiffCodec*>(SONO_CALLOC(sizeof(AiffCodec)));
    if (!a)
        return ERR_MEMORY;
    s->pluginData = a;
    c->pluginMemory = a;
    a->aifc = aifc;
    CodecWaveFormat& wf = a->waveFormat;
    wf.lengthBytes = s->fileSize;
    c->dataOffset = kNotFound;

    if ((r = walkChunks(c, a, vossik::LoadBE32(head + kFormSize))) != RESULT_OK)
        return r;
    // No sound chunk: the file holds no samples.
    if (c->dataOffset == kNotFound) {
        c->dataOffset = 0;
        return ERR_FILE_BAD;
    }
    // A file that never said how many channels it has (no COMM chunk, or one of 0 channels) is
    // no sound of this format.
    if (wf.channels == 0)
        return ERR_FORMAT;
    // A sound chunk longer than the file is cut to what the file holds.
    if (s->fileSize && s->fileSize != File::kUnknownLength && c->dataOffset <= s->fileSize)
        wf.lengthBytes = std::min(wf.lengthBytes, s->fileSize - c->dataOffset);
    // Frames from the data's bytes, width and channels.
    wf.lengthPcm = uint32_t(uint64_t(wf.lengthBytes) * 8 / uint32_t(a->bits) / uint32_t(wf.channels));
    wf.blockAlign = wf.channels * a->bits / 8;
    s->waveFormat = &wf;
    return RESULT_OK;
}

Result aiffClose(CodecState*) { return RESULT_OK; } // the state goes with the codec's memory

// Reads whole samples of the sound chunk, made little-endian.
Result aiffRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* c = Codec::fromState(s);
    AiffCodec* a = aiffOf(s);
    if (!a || !c->file)
        return ERR_INVALID_PARAM;
    // Whole samples only, or the swap would lose its step in the next read.
    const uint32_t width = uint32_t(a->bits / 8);
    if (size >= width)
        size -= size % width;
    // Chunks after SSND and its pad byte are no samples.
    uint32_t at = 0;
    c->file->tell(&at);
    const uint64_t end = uint64_t(c->dataOffset) + a->waveFormat.lengthBytes;
    if (at >= end)
        return ERR_FILE_EOF;
    if (size > end - at)
        size = uint32_t(end - at) - uint32_t(end - at) % width;
    uint32_t got = 0;
    Result r = c->file->read(buffer, 1, size, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    // AIFF samples are big-endian: each is reversed in place; AIFC "sowt" is already little-endian.
    if (!a->littleEndian && width > 1)
        for (uint32_t i = 0; i + width <= got; i += width)
            std::reverse(p + i, p + i + width);
    *read = got;
    return r;
}

// Moves to a frame of the sound data.
Result aiffSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    AiffCodec* a = aiffOf(s);
    if (!a || !c->file)
        return ERR_INVALID_PARAM;
    // Frames to bytes from the sound data's start.
    const uint64_t bytes = uint64_t(position) * uint32_t(a->bits) / 8 * uint32_t(a->waveFormat.channels);
    return c->file->seek(int64_t(c->dataOffset + bytes));
}

// The probe's test: "FORM" with the form type "AIFF" or "AIFC", as the open's first check.
bool refusesHead(const uint8_t* head, uint32_t bytes)
{
    return bytes < kFormHeaderBytes || std::memcmp(head, "FORM", 4) != 0 ||
           (std::memcmp(head + kFormType, "AIFF", 4) != 0 && std::memcmp(head + kFormType, "AIFC", 4) != 0);
}

} // namespace

// Sign, 15-bit exponent, 64-bit mantissa with an explicit integer bit, big-endian.
double extendedToDouble(const uint8_t* b)
{
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = vossik::LoadBE32(b + 2), lo = vossik::LoadBE32(b + 6);
    // Infinity and zero both read as no rate.
    if (exponent == kExtendedInfinity || (exponent == 0 && hi == 0 && lo == 0))
        return 0.0;
    // The integer bit is bit 31 of hi: hi weighs 2^(e-31), lo 2^(e-63).
    double v = std::ldexp(double(hi), exponent - kExtendedBias - 31) +
               std::ldexp(double(lo), exponent - kExtendedBias - 63);
    return (b[0] & 0x80) ? -v : v;
}

// The AIFF codec's table: PCM time, one sound per file.
const CodecDescription* codecDescriptionAIFF()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO AIFF Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = aiffOpen;
        w.refusesHead = refusesHead;
        w.close = aiffClose;
        w.read = aiffRead;
        w.setPosition = aiffSetPosition;
        w.soundType = SOUND_TYPE_AIFF;
        w.objectSize = 276;
        return w;
    }();
    return &d;
}

} // namespace SONO

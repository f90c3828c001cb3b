// ASF/WMA through a media reader (AsfReader; libavformat and libavcodec by default). On our side
// only the header object's identifier is parsed; the reader decodes to PCM, its markers become
// sync points, and a seek into the last two seconds starts earlier and drops bytes, since
// readers often refuse a range that close to the end.
#include "audio/codec/CodecASF.h"
#include "audio/codec/AsfReaderLibav.h"
#include "audio/codec/Codec.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace SONO {

namespace {

constexpr uint32_t kDefaultPcmBuffer = 65536;
constexpr int kSetRangeTries = 100;
constexpr uint32_t kTailMs = 2000;
constexpr int64_t kRetryStepMs = 100;   // each refused range asks this much later
constexpr uint64_t kTicksPerMs = 10000; // the reader's times are in 100-ns units
constexpr uint64_t kTicksPerSecond = 1000 * kTicksPerMs;
constexpr int kSelectionOn = 2;
constexpr int kMaxChannels = 32;
constexpr uint32_t kLongestLength = 0xFFFFFFFEu; // 0xFFFFFFFF would read as an unknown length
constexpr uint32_t kMarkerNameChars = 256;
constexpr uint32_t kHeaderIdBytes = 16;

const uint8_t kHeaderId[kHeaderIdBytes] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                               0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// The factory that makes the reader; a test may install another, or none.
std::atomic<AsfReaderFactory> gFactory{&createLibavAsfReader};

// A marker: a name and where it falls, in frames.
struct Marker {
    char name[kMarkerNameChars];
    uint32_t offset; // PCM samples
};

struct AsfState {
    CodecWaveFormat waveFormat;
    AsfReader* reader;
    CROStream* stream;
    uint16_t audioStream, videoStream;
    bool seekable;
    uint32_t markerCount;
    Marker* markers; // freed when the sound takes them, or at close
    uint32_t dropBytes;
};

// The codec's own state behind the common one.
AsfState* asfOf(CodecState* s) { return static_cast<AsfState*>(s->pluginData); }

// Finds the audio (and video) stream among the reader's streams.
Result findStreams(AsfState* a)
{
    uint32_t count = 0;
    if (a->reader->getStreamCount(&count) < 0)
        return ERR_FILE_BAD;
    // The stream numbers of the audio and the video streams.
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t number = 0;
        uint32_t type = 0;
        if (a->reader->getStream(i, &number, &type) < 0)
            return ERR_FILE_BAD;
        if (type == kAsfMediaAudio)
            a->audioStream = number;
        else if (type == kAsfMediaVideo)
            a->videoStream = number;
    }
    return RESULT_OK;
}

Result asfClose(CodecState* s);

// Steps:
//   1. check the header identifier; find a reader; open it on a stream over the file;
//   2. select the decoded audio stream; take the output format;
//   3. read the length, the seekable flag and the markers;
//   4. size the PCM buffer.
Result asfOpen(CodecState* s, uint32_t mode, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_ASF);
    if (r != RESULT_OK)
        return r;
    // The first 16 bytes must be the header object's identifier.
    uint8_t id[kHeaderIdBytes];
    uint32_t got = 0;
    c->file->read(id, 1, kHeaderIdBytes, &got);
    if (got != kHeaderIdBytes || std::memcmp(id, kHeaderId, kHeaderIdBytes) != 0)
        return ERR_FORMAT;

    AsfReaderFactory factory = gFactory.load();
    if (!factory)
        return ERR_PLUGIN_RESOURCE; // no media reader on this platform

    // The codec's state, freed with the codec's memory.
    AsfState* a = static_cast<AsfState*>(SONO_CALLOC(sizeof(AsfState)));
    if (!a)
        return ERR_MEMORY;
    s->pluginData = a;
    c->pluginMemory = a;
    a->seekable = true;
    a->waveFormat.lengthBytes = s->fileSize;
    if ((r = c->file->seek(0)) != RESULT_OK)
        return r;

    // The platform's reader, made by the factory registered for it.
    HResult h = factory(&a->reader);
    if (h < 0 || !a->reader)
        return h == kE_OUTOFMEMORY ? ERR_MEMORY : ERR_FORMAT;
    a->stream = CROStream::create(c->file);
    if (!a->stream)
        return ERR_MEMORY;
    // The reader sees the file through a read-only stream.
    if (a->reader->openStream(a->stream) < 0)
        return ERR_FORMAT;
    if (!a->reader->hasProfile())
        return ERR_COM;
    if ((r = findStreams(a)) != RESULT_OK)
        return r;

    // Only the audio stream is read, decoded, from the start.
    if (a->reader->setRange(0, 0) < 0 || a->reader->setStreamsSelected(a->audioStream, kSelectionOn) < 0 ||
        a->reader->setReadStreamSamples(a->audioStream, false) < 0)
        return ERR_FORMAT;

    uint32_t outputs = 0, largest = 0;
    if (a->reader->getOutputCount(&outputs) < 0)
        return ERR_FORMAT;
    CodecWaveFormat& wf = a->waveFormat;
    // The PCM output the reader decodes to: sample size, rate and channel count.
    for (uint32_t i = 0; i < outputs; ++i) {
        AsfOutputFormat f{};
        if (a->reader->getOutputFormat(i, &f) < 0)
            return ERR_FORMAT;
        largest = std::max(largest, f.sampleSize);
        if (!f.isWave)
            continue;
        switch (f.bitsPerSample) {
        case 8: wf.format = FORMAT_PCM8; break;
        case 16: wf.format = FORMAT_PCM16; break;
        case 24: wf.format = FORMAT_PCM24; break;
        case 32: wf.format = FORMAT_PCM32; break;
        default: return ERR_FORMAT;
        }
        if (f.channels < 1 || f.channels > kMaxChannels || f.sampleRate < 1)
            return ERR_FORMAT;
        wf.channels = f.channels;
        wf.blockAlign = f.blockAlign;
        wf.frequency = f.sampleRate;
    }

    // The header's duration, in 100-ns ticks, gives the length in frames.
    if (a->reader->hasHeaderInfo()) {
        uint64_t duration = 0;
        uint16_t length = sizeof duration;
        HResult hr = a->reader->getAttributeByName("Duration", &duration, &length);
        if (hr == kASF_E_NOTFOUND)
            return ERR_FORMAT;
        if (hr >= 0)
            wf.lengthPcm =
                uint32_t(std::min<uint64_t>(uint64_t(wf.frequency) * (duration / kTicksPerMs) / 1000, kLongestLength));
        // A file may say it cannot be sought.
        uint32_t seekable = 1;
        length = sizeof seekable;
        hr = a->reader->getAttributeByName("Seekable", &seekable, &length);
        if (hr == kASF_E_NOTFOUND)
            return ERR_FORMAT;
        if (hr >= 0)
            a->seekable = seekable != 0;

        uint16_t markers = 0;
        // Markers, with their names and times, are kept until the sound takes them.
        if (a->reader->getMarkerCount(&markers) >= 0 && markers) {
            a->markers = static_cast<Marker*>(SONO_CALLOC(uint32_t(markers) * sizeof(Marker)));
            if (!a->markers)
                return ERR_MEMORY;
            for (uint16_t i = 0; i < markers; ++i) {
                char16_t name[kMarkerNameChars + 1] = {};
                uint16_t nameLength = kMarkerNameChars;
                uint64_t time = 0;
                if (a->reader->getMarker(i, name, &nameLength, &time) < 0)
                    continue;
                // Marker names are kept in ASCII.
                Marker& m = a->markers[a->markerCount++];
                for (uint32_t k = 0; k < kMarkerNameChars - 1 && name[k]; ++k) // ASCII kept, the rest '?'
                    m.name[k] = name[k] < 0x80 ? char(name[k]) : '?';
                // Ticks / 1000 are 100-us units, 10000 to the second.
                m.offset = uint32_t(std::min<uint64_t>(uint64_t(wf.frequency) * (time / 1000) / 10000, kLongestLength));
            }
        }
    }

    // An accurate length is what the file decodes to: the header's duration rounds up to its
    // packets' times (about two thousand frames more at 44.1 kHz), which a looping stream would
    // otherwise count as played.
    if ((mode & MODE_ACCURATE_TIME) && wf.blockAlign > 0) {
        uint64_t bytes = 0;
        for (;;) {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            const HResult h = a->reader->getNextSample(a->audioStream, &data, &length);
            if (h == kNS_E_NO_MORE_SAMPLES)
                break;
            if (h < 0)
                return ERR_FILE_BAD;
            bytes += length;
            a->reader->releaseSample();
        }
        wf.lengthPcm = uint32_t(std::min<uint64_t>(bytes / uint32_t(wf.blockAlign), kLongestLength));
        if (a->reader->setRange(0, 0) < 0)
            return ERR_FILE_BAD;
        c->flags |= Codec::FLAG_EXACT_LENGTH;
    }

    s->waveFormat = &wf;
    c->dataOffset = 0;
    return c->setDecodeBuffer(largest ? largest : kDefaultPcmBuffer);
}

// Closes the reader and frees what the open made; safe after a failed open.
Result asfClose(CodecState* s)
{
    AsfState* a = asfOf(s);
    if (!a)
        return RESULT_OK;
    // The reader first, then the stream it read through, then the markers not yet handed over.
    if (a->reader) {
        a->reader->close();
        delete a->reader;
        a->reader = nullptr;
    }
    if (a->stream) {
        a->stream->Release();
        a->stream = nullptr;
    }
    if (a->markers)
        SONO_FREE(a->markers);
    a->markers = nullptr;
    a->markerCount = 0;
    return RESULT_OK;
}

// Reads the next decoded PCM the reader gives, at most size bytes.
Result asfRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    AsfState* a = asfOf(s);
    if (!a || !a->reader)
        return ERR_INVALID_PARAM;
    // Samples from the reader until one gives bytes; each is handed back once copied.
    while (*read == 0) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        HResult h = a->reader->getNextSample(a->audioStream, &data, &length);
        if (h == kNS_E_NO_MORE_SAMPLES)
            return ERR_FILE_EOF;
        if (h < 0)
            return ERR_FILE_BAD;
        // Bytes still to drop after a late seek are skipped from the front of each sample.
        if (a->dropBytes < length) {
            uint32_t n = std::min(length - a->dropBytes, size);
            if (data)
                std::memcpy(buffer, data + a->dropBytes, n);
            *read = n;
            a->dropBytes = 0;
        } else {
            a->dropBytes -= length;
        }
        a->reader->releaseSample();
    }
    return RESULT_OK;
}

// Moves to a frame (or a millisecond's frame); a file that is not seekable refuses. The frame
// goes to the reader as the first 100-ns tick inside it, so the reader's round-down lands on it.
Result asfSetPosition(CodecState* s, int, uint32_t position, uint32_t unit)
{
    AsfState* a = asfOf(s);
    if (!a || !a->reader || !s->waveFormat)
        return ERR_INVALID_PARAM;
    if (!a->seekable)
        return ERR_FILE_COULDNOTSEEK;
    a->dropBytes = 0;
    const CodecWaveFormat& wf = *s->waveFormat;
    if (wf.frequency <= 0)
        return ERR_INVALID_PARAM;
    const uint64_t rate = uint64_t(wf.frequency);
    uint64_t target = unit == TIMEUNIT_MS ? uint64_t(position) * rate / 1000 : position;
    // Near the end: start two seconds before it and drop the frames up to the target.
    const uint64_t tail = kTailMs * rate / 1000;
    if (target + tail > wf.lengthPcm) {
        const uint64_t seekTo = wf.lengthPcm > tail ? wf.lengthPcm - tail : 0;
        // The integer PCM formats' numbers are their bytes a sample.
        const int sampleBytes = std::clamp(wf.format, int(FORMAT_PCM8), int(FORMAT_PCM32));
        const uint64_t bytes = (target - std::min(target, seekTo)) * uint64_t(sampleBytes) * uint64_t(std::max(wf.channels, 1));
        a->dropBytes = uint32_t(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
        target = std::min(target, seekTo);
    }
    uint64_t ticks = (target * kTicksPerSecond + rate - 1) / rate;
    // A refused range is tried again a little later, up to a hundred times.
    for (int i = 0; i < kSetRangeTries; ++i, ticks += uint64_t(kRetryStepMs) * kTicksPerMs)
        if (a->reader->setRange(ticks, 0) >= 0)
            return RESULT_OK;
    return ERR_OUTPUT_DRIVERCALL;
}

// The markers become the sound's sync points; the sound keeps its own copies.
Result asfSoundCreate(CodecState* s, int subsound, SoundI* sound)
{
    AsfState* a = asfOf(s);
    if (!a || !sound)
        return RESULT_OK;
    for (uint32_t i = 0; i < a->markerCount; ++i) {
        Result r = sound->addSyncPointInternal(a->markers[i].offset, TIMEUNIT_PCM, a->markers[i].name, nullptr,
                                               subsound, true);
        if (r != RESULT_OK)
            return r;
    }
    // The markers are not needed once the sound holds them.
    if (a->markers)
        SONO_FREE(a->markers);
    a->markers = nullptr;
    a->markerCount = 0;
    return RESULT_OK;
}

// The probe's test: the header object's identifier first, as the open's first check.
bool refusesHead(const uint8_t* head, uint32_t bytes)
{
    return bytes < kHeaderIdBytes || std::memcmp(head, kHeaderId, kHeaderIdBytes) != 0;
}

} // namespace

void setAsfReaderFactory(AsfReaderFactory factory) { gFactory.store(factory); }

const CodecDescription* codecDescriptionASF()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO ASF Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_MS | TIMEUNIT_PCM; // frames, so a seek lands on its frame
        w.open = asfOpen;
        w.refusesHead = refusesHead;
        w.close = asfClose;
        w.read = asfRead;
        w.setPosition = asfSetPosition;
        w.soundCreate = asfSoundCreate;
        w.soundType = SOUND_TYPE_ASF;
        w.objectSize = 312;
        return w;
    }();
    return &d;
}

} // namespace SONO

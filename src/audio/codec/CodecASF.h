#pragma once
#include <cstdint>
#include "audio/codec/CROStream.h"

// ASF/WMA files are decoded by a media reader: the calls the codec makes of the platform's
// synchronous reader. The one in use reads through libavformat and libavcodec
// (AsfReaderLibav.h); tests install a scripted one through setAsfReaderFactory, and without
// any an ASF file answers 69.
namespace SONO {

inline constexpr HResult kNS_E_NO_MORE_SAMPLES = int32_t(0xC00D0BCFu);
inline constexpr HResult kASF_E_NOTFOUND = int32_t(0xC00D07F0u); // no such attribute

inline constexpr uint32_t kAsfMediaAudio = 0x73647561; // "auds"
inline constexpr uint32_t kAsfMediaVideo = 0x73646976; // "vids"

struct AsfOutputFormat {
    uint32_t sampleSize;   // largest decoded sample in bytes; 0 = not told
    bool isWave;           // the format block is a wave format
    int bitsPerSample;
    int channels;
    int blockAlign;
    int sampleRate;
};

// One decoding reader over a stream. Times are in 100-ns units.
class AsfReader {
public:
    virtual ~AsfReader() = default;
    virtual HResult openStream(CROStream* stream) = 0;
    virtual bool hasProfile() = 0;    // the profile interface is offered
    virtual bool hasHeaderInfo() = 0; // the header-information interface is offered
    virtual HResult getStreamCount(uint32_t* count) = 0;
    virtual HResult getStream(uint32_t index, uint16_t* number, uint32_t* majorType) = 0;
    virtual HResult setRange(uint64_t start, int64_t duration) = 0;
    virtual HResult setStreamsSelected(uint16_t stream, int selection) = 0; // 2: on
    virtual HResult setReadStreamSamples(uint16_t stream, bool compressed) = 0;
    virtual HResult getOutputCount(uint32_t* count) = 0;
    virtual HResult getOutputFormat(uint32_t output, AsfOutputFormat* format) = 0;
    // "Duration" (8 bytes) or "Seekable" (4-byte boolean) of stream 0; *length is the
    // room given, then the size written.
    virtual HResult getAttributeByName(const char* name, void* value, uint16_t* length) = 0;
    virtual HResult getMarkerCount(uint16_t* count) = 0;
    // name: up to nameLength UTF-16 characters with a terminator.
    virtual HResult getMarker(uint16_t index, char16_t* name, uint16_t* nameLength, uint64_t* time) = 0;
    // The sample stays valid until releaseSample.
    virtual HResult getNextSample(uint16_t stream, const uint8_t** data, uint32_t* length) = 0;
    virtual void releaseSample() = 0;
    virtual HResult close() = 0;
};

// Creates a reader, owned by the codec that asked and deleted at its close; null means the
// platform has none. The libav reader by default.
using AsfReaderFactory = HResult (*)(AsfReader** reader);
void setAsfReaderFactory(AsfReaderFactory factory);

} // namespace SONO

#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace SONO {

// Turns the blocks of a compressed WAVE format into interleaved 16-bit PCM for the WAV codec:
// the stand-in for the platform's audio converter, over libavcodec's decoders. It takes the
// tags the platform's stock converters take (MS ADPCM, A-law, mu-law, GSM 6.10) and refuses the
// rest, as a platform without a converter for the tag does. One user thread at a time.
class WavConverter {
public:
    enum : uint16_t {
        TAG_MS_ADPCM = 0x0002,
        TAG_ALAW = 0x0006,
        TAG_MULAW = 0x0007,
        TAG_GSM610 = 0x0031,
    };

    // The fmt chunk's body as read (formatBytes of it, at least 18 zero-filled): ERR_FORMAT when
    // no converter takes its tag, or the decoder refuses its fields or gives no PCM of 16 bits;
    // ERR_MEMORY. The converter is the caller's to release.
    static Result open(const uint8_t* format, uint32_t formatBytes, WavConverter** out);
    void release();

    uint32_t framesPerBlock() const { return framesPerBlock_; }
    int channels() const { return channels_; }
    // Blocks to decode before a block a seek lands on, for the decoder's history to reach the
    // state a play from the start has there: 0 where blocks stand alone.
    uint32_t primingBlocks() const { return primingBlocks_; }

    // Converts the whole blocks in `bytes` (a cut block at the end is left alone) into `pcm`:
    // exactly framesPerBlock frames a block, a block the decoder refuses read as silence, as
    // much as pcmBytes holds. *written is the bytes written.
    Result convert(const uint8_t* blocks, uint32_t bytes, int16_t* pcm, uint32_t pcmBytes, uint32_t* written);
    // Forgets the decoder's history: the next block is decoded as a stream's first.
    void restart();

private:
    WavConverter() = default;
    ~WavConverter();
    uint32_t takeFrames(int16_t* pcm, uint32_t at, uint32_t end);

    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    uint8_t* packetBytes_ = nullptr; // one packet of blocks and the decoder's zeroed padding
    uint32_t packetBlocks_ = 0;
    uint32_t blockAlign_ = 0;
    uint32_t framesPerBlock_ = 0;
    uint32_t primingBlocks_ = 0;
    int channels_ = 0;
};

} // namespace SONO

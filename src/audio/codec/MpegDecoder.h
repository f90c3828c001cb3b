#pragma once
// MPEG-1, 2 and 2.5 audio frames: header decoding and the layer II and III decoders
// with their polyphase synthesis. A decoder state lives in the caller's memory and allocates
// nothing; several states may write one interleaved buffer at a stride.
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

constexpr int kMpegBufferBytes = 2304;
constexpr int kMpegReservoirRoom = 512;

// Codec flags that change how frames are read.
enum : uint32_t {
    MPEG_FLAG_EXACT_LENGTH = 0x1, // cleared when the length is only an estimate
    MPEG_FLAG_SAMPLE_BANK = 0x2,  // sample-bank data: short pre-roll, no layer II mode checks
    MPEG_FLAG_SEEKING = 0x4,      // decoding forward after a seek
    MPEG_FLAG_PAD2 = 0x8,         // layer III frames padded to 2 bytes
    MPEG_FLAG_PAD4 = 0x80,        // layer III frames padded to 4 bytes
};

// Channel modes of a frame header (MpegDecoderState::mode).
enum : int {
    MPEG_MODE_STEREO = 0,
    MPEG_MODE_JOINT_STEREO = 1,          // the mode extension picks intensity and mid/side coding
    MPEG_MODE_DUAL_CHANNEL = 2,          // two independent mono channels
    MPEG_MODE_MONO = 3,
};

// Mode-extension bits of a layer III joint-stereo frame.
enum : int {
    MPEG_EXT_INTENSITY = 0x1,            // bands above the right channel's data panned from the left
    MPEG_EXT_MIDSIDE = 0x2,              // coded as sum and difference
};

struct MpegDecoderState {
    // Header fields of the frame being decoded.
    uint32_t header;
    int channels;
    int jointBound;
    int subbandLimit;
    int lowRate;   // MPEG-2 or 2.5
    int mpeg25;
    int layer;
    int crc;
    int bitrateIndex;
    int frequencyIndex; // into the nine-rate table
    int padding;
    int mode; // MPEG_MODE_*
    int modeExtension;
    int bodySize;
    int lockedLayer;  // the first layer seen; 0 when none
    int previousBody; // -1 after a reset
    int layer2Table;  // allocation table of the frame

    // Frame bodies land behind room for the previous frame's reservoir bytes.
    uint8_t buffers[2][kMpegBufferBytes];
    int currentBuffer;
    const uint8_t* bitPointer;
    int bitIndex;

    // Layer III: main data bytes kept for the next frame (ending behind the current
    // frame's main data in the current buffer) and the second halves of the transforms.
    int reservoirBytes;
    int mainEnd;
    float overlap[2][32][18];

    // Synthesis history: a rotating ring of 16 blocks of 64 values per channel.
    float history[2][1024];
    int synthOffset;
};

struct MpegHeaderInfo {
    int frequency;
    int channels;
    int bodySize;     // bytes after the 4 header bytes
    int layer;
    int samples;      // PCM frames the frame yields
    int lowRate;
    uint32_t bitrate; // kbit/s
};

// Frequencies of the nine rates: MPEG-1, then MPEG-2, then MPEG-2.5.
extern const int kMpegFrequencies[9];

// Decodes 4 header bytes into the state; ERR_FORMAT when they are no valid header.
// codecFlags: MPEG_FLAG_SAMPLE_BANK skips the layer II mode checks; the padding flags
// round a layer III body up.
Result mpegDecodeHeader(MpegDecoderState* st, const uint8_t* bytes, uint32_t codecFlags, MpegHeaderInfo* out);

// Builds the process-wide tables once.
void mpegInitTables();

// The 512 synthesis window coefficients (tables built).
const float* mpegSynthesisWindow();

// Clears the reservoir and synthesis history: the next frame decodes on its own.
void mpegResetDecoder(MpegDecoderState* st);

// Decodes the body of the frame whose header the state holds into 16-bit PCM written
// every `stride` samples (stride = channels of the output). *bytes gets the bytes written
// for this state's channels. ERR_FILE_BAD for invalid side information, ERR_INVALID_PARAM
// for no output.
Result mpegDecodeFrame(MpegDecoderState* st, const uint8_t* body, int16_t* out, int stride, uint32_t* bytes);

// The *bytes mpegDecodeFrame would give for this body (0 where it fails), found from the header
// and side information alone; the state is left as it was.
uint32_t mpegFrameYield(MpegDecoderState* st, const uint8_t* body);

} // namespace SONO

// One frame body behind a valid header chosen by the first byte, decoded on a fresh
// decoder and again behind the frame before it (the bit reservoir of layer III).
#include "audio/codec/MpegDecoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const uint8_t kHeaders[][4] = {
    {0xFF, 0xFD, 0xA4, 0x00}, // MPEG-1 layer II 192 kbit/s 48 kHz stereo
    {0xFF, 0xFD, 0xA4, 0x50}, // the same, joint stereo
    {0xFF, 0xF5, 0x64, 0x00}, // MPEG-2 layer II 48 kbit/s 24 kHz
    {0xFF, 0xFB, 0x90, 0x40}, // MPEG-1 layer III 128 kbit/s 44.1 kHz joint stereo
    {0xFF, 0xF3, 0x84, 0xC0}, // MPEG-2 layer III 64 kbit/s 24 kHz mono
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t* header = kHeaders[data[0] % (sizeof kHeaders / sizeof kHeaders[0])];
    // One state for the process, cleared and reset per input as a new one would be: a new one
    // per input cost an allocation and its fill on top of the clearing.
    static const auto kept = std::make_unique<SONO::MpegDecoderState>();
    SONO::MpegDecoderState* const st = kept.get();
    std::memset(st, 0, sizeof(SONO::MpegDecoderState));
    SONO::mpegResetDecoder(st);
    SONO::MpegHeaderInfo info{};
    if (SONO::mpegDecodeHeader(st, header, 0, &info) != SONO::RESULT_OK)
        return 0;
    std::vector<uint8_t> body(size_t(info.bodySize), 0);
    std::memcpy(body.data(), data + 1, std::min(body.size(), size - 1));
    static std::vector<int16_t> pcm(1152 * 2); // written only
    uint32_t bytes = 0;
    SONO::mpegDecodeFrame(st, body.data(), pcm.data(), info.channels, &bytes);
    if (size - 1 > body.size()) { // a second frame: the rest of the input
        std::vector<uint8_t> second(body.size(), 0);
        std::memcpy(second.data(), data + 1 + body.size(), std::min(second.size(), size - 1 - body.size()));
        SONO::mpegDecodeFrame(st, second.data(), pcm.data(), info.channels, &bytes);
    }
    return 0;
}

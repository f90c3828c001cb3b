// VAG: mono 4-bit ADPCM in 16-byte blocks of 28 samples after a 48-byte big-endian header,
// decoded to 16-bit PCM. The same codec decodes the VAG subsounds of sample banks, where
// a bank's codec sets its wave format (possibly several channels, blocks interleaved by
// channel) and file instead of open.
//
// Each block: predictor (high nibble) and shift (low nibble), a flags byte that carries
// loop marks nothing here uses, then 28 nibbles, low nibble first. Each nibble becomes
// (n << 12 as int16) >> shift and is filtered with the channel's last two outputs, kept as
// floats. Results are clamped to 16 bits and a predictor beyond the table uses pair 0.
#include "audio/codec/Codec.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace SONO {

namespace {

constexpr int kBlockBytes = 16;
constexpr int kBlockSamples = 28;
constexpr int kBlockNibbles = 2; // after the predictor/shift byte and the flags byte
constexpr uint32_t kPcmBlockBytes = kBlockSamples * 2;
constexpr uint32_t kHeaderBytes = 48;
constexpr int kHeaderDataSize = 12; // be32 bytes of blocks
constexpr int kHeaderRate = 16;     // be32 frames a second
constexpr int kPredictors = 5;
constexpr int kMaxChannels = 16;

const float kCoefficients[kPredictors][2] = {
    {0.0f, 0.0f}, {0.9375f, 0.0f}, {1.796875f, -0.8125f}, {1.53125f, -0.859375f}, {1.90625f, -0.9375f}};

struct VagCodec {
    CodecWaveFormat waveFormat;
    float history[kMaxChannels][2]; // previous output, the one before
};

// Allocated on first need: bank sub-codecs never run open.
VagCodec* vagOf(CodecState* s)
{
    if (!s->pluginData) {
        VagCodec* v = static_cast<VagCodec*>(SONO_CALLOC(sizeof(VagCodec)));
        if (!v)
            return nullptr;
        s->pluginData = v;
        s->codec->pluginMemory = v;
    }
    return static_cast<VagCodec*>(s->pluginData);
}

// One ADPCM block to 28 samples, each predicted from the two before.
void decodeBlock(const uint8_t* block, float* h, int16_t* out, int stride)
{
    // The first byte: predictor in the high nibble, shift in the low.
    int predictor = block[0] >> 4;
    const int shift = block[0] & 0x0F;
    if (predictor >= kPredictors)
        predictor = 0;
    const float c0 = kCoefficients[predictor][0], c1 = kCoefficients[predictor][1];
    for (int i = 0; i < kBlockSamples; ++i) {
        // Two 4-bit values a byte, low nibble first; each is sign-extended and shifted down.
        const unsigned nibble = (block[kBlockNibbles + i / 2] >> ((i & 1) * 4)) & 0x0F;
        const int v = int(int16_t(uint16_t(nibble << 12))) >> shift;
        // The prediction from the two samples before, in floating point.
        const float x = float(v) + h[0] * c0 + h[1] * c1;
        h[1] = h[0];
        h[0] = x;
        // Rounded and clipped to 16 bits.
        int sample = int(x + 0.5f);
        sample = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
        out[i * stride] = int16_t(sample);
    }
}

// Opens a VAG file: one mono ADPCM stream after a 48-byte header.
Result vagOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_VAG);
    if (r != RESULT_OK)
        return r;
    uint8_t header[kHeaderBytes];
    uint32_t got = 0;
    r = c->file->read(header, 1, kHeaderBytes, &got);
    if (got < kHeaderBytes)
        return r == RESULT_OK ? ERR_FILE_EOF : r;
    // "VAG" at the start, then a header of big-endian fields.
    if (std::memcmp(header, "VAG", 3) != 0)
        return ERR_FORMAT;
    VagCodec* v = vagOf(s);
    if (!v)
        return ERR_MEMORY;
    // The header's data size, big-endian, cut to what the file holds.
    uint32_t dataSize = vossik::LoadBE32(header + kHeaderDataSize);
    if (s->fileSize != File::kUnknownLength && s->fileSize >= kHeaderBytes) // no more than the file holds
        dataSize = std::min(dataSize, s->fileSize - kHeaderBytes);
    c->dataOffset = kHeaderBytes;
    CodecWaveFormat& wf = v->waveFormat;
    wf.format = FORMAT_PCM16;
    wf.channels = 1;
    // The header's rate, big-endian.
    const uint32_t rate = vossik::LoadBE32(header + kHeaderRate);
    wf.frequency = rate > 0x7FFFFFFF ? 0 : int(rate); // no negative rates
    wf.lengthBytes = dataSize;
    // Every 16-byte block holds 28 frames.
    wf.lengthPcm = uint32_t(uint64_t(dataSize) * kBlockSamples / kBlockBytes);
    wf.blockAlign = 2; // one 16-bit mono frame
    s->waveFormat = &wf;
    return c->setDecodeBuffer(kPcmBlockBytes);
}

Result vagClose(CodecState*) { return RESULT_OK; } // the state goes with the codec's memory

// Blocks follow each other channel by channel; every 56 bytes asked is one block.
Result vagRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* c = Codec::fromState(s);
    VagCodec* v = vagOf(s);
    if (!v)
        return ERR_MEMORY;
    if (!s->waveFormat || !c->file)
        return ERR_INVALID_PARAM;
    int channels = s->waveFormat->channels;
    if (channels < 1 || channels > kMaxChannels)
        return ERR_FORMAT;
    int16_t* out = static_cast<int16_t*>(buffer);
    int channel = 0;
    // One 16-byte block per 56 bytes of output, the channels in turn.
    for (uint32_t done = 0; done + kPcmBlockBytes <= size; done += kPcmBlockBytes) {
        uint8_t block[kBlockBytes];
        uint32_t got = 0;
        Result r = c->file->read(block, 1, kBlockBytes, &got);
        if (got < kBlockBytes)
            return r == RESULT_OK ? ERR_FILE_EOF : r;
        // Each block decodes into its channel's column of the interleaved output.
        decodeBlock(block, v->history[channel], out + channel, channels);
        *read += kPcmBlockBytes;
        // After the last channel's block, the next frame group starts 28 frames on.
        if (++channel == channels) {
            channel = 0;
            out += kBlockSamples * channels;
        }
    }
    return RESULT_OK;
}

// Lands on the block boundary at or after the position.
Result vagSetPosition(CodecState* s, int, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    VagCodec* v = vagOf(s);
    if (!v)
        return ERR_MEMORY;
    if (!s->waveFormat || !c->file)
        return ERR_INVALID_PARAM;
    if (s->waveFormat->format > FORMAT_CELT)
        return ERR_FORMAT;
    // Whole blocks only: the position rounds up to the next block.
    const uint64_t blocks = (uint64_t(position) + kBlockSamples - 1) / kBlockSamples;
    // The predictors start again from silence at the block.
    std::memset(v->history, 0, sizeof v->history);
    return c->file->seek(int64_t(c->dataOffset) + int64_t(s->waveFormat->channels) * int64_t(blocks) * kBlockBytes);
}

// The probe's test: "VAG" first, else the open refuses the file (or meets its end before the
// header's).
bool refusesHead(const uint8_t* head, uint32_t bytes) { return bytes < 3 || std::memcmp(head, "VAG", 3) != 0; }

} // namespace

// The VAG codec's table: PCM time; banks use it for their VAG samples.
const CodecDescription* codecDescriptionVAG()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO VAG Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = vagOpen;
        w.refusesHead = refusesHead;
        w.close = vagClose;
        w.read = vagRead;
        w.setPosition = vagSetPosition;
        w.soundType = SOUND_TYPE_VAG;
        w.objectSize = 752;
        return w;
    }();
    return &d;
}

} // namespace SONO

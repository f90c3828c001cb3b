// IT modules, the loader: the header, the extension area, instruments, samples (compressed or
// not) and the packed patterns, read into the song (CodecIT.h) that CodecITPlayer.cpp plays.
#include "audio/codec/music/CodecIT.h"
#include "audio/codec/music/ItSampleDecompressor.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/OsMisc.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/base/SonoString.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPI.h"
#include "audio/file/File.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace SONO {

namespace it {
namespace {

using music::le16;
using music::le32;
using music::readSome;
using music::Scratch;

constexpr int kMaxTable = 256;  // instruments, samples and patterns
constexpr int kInstrumentBytes = 550;
constexpr int kSampleHeaderBytes = 80;
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;

// Byte offsets of the file's fixed records, each from the record's start (after its 4-byte tag).
namespace head {
constexpr int kBytes = 192;          // "IMPM" ... the channel volumes; the offset tables follow
constexpr int kName = 4;             // 26 bytes
constexpr int kOrders = 32;          // le16 counts: orders, instruments, samples, patterns
constexpr int kInstruments = 34;
constexpr int kSamples = 36;
constexpr int kPatterns = 38;
constexpr int kCompatible = 42;      // le16 version the file needs
constexpr int kFlags = 44;           // le16 SONG_* bits
constexpr int kGlobalVolume = 48;
constexpr int kMixVolume = 49;
constexpr int kSpeed = 50;
constexpr int kTempo = 51;
constexpr int kMessageLength = 54;   // le16
constexpr int kMessageOffset = 56;   // le32
constexpr int kChannelPans = 64;     // 64 bytes
constexpr int kChannelVolumes = 128; // 64 bytes
constexpr uint32_t kMidiConfigBytes = 4896; // skipped when SONG_MIDI_CONFIG is set
} // namespace head
namespace instrument {
constexpr int kNewNoteAction = 17;
constexpr int kDuplicateType = 18;
constexpr int kDuplicateAction = 19;
constexpr int kFadeOut = 20;         // le16
constexpr int kPitchPanSeparation = 22;
constexpr int kPitchPanCentre = 23;
constexpr int kGlobalVolume = 24;
constexpr int kDefaultPan = 25;      // bit 7: off
constexpr int kRandomVolume = 26;
constexpr int kRandomPan = 27;
constexpr int kSampleCount = 30;
constexpr int kName = 32;            // 26 bytes
constexpr int kCutoff = 58;          // bit 7: on
constexpr int kResonance = 59;
constexpr int kMidiChannel = 60;
constexpr int kKeyMap = 64;          // 120 pairs of note and sample
constexpr int kEnvelopes = 304;      // volume, pan, pitch
constexpr int kEnvelopeBytes = 82;
} // namespace instrument
namespace sample {
constexpr int kGlobalVolume = 17;
constexpr int kFlags = 18;           // bits below
constexpr int kVolume = 19;
constexpr int kName = 20;            // 26 bytes
constexpr int kConvert = 46;         // bits below
constexpr int kPan = 47;
constexpr int kLength = 48;          // le32 frames
constexpr int kLoopStart = 52;
constexpr int kLoopEnd = 56;
constexpr int kMiddleC = 60;         // le32 rate of C-5
constexpr int kDataOffset = 72;      // le32
constexpr int kVibrato = 76;         // speed, depth, rate, type
constexpr uint8_t k16Bit = 0x02;
constexpr uint8_t kStereo = 0x04;    // all left values, then all right ones
constexpr uint8_t kCompressed = 0x08;
constexpr uint8_t kLoop = 0x10;
constexpr uint8_t kPingPong = 0x40;
constexpr uint8_t kSigned = 0x01;    // of kConvert: else unsigned, made signed here
constexpr uint8_t kDoubleDelta = 0x04; // of kConvert: compressed with two delta passes (from 2.15)
} // namespace sample
namespace pattern {
constexpr int kBytes = 8;            // le16 packed size, le16 rows, 4 unused
} // namespace pattern

// ---- the loader ----

Result readEnvelope(const uint8_t* b, MusicEnvelopeIT& env, bool pitch)
{
    const uint8_t flags = b[0];
    env.count = b[1];
    if (env.count > kEnvelopePoints) // past the record's points
        return ERR_FORMAT;
    env.loopStart = b[2];
    env.loopEnd = b[3];
    env.sustainStart = b[4];
    env.sustainEnd = b[5];
    for (int k = 0; k < kEnvelopePoints; ++k) {
        const int8_t value = int8_t(b[6 + 3 * k]);
        // Volume levels run 0 to 64, pan and pitch -32 to 32.
        env.value[k] = pitch ? int8_t(std::clamp<int>(value, -32, 32)) : int8_t(std::clamp<int>(b[6 + 3 * k], 0, 64));
        env.tick[k] = le16(b + 7 + 3 * k);
    }
    env.flags = 0;
    if (env.count >= 2) {
        env.flags = uint8_t((flags & 1 ? ENV_ON : 0) | (flags & 4 ? ENV_SUSTAIN : 0) | (flags & 2 ? ENV_LOOP : 0) |
                            (flags & 8 ? ENV_CARRY : 0) | (flags & 0x80 ? ENV_FILTER : 0));
        // Loop points past the envelope's points would index beyond them.
        if (env.loopStart >= env.count || env.loopEnd >= env.count)
            env.flags &= uint8_t(~ENV_LOOP);
        if (env.sustainStart >= env.count || env.sustainEnd >= env.count)
            env.flags &= uint8_t(~ENV_SUSTAIN);
    }
    return RESULT_OK;
}

// The extension area's chunks, one after another until the limit:
//   1. "FX" plugin slots: an echo plugin's parameters kept for its slot, others skipped;
//   2. "CHFX": the channels' routing to plugin slots;
//   3. "EQFX" passed over; any other chunk ends the chain.
Result readPlugins(CodecIT* song, File* f, uint32_t position, uint32_t limit, uint32_t fileSize)
{
    Result error = RESULT_OK;
    while (position < limit && position + 8 <= fileSize) {
        uint8_t h[8];
        if ((error = f->seek(position)) != RESULT_OK)
            return error;
        if (readSome(f, h, 8, &error) < 8 || error != RESULT_OK)
            return error;
        // Each chunk: four letters, a 32-bit length, then its data.
        const uint32_t length = le32(h + 4);
        const uint32_t next = position + 8 + length;
        if (next < position + 8) // wraps: no such chunk
            return RESULT_OK;
        // "FXnn": the plugin of slot nn.
        if (h[0] == 'F' && h[1] == 'X' && h[2] >= '0' && h[3] >= '0') {
            const int slot = 10 * (h[2] - 48) + (h[3] - 48);
            if (slot < kPluginSlots && length >= 132) {
                uint8_t chunk[156] = {};
                readSome(f, chunk, std::min<uint32_t>(length, 156), &error);
                if (error != RESULT_OK)
                    return error;
                // Only the echo plugin, with its 24 bytes of parameters, is kept.
                const uint32_t paramSize = le32(chunk + 128);
                if (std::memcmp(chunk + 64, "Echo", 4) == 0 && paramSize == 24) {
                    PluginSlot& s = song->slots[slot];
                    // The first chunk for a slot wins; the slot keeps the plugin's 128-byte header.
                    if (!s.present) {
                        s.present = true;
                        std::memcpy(s.info, chunk, 128);
                        s.routing = chunk[8];
                        s.group.system = song->system;
                        s.group.volume = s.group.effectiveVolume = 1.0f;
                        if (length >= 156) {
                            float params[6];
                            // The six stored floats; anything not finite reads as 0.
                            for (int k = 0; k < 6; ++k) {
                                const uint32_t bits = le32(chunk + 132 + 4 * k);
                                std::memcpy(&params[k], &bits, 4);
                                if (!std::isfinite(params[k]))
                                    params[k] = 0.0f;
                            }
                            Result r = song->system->createDSPByType(DSP_TYPE_IT_ECHO, &s.echo);
                            if (r != RESULT_OK)
                                return r;
                            // Of the six values (0..1 each) the echo takes the 2nd and 3rd as wet and feedback in percent,
                            // the 4th and 5th as the delays (up to 2000 ms) and the 6th as the pan-delay switch.
                            s.echo->setParameter(0, params[1] * 100.0f);
                            s.echo->setParameter(1, params[2] * 100.0f);
                            s.echo->setParameter(2, params[3] * 2000.0f);
                            s.echo->setParameter(3, params[4] * 2000.0f);
                            s.echo->setParameter(4, params[5]);
                            s.echo->setDefaults(float(song->rate), 1.0f, 0.0f, 128);
                            // The slot's group sends into the echo.
                            s.group.dspTarget = s.echo;
                        }
                    }
                }
            }
        } else if (std::memcmp(h, "CHFX", 4) == 0) {
            // One 32-bit entry per channel, up to the song's channel count.
            uint8_t routing[4 * MusicSong::kMaxChannels] = {};
            const uint32_t count = std::min<uint32_t>(length / 4, MusicSong::kMaxChannels);
            readSome(f, routing, 4 * count, &error);
            if (error != RESULT_OK)
                return error;
            // Each channel's slot number, 32 bits in the file, at most 255.
            for (uint32_t k = 0; k < count; ++k)
                song->channelRouting[k] = uint8_t(std::min<uint32_t>(le32(routing + 4 * k), 255));
        } else if (std::memcmp(h, "EQFX", 4) != 0) {
            return RESULT_OK; // an unknown chunk ends the chain
        }
        position = next;
    }
    return RESULT_OK;
}

// Steps:
//   1. the header, its counts checked against the song's fixed tables;
//   2. the order list and the offset tables of instruments, samples and patterns;
//   3. the extension area (MIDI configuration, pattern and channel names, plugins), then the
//      song message as metadata;
//   4. the song's 64 channels;
//   5. the instruments, each with its three envelopes;
//   6. the sample headers, a sound made for each sample with frames;
//   7. the patterns' packed bytes, kept as stored (unpacked row by row while playing);
//   8. the samples' data: compressed, split left then right, or unsigned, each made plain;
//   9. the song's target unit and voices (finishOpen).
Result loadIt(CodecState* s, CodecIT* song, uint32_t mode, CreateSoundInfo* createInfo)
{
    Codec* codec = song->codec;
    File* f = codec->file;
    Result error = RESULT_OK;
    uint32_t fileSize = 0;
    if ((error = f->seek(0)) != RESULT_OK)
        return error;
    if ((error = f->getSize(&fileSize)) != RESULT_OK)
        return error;
    uint8_t h[head::kBytes];
    readSome(f, h, head::kBytes, &error);
    if (error != RESULT_OK)
        return error;
    if (std::memcmp(h, "IMPM", 4) != 0)
        return ERR_FORMAT;
    song->rate = createInfo && createInfo->defaultFrequency ? createInfo->defaultFrequency : song->system->sampleRate();
    if (createInfo && createInfo->maxPolyphony > 0)
        song->voiceLimit = std::min(createInfo->maxPolyphony, 1024);
    // 1. The header.
    const int orderCount = int16_t(le16(h + head::kOrders)), instrumentCount = int16_t(le16(h + head::kInstruments));
    const int sampleCount = int16_t(le16(h + head::kSamples)), patternCount = le16(h + head::kPatterns);
    // Counts past the fixed tables would write beyond them.
    if (orderCount < 0 || orderCount > 256 || instrumentCount < 0 || instrumentCount > kMaxTable || sampleCount < 0 ||
        sampleCount > kMaxTable || patternCount > kMaxTable)
        return ERR_FORMAT;
    std::memcpy(song->name, h + head::kName, 26);
    song->name[26] = 0;
    song->compatibleVersion = le16(h + head::kCompatible);
    song->songFlags = le16(h + head::kFlags);
    song->defaultGlobalVolume = std::min<int>(h[head::kGlobalVolume], 128);
    // Mix volumes run 0 to 128: read as a signed byte, the loudest would be -128.
    song->masterVolume = std::min<int>(h[head::kMixVolume], 128);
    song->defaultSpeed = int8_t(h[head::kSpeed]) > 0 ? int8_t(h[head::kSpeed]) : 6;
    song->defaultTempo = h[head::kTempo] ? h[head::kTempo] : 125;
    const int messageLength = int16_t(le16(h + head::kMessageLength));
    const uint32_t messageOffset = le32(h + head::kMessageOffset);
    for (int i = 0; i < MusicSong::kMaxChannels; ++i) {
        song->defaultPans[i] = h[head::kChannelPans + i];
        song->defaultVolumes[i] = std::min<uint8_t>(h[head::kChannelVolumes + i], 64);
    }
    song->panSeparation = 1.0f;
    song->speedMultiplier = 1.0f;
    song->linearPeriods = song->songFlags & SONG_LINEAR;

    // 2. The order list, then one le32 offset per instrument, sample and pattern.
    const uint32_t tables = uint32_t(orderCount) + 4u * uint32_t(instrumentCount + sampleCount + patternCount);
    Scratch t(tables);
    if (!t.p)
        return ERR_MEMORY;
    readSome(f, t.p, tables, &error);
    if (error != RESULT_OK)
        return error;
    std::memcpy(song->orders, t.p, size_t(orderCount));
    int last = -1;
    for (int i = 0; i < orderCount; ++i)
        if (song->orders[i] != 255)
            last = i;
    song->numOrders = last + 1;
    const uint8_t* offsets = t.p + orderCount;
    auto instrumentOffset = [&](int i) { return le32(offsets + 4 * i); };
    auto sampleOffset = [&](int i) { return le32(offsets + 4 * (instrumentCount + i)); };
    auto patternOffset = [&](int i) { return le32(offsets + 4 * (instrumentCount + sampleCount + i)); };

    // 3. The extension area, below every structure the header points at.
    // The extension area ends where the first structure the header points at begins.
    uint32_t limit = fileSize;
    if (messageOffset)
        limit = std::min(limit, messageOffset);
    if (instrumentCount && instrumentOffset(0))
        limit = std::min(limit, instrumentOffset(0));
    if (sampleCount)
        limit = std::min(limit, sampleOffset(0));
    if (patternCount)
        limit = std::min(limit, patternOffset(0));
    uint32_t position = head::kBytes + tables;
    if (position < limit) {
        if (song->songFlags & SONG_MIDI_CONFIG)
            position += head::kMidiConfigBytes;
        // Pattern and channel name chunks are passed over, in that order, when present.
        for (const char* name : {"PNAM", "CNAM"}) {
            if (position >= limit || position + 8 > fileSize)
                break;
            uint8_t b[8];
            if ((error = f->seek(position)) != RESULT_OK)
                return error;
            readSome(f, b, 8, &error);
            if (error != RESULT_OK)
                return error;
            // A name chunk is skipped whole; the channel names carry four more bytes.
            if (std::memcmp(b, name, 4) == 0) {
                position += 8 + le32(b + 4);
                if (name[0] == 'C')
                    position += 4;
            }
        }
        if ((error = readPlugins(song, f, position, limit, fileSize)) != RESULT_OK)
            return error;
    }
    // The song message becomes a metadata tag, when it lies inside the file.
    if (messageLength > 0) {
        if (messageOffset >= fileSize || uint32_t(messageLength) > fileSize - messageOffset)
            return ERR_FORMAT;
        Scratch text(size_t(messageLength) + 1);
        if (!text.p)
            return ERR_MEMORY;
        if ((error = f->seek(messageOffset)) != RESULT_OK)
            return error;
        readSome(f, text.p, uint32_t(messageLength), nullptr); // a message cut short is kept as far as it goes
        // The message's line ends are carriage returns.
        for (int i = 0; i < messageLength; ++i)
            if (text.p[i] == '\r')
                text.p[i] = '\n';
        codec->addMetadata(9, "Song message", text.p, uint32_t(std::strlen(reinterpret_cast<char*>(text.p)) + 1), 3, false);
    }

    // 4. The channels.
    song->numChannels = MusicSong::kMaxChannels;
    song->channels = static_cast<MusicChannel*>(SONO_CALLOC(sizeof(MusicChannel) * MusicSong::kMaxChannels));
    if (!song->channels)
        return ERR_MEMORY;
    // IT songs always have 64 channels; the header's pans and volumes set them up.
    for (int i = 0; i < MusicSong::kMaxChannels; ++i)
        new (&song->channels[i]) MusicChannel;
    codec->addMetadata(9, "Number of channels", &song->numChannels, sizeof(int), 1, false);

    // 5. Instruments.
    song->numInstruments = instrumentCount;
    if (instrumentCount) {
        song->instruments = static_cast<MusicInstrumentIT*>(SONO_CALLOC(sizeof(MusicInstrumentIT) * size_t(instrumentCount)));
        if (!song->instruments)
            return ERR_MEMORY;
        for (int i = 0; i < instrumentCount; ++i)
            new (&song->instruments[i]) MusicInstrumentIT;
    }
    // Each instrument: "IMPI", its settings, key map and envelopes.
    for (int i = 0; i < instrumentCount; ++i) {
        uint8_t b[kInstrumentBytes];
        if ((error = f->seek(instrumentOffset(i))) != RESULT_OK)
            return error;
        readSome(f, b, kInstrumentBytes, &error);
        if (error != RESULT_OK)
            return error;
        if (std::memcmp(b, "IMPI", 4) != 0)
            return ERR_FORMAT;
        MusicInstrumentIT& ins = song->instruments[i];
        using namespace instrument;
        // Note actions and duplicate checks are clamped to the values the player knows.
        ins.newNoteAction = b[kNewNoteAction] & 3;
        ins.duplicateType = b[kDuplicateType] <= 3 ? b[kDuplicateType] : 0;
        ins.duplicateAction = b[kDuplicateAction] <= 2 ? b[kDuplicateAction] : 0;
        ins.fadeOut = le16(b + kFadeOut);
        ins.pitchPanSeparation = int8_t(b[kPitchPanSeparation]);
        ins.pitchPanCentre = b[kPitchPanCentre];
        ins.globalVolume = std::min<uint8_t>(b[kGlobalVolume], 128);
        // The default pan keeps bit 7 (off) as it is; the value itself is at most 64.
        ins.defaultPan = (b[kDefaultPan] & 0x80) ? b[kDefaultPan] : std::min<uint8_t>(b[kDefaultPan], 64);
        ins.randomVolume = b[kRandomVolume];
        ins.randomPan = b[kRandomPan];
        ins.numSamples = int8_t(b[kSampleCount]);
        std::memcpy(ins.name, b + kName, 26);
        ins.cutoff = b[kCutoff];
        ins.resonance = b[kResonance];
        ins.midiChannel = b[kMidiChannel];
        std::memcpy(ins.keyMap, b + kKeyMap, sizeof ins.keyMap);
        // Volume, pan and pitch envelopes; only the volume's values are unsigned.
        for (int e = 0; e < 3; ++e)
            if ((error = readEnvelope(b + kEnvelopes + kEnvelopeBytes * e, ins.envelopes[e], e != ENV_VOLUME)) !=
                RESULT_OK)
                return error;
        // A cutoff with its top bit set turns the song's filters on.
        if (ins.cutoff & 0x80)
            song->usesFilters = true;
    }

    // 6. Sample headers.
    song->numSamples = sampleCount;
    // The data offsets and format bits are kept for step 8.
    uint32_t dataOffset[kMaxTable + 1];
    std::fill(std::begin(dataOffset), std::end(dataOffset), kNoOffset);
    uint8_t flags[kMaxTable] = {}, convert[kMaxTable] = {};
    if (sampleCount) {
        song->samples = static_cast<MusicSample*>(SONO_CALLOC(sizeof(MusicSample) * size_t(sampleCount)));
        if (!song->samples)
            return ERR_MEMORY;
        for (int i = 0; i < sampleCount; ++i)
            new (&song->samples[i]) MusicSample;
    }
    // Each header: "IMPS", then the fields the sample needs and where its data lies.
    for (int i = 0; i < sampleCount; ++i) {
        uint8_t b[kSampleHeaderBytes];
        if ((error = f->seek(sampleOffset(i))) != RESULT_OK)
            return error;
        readSome(f, b, kSampleHeaderBytes, &error);
        if (error != RESULT_OK)
            return error;
        if (std::memcmp(b, "IMPS", 4) != 0)
            return ERR_FORMAT;
        MusicSample& smp = song->samples[i];
        using namespace sample;
        // Global and default volumes are at most 64.
        smp.globalVolume = std::min<uint8_t>(b[kGlobalVolume], 64);
        flags[i] = b[kFlags];
        smp.volume = std::min<uint8_t>(b[kVolume], 64);
        char tag[32];
        // Each sample's name becomes a metadata tag.
        std::snprintf(tag, sizeof tag, "Sample name %d", i);
        char sampleName[28] = {};
        std::memcpy(sampleName, b + kName, 26);
        codec->addMetadata(9, tag, sampleName, 28, 3, false);
        convert[i] = b[kConvert];
        smp.pan = b[kPan];
        const bool sixteen = flags[i] & k16Bit, stereo = flags[i] & kStereo;
        smp.bits = sixteen ? 2 : 1;
        const uint32_t frameBytes = (sixteen ? 2u : 1u) * (stereo ? 2u : 1u);
        uint32_t length = le32(b + kLength);
        // No more than the file could hold (a compressed value takes a bit or more).
        length = uint32_t(
            std::min<uint64_t>(length, uint64_t(fileSize) / frameBytes * (flags[i] & kCompressed ? 16u : 1u)));
        uint32_t loopStart = le32(b + kLoopStart), loopEnd = le32(b + kLoopEnd);
        // A rate of 0 for middle C means the Amiga's 8363 Hz.
        smp.middleC = le32(b + kMiddleC) ? le32(b + kMiddleC) : 8363;
        dataOffset[i] = le32(b + kDataOffset);
        smp.vibratoSpeed = b[kVibrato];
        smp.vibratoDepth = b[kVibrato + 1];
        smp.vibratoRate = b[kVibrato + 2];
        smp.vibratoType = b[kVibrato + 3];
        // No loop, a forward loop or a ping-pong loop; a loop that holds nothing is turned off.
        uint32_t loopBits =
            !(flags[i] & kLoop) ? MODE_LOOP_OFF : (flags[i] & kPingPong) ? MODE_LOOP_BIDI : MODE_LOOP_NORMAL;
        loopEnd = std::min(loopEnd, length);
        if (loopStart >= loopEnd || loopBits == MODE_LOOP_OFF) {
            loopBits = MODE_LOOP_OFF;
            loopStart = 0;
            loopEnd = length;
        }
        smp.loopStart = loopStart;
        smp.loopLength = loopEnd - loopStart;
        smp.length = length;
        if (!length)
            continue;
        // A sound for each sample with frames, PCM 8 or 16 bits, mono or stereo.
        CreateSoundInfo info;
        info.length = length * frameBytes;
        info.numChannels = stereo ? 2 : 1;
        info.defaultFrequency = int(std::min<uint32_t>(smp.middleC, 0x7FFFFFFF));
        info.format = smp.bits;
        Result r = song->createSampleSound(MODE_USER_DATA | MODE_OPEN_ONLY | MODE_2D | MODE_SOFTWARE | loopBits, &info,
                                           &smp.sound);
        if (r != RESULT_OK)
            return r;
        // The loop end is inclusive in frames.
        if (loopBits != MODE_LOOP_OFF)
            smp.sound->setLoopPoints(loopStart, TIMEUNIT_PCM, loopStart + smp.loopLength - 1, TIMEUNIT_PCM);
    }
    dataOffset[sampleCount] = fileSize;

    // 7. Patterns: packed bytes kept as they are.
    int highest = -1;
    // Orders may name patterns past the header's count; those are made empty.
    for (int i = 0; i < song->numOrders; ++i)
        if (song->orders[i] < 254)
            highest = std::max<int>(highest, song->orders[i]);
    song->numPatterns = patternCount;
    song->allocatedPatterns = std::max(highest + 1, patternCount);
    if (song->allocatedPatterns) {
        song->patterns = static_cast<MusicPattern*>(SONO_CALLOC(sizeof(MusicPattern) * size_t(song->allocatedPatterns)));
        song->packedPatterns = static_cast<PatternIT*>(SONO_CALLOC(sizeof(PatternIT) * size_t(song->allocatedPatterns)));
        if (!song->patterns || !song->packedPatterns)
            return ERR_MEMORY;
    }
    // Each pattern: an 8-byte head (packed size, rows), then the packed bytes.
    for (int p = 0; p < song->allocatedPatterns; ++p) {
        const uint32_t at = p < patternCount ? patternOffset(p) : 0;
        uint32_t size = 64, rows = 64;
        if (at) {
            uint8_t b[pattern::kBytes];
            if ((error = f->seek(at)) != RESULT_OK)
                return error;
            readSome(f, b, pattern::kBytes, &error);
            if (error != RESULT_OK)
                return error;
            size = le16(b);
            rows = std::clamp<uint32_t>(le16(b + 2), 1, 256); // the visited marks hold 256 rows an order
        }
        song->patterns[p].rows = int(rows);
        PatternIT& packed = song->packedPatterns[p];
        packed.size = size;
        packed.packed = static_cast<uint8_t*>(SONO_CALLOC(size ? size : 1));
        if (!packed.packed)
            return ERR_MEMORY;
        // Patterns the header does not name stay empty (64 rows, no data).
        if (at) {
            readSome(f, packed.packed, size, &error);
            if (error != RESULT_OK)
                return error;
        }
    }

    // 8. Sample data.
    const bool newCompression = int16_t(song->compatibleVersion) >= 0x215;
    for (int i = 0; i < sampleCount; ++i) {
        MusicSample& smp = song->samples[i];
        if (!smp.sound)
            continue;
        // Each sample with a sound: read, decode when compressed, and make signed.
        const int channels = (flags[i] & sample::kStereo) ? 2 : 1;
        const uint32_t bytesPer = smp.bits == 2 ? 2 : 1;
        const uint32_t soundBytes = smp.length * bytesPer * uint32_t(channels);
        uint32_t dataSize = soundBytes;
        // A compressed sample's data runs to the next sample's start (the file's end for the last).
        if (dataOffset[i + 1] != kNoOffset && dataOffset[i + 1] > dataOffset[i])
            dataSize = dataOffset[i + 1] - dataOffset[i];
        if (!(flags[i] & sample::kCompressed) && uint64_t(dataOffset[i]) + soundBytes > fileSize)
            return ERR_FILE_EOF; // the file ends inside the sample
        // A sample starting past the file's end gets silence.
        if (dataOffset[i] >= fileSize)
            dataSize = 0;
        else
            dataSize = std::min(dataSize, fileSize - dataOffset[i]);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        Result r = smp.sound->lock(0, soundBytes, &p1, &p2, &l1, &l2);
        if (r != RESULT_OK)
            return r;
        // The sample's sound takes the decoded bytes through lock and unlock.
        uint8_t* out = static_cast<uint8_t*>(p1);
        const uint32_t outBytes = std::min(l1, soundBytes);
        if (dataSize && (error = f->seek(dataOffset[i])) != RESULT_OK) {
            smp.sound->unlock(p1, p2, l1, l2);
            return error;
        }
        if (flags[i] & sample::kCompressed) {
            Scratch work(dataSize);
            if (!work.p) {
                smp.sound->unlock(p1, p2, l1, l2);
                return ERR_MEMORY;
            }
            // The compressed data whole in memory, then decoded channel by channel.
            readSome(f, work.p, dataSize, &error);
            uint32_t at = 0;
            // Files from version 2.15 may mark a sample as delta-coded twice.
            const bool twice = newCompression && (convert[i] & sample::kDoubleDelta);
            const uint32_t frames = outBytes / (bytesPer * uint32_t(channels));
            // Each channel is a run of compressed blocks of its own, one after the other.
            for (int ch = 0; ch < channels && error == RESULT_OK; ++ch) {
                uint32_t used = 0;
                if (smp.bits == 2)
                    error = ItSampleDecompressor::decompress16(work.p + at, dataSize - at, &used,
                                                               reinterpret_cast<int16_t*>(out) + ch, frames,
                                                               uint32_t(channels), twice);
                else
                    error = ItSampleDecompressor::decompress8(work.p + at, dataSize - at, &used,
                                                              reinterpret_cast<int8_t*>(out) + ch, frames,
                                                              uint32_t(channels), twice);
                at += used;
            }
        } else {
            const uint32_t frames = outBytes / (bytesPer * uint32_t(channels));
            if (channels == 1) {
                readSome(f, out, std::min(outBytes, dataSize), &error);
            } else {
                // Stored as all left values, then all right ones.
                // Into the interleaved buffer a piece at a time, from each channel's half of the data.
                uint8_t piece[512 * 2];
                for (int ch = 0; ch < 2 && dataSize && error == RESULT_OK; ++ch) {
                    if (dataSize && (error = f->seek(dataOffset[i] + uint32_t(ch) * frames * bytesPer)) != RESULT_OK)
                        break;
                    for (uint32_t done = 0; done < frames && error == RESULT_OK;) {
                        const uint32_t n = std::min<uint32_t>(512, frames - done);
                        readSome(f, piece, n * bytesPer, &error);
                        for (uint32_t k = 0; k < n; ++k)
                            std::memcpy(out + ((done + k) * 2 + uint32_t(ch)) * bytesPer, piece + k * bytesPer, bytesPer);
                        done += n;
                    }
                }
            }
            // Unsigned samples are made signed by flipping the top bit's value.
            if (!(convert[i] & sample::kSigned)) {
                if (bytesPer == 2)
                    for (uint32_t k = 0; k + 1 < outBytes; k += 2) {
                        const uint16_t u = uint16_t(le16(out + k) - 32768u);
                        out[k] = uint8_t(u);
                        out[k + 1] = uint8_t(u >> 8);
                    }
                else
                    for (uint32_t k = 0; k < outBytes; ++k)
                        out[k] = uint8_t(out[k] - 128);
            }
        }
        smp.sound->unlock(p1, p2, l1, l2);
        if (error != RESULT_OK)
            return error;
    }
    // 9. The song's target unit and voices.
    song->reader.reset();
    (void)s;
    return song->finishOpen("SONO IT final mixdown unit", mode);
}

Result itOpen(CodecState* s, uint32_t mode, CreateSoundInfo* info)
{
    Codec* codec = Codec::fromState(s);
    if (!codec->file || !(codec->file->flags & File::FLAG_CAN_SEEK))
        return ERR_FORMAT;
    uint8_t magic[4] = {};
    uint32_t got = 0;
    Result r = codec->file->seek(0);
    if (r == RESULT_OK)
        r = codec->file->read(magic, 1, 4, &got);
    if (got < 4 || std::memcmp(magic, "IMPM", 4) != 0)
        return ERR_FORMAT;
    codec->soundType = SOUND_TYPE_IT;
    CodecIT* song = music::newSong<CodecIT>(s, codec);
    if (!song)
        return ERR_MEMORY;
    return loadIt(s, song, mode, info);
}

} // namespace
} // namespace it

// Rendered through the read callback only: the update and music-channel callbacks are XM's.
const CodecDescription* codecDescriptionIT()
{
    static const CodecDescription d = music::description("SONO IT Codec", SOUND_TYPE_IT, it::itOpen);
    return &d;
}

} // namespace SONO

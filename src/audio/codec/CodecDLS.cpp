// DLS Level 1 collections: a RIFF "DLS " file walked chunk by chunk. Every chunk is read
// within its parent list and every count is checked before it sizes an array or indexes one:
// instruments, waves and regions beyond their declared counts are ignored, articulation
// blocks that do not fit their chunk are dropped, and lists nest at most kMaxDepth deep.
#include "audio/codec/CodecDLS.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace SONO {

namespace {

constexpr int kMaxDepth = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// The smallest a LIST of an instrument, region or wave can be in the file; a declared count
// that the file could not hold is refused before anything is sized by it.
constexpr uint32_t kSmallestList = 12;
constexpr uint32_t kRiffHeaderBytes = 12; // "RIFF", le32 size, "DLS "
constexpr int kRiffSize = 4;
constexpr int kRiffType = 8;
constexpr uint32_t kChunkHeaderBytes = 8; // four-letter id, le32 size
constexpr int kChunkSize = 4;
constexpr uint32_t kListTypeBytes = 4;
constexpr uint32_t kBodyRoom = 40;        // the largest fixed chunk body read here ("fmt ")
constexpr uint32_t kNameRoom = 256;       // "INAM" text kept, with its terminator
static_assert(sizeof(DlsInstrument::name) >= kNameRoom && sizeof(DlsWave::name) >= kNameRoom);

// "colh" and "ptbl"
constexpr uint32_t kCollectionBytes = 4;  // le32 instrument count
constexpr uint32_t kPoolTableBytes = 8;   // le32 header size, le32 wave count
constexpr int kPoolTableCount = 4;

// "insh"
constexpr uint32_t kInstrumentBytes = 12;
constexpr int kInstrumentRegions = 0;     // le32
constexpr int kInstrumentBank = 4;        // le32
constexpr int kInstrumentProgram = 8;     // le32

// "rgnh": le16 each
constexpr uint32_t kRegionBytes = 12;
constexpr int kRegionKeyLow = 0;
constexpr int kRegionKeyHigh = 2;
constexpr int kRegionVelocityLow = 4;
constexpr int kRegionVelocityHigh = 6;
constexpr int kRegionOptions = 8;
constexpr int kRegionKeyGroup = 10;

// "wlnk"
constexpr uint32_t kWaveLinkBytes = 12;
constexpr int kLinkOptions = 0;           // le16
constexpr int kLinkPhaseGroup = 2;        // le16
constexpr int kLinkChannel = 4;           // le32
constexpr int kLinkTableIndex = 8;        // le32 index into the pool table

// "wsmp" with its first loop
constexpr uint32_t kWaveSampleBytes = 36;
constexpr int kSampleSize = 0;            // le32
constexpr int kSampleUnityNote = 4;       // le16
constexpr int kSampleFineTune = 6;        // le16 signed
constexpr int kSampleGain = 8;            // le32 signed
constexpr int kSampleOptions = 12;        // le32
constexpr int kSampleLoopCount = 16;      // le32
constexpr int kSampleLoopSize = 20;       // le32, first loop
constexpr int kSampleLoopType = 24;       // le32
constexpr int kSampleLoopStart = 28;      // le32 samples
constexpr int kSampleLoopLength = 32;     // le32 samples

// "art1": le32 header size, le32 block count, then the blocks
constexpr uint32_t kArticulationBytes = 8;
constexpr int kArticulationCount = 4;
constexpr uint32_t kConnectionBytes = 12; // le16 source, control, destination, transform; le32 scale
constexpr int kConnectionSource = 0;
constexpr int kConnectionControl = 2;
constexpr int kConnectionDestination = 4;
constexpr int kConnectionTransform = 6;
constexpr int kConnectionScale = 8;

// "fmt "
constexpr uint32_t kFormatSmallest = 16;
constexpr int kFormatTag = 0;             // le16
constexpr int kFormatChannels = 2;        // le16
constexpr int kFormatRate = 4;            // le32
constexpr int kFormatBlockAlign = 12;     // le16
constexpr int kFormatBits = 14;           // le16
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagVag = 0x6666;
constexpr uint16_t kTagGcAdpcm = 0x7777;

struct DlsCodec {
    DlsCollection collection;
    uint32_t instrument = 0, wave = 0, region = 0; // counters of the walk
    uint32_t limit = 0;                             // end of the readable file
    int current = 0;                                // subsound the reads come from
};

// The codec's own state behind the common one.
DlsCodec* dlsOf(CodecState* s) { return static_cast<DlsCodec*>(s->pluginData); }

// True when a four-letter id is name.
bool is(const uint8_t* id, const char* name) { return std::memcmp(id, name, 4) == 0; }

// Frees an articulation's connection blocks.
void freeArticulation(DlsArticulation& a)
{
    SONO_FREE(a.blocks);
    a = DlsArticulation{};
}

// Frees an instrument's regions with their articulations.
void freeRegions(DlsInstrument& in)
{
    for (uint32_t r = 0; in.regions && r < in.regionCount; ++r)
        freeArticulation(in.regions[r].articulation);
    SONO_FREE(in.regions);
    in.regions = nullptr;
}

// Frees everything the collection owns and clears it.
void freeCollection(DlsCollection& c)
{
    for (uint32_t i = 0; c.instruments && i < c.instrumentCount; ++i) {
        freeRegions(c.instruments[i]);
        freeArticulation(c.instruments[i].articulation);
    }
    SONO_FREE(c.instruments);
    SONO_FREE(c.waveFormats);
    SONO_FREE(c.waves);
    c = DlsCollection{};
}

// A count is plausible when the file could hold that many of the smallest list and the table fits.
bool countFits(uint32_t count, uint32_t fileSize, size_t recordSize)
{
    return count <= fileSize / kSmallestList + 1 && uint64_t(count) * recordSize < 0x7FFFFFFFu;
}

// The wave-sample record: unity note, fine tune, gain and the loop.
void readWaveSample(const uint8_t* b, uint32_t n, DlsWaveSample& w)
{
    // A short chunk is read as far as it goes; the fields past it read 0.
    uint8_t raw[kWaveSampleBytes] = {};
    std::memcpy(raw, b, std::min<uint32_t>(n, kWaveSampleBytes));
    w.size = vossik::LoadLE32(raw + kSampleSize);
    w.unityNote = vossik::LoadLE16(raw + kSampleUnityNote);
    w.fineTune = int16_t(vossik::LoadLE16(raw + kSampleFineTune));
    w.gain = int32_t(vossik::LoadLE32(raw + kSampleGain));
    w.options = vossik::LoadLE32(raw + kSampleOptions);
    w.loopCount = vossik::LoadLE32(raw + kSampleLoopCount);
    w.loopSize = vossik::LoadLE32(raw + kSampleLoopSize);
    w.loopType = vossik::LoadLE32(raw + kSampleLoopType);
    w.loopStart = vossik::LoadLE32(raw + kSampleLoopStart);
    w.loopLength = vossik::LoadLE32(raw + kSampleLoopLength);
}

class WALKER {
public:
    // Walks the RIFF chunks and fills the collection, counting instruments, regions and waves as it goes.
    WALKER(Codec* c, DlsCodec* d) : m_codec(c), m_dls(d), m_set(d->collection) {}

    // The chunks of a list body [start, end), whose list type is `type`.
    Result Walk(uint64_t start, uint64_t end, const char* type, int depth)
    {
        // Each chunk: id, size, then its body; a chunk past the list's end is not read.
        for (uint64_t at = start; at + kChunkHeaderBytes <= end;) {
            Result r = m_codec->file->seek(int64_t(at));
            if (r != RESULT_OK)
                return r;
            uint8_t header[kChunkHeaderBytes];
            if ((r = m_codec->file->readExact(header, kChunkHeaderBytes)) != RESULT_OK)
                return r;
            const uint32_t size = vossik::LoadLE32(header + kChunkSize);
            // A chunk is read no further than its list, whatever its size says.
            const uint32_t body = uint32_t(std::min<uint64_t>(size, end - (at + kChunkHeaderBytes)));
            if ((r = Chunk(header, at + kChunkHeaderBytes, body, type, depth)) != RESULT_OK)
                return r;
            at += kChunkHeaderBytes + uint64_t(size) + (size & 1); // chunks are padded to even sizes
        }
        return RESULT_OK;
    }

private:
    // The instrument the current "ins " list fills, or null.
    DlsInstrument* Instrument()
    {
        return m_set.instruments && m_dls->instrument < m_set.instrumentCount ? &m_set.instruments[m_dls->instrument]
                                                                               : nullptr;
    }
    // The region the current "rgn " list fills, or null.
    DlsRegion* Region()
    {
        DlsInstrument* in = Instrument();
        return in && in->regions && m_dls->region < in->regionCount ? &in->regions[m_dls->region] : nullptr;
    }
    // The wave the current "wave" list fills; false when the pool has no such entry.
    bool WaveIndex(uint32_t* w) const
    {
        *w = m_dls->wave;
        return m_set.waves && m_dls->wave < m_set.waveCount;
    }

    // Reads up to room bytes of a chunk's body into a zeroed buffer.
    Result Body(uint32_t bytes, uint8_t* out, uint32_t room)
    {
        std::memset(out, 0, room);
        return m_codec->file->readExact(out, std::min(bytes, room));
    }

    // One chunk of the file, by its id; the others ("vers", "msyn", "dlid", the other INFO texts
    // and the unknown) are passed over.
    Result Chunk(const uint8_t* id, uint64_t at, uint32_t size, const char* type, int depth)
    {
        // Lists go one level down; the header chunks fill the collection's tables.
        if (is(id, "LIST"))
            return List(at, size, depth);
        if (is(id, "colh"))
            return Collection(size);
        if (is(id, "ptbl"))
            return PoolTable(size);
        if (is(id, "insh"))
            return InstrumentHeader(size);
        if (is(id, "rgnh"))
            return RegionHeader(size);
        if (is(id, "wlnk"))
            return WaveLink(size);
        if (is(id, "wsmp"))
            return WaveSample(size, type);
        if (is(id, "art1"))
            return Articulation(at, size);
        if (is(id, "fmt "))
            return Format(size);
        if (is(id, "data"))
            return Data(at, size);
        if (is(id, "INAM"))
            return Name(size);
        return RESULT_OK;
    }

    // A list: its chunks walked one level down, then the wave, instrument or region count moves on.
    Result List(uint64_t at, uint32_t size, int depth)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        if (size < kListTypeBytes || (r = Body(kListTypeBytes, b, kListTypeBytes)) != RESULT_OK)
            return r;
        // The list's type names what its chunks describe.
        char list[kListTypeBytes + 1] = {};
        std::memcpy(list, b, kListTypeBytes);
        if (depth < kMaxDepth && (r = Walk(at + kListTypeBytes, at + size, list, depth + 1)) != RESULT_OK)
            return r;
        // Leaving a list moves the index of the thing it described.
        if (is(b, "wave"))
            ++m_dls->wave;
        else if (is(b, "ins "))
            ++m_dls->instrument;
        else if (is(b, "rgn "))
            ++m_dls->region;
        return RESULT_OK;
    }

    // The collection header: the instrument table, sized by the first count seen.
    Result Collection(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        if (size < kCollectionBytes || (r = Body(kCollectionBytes, b, kCollectionBytes)) != RESULT_OK)
            return r;
        // The instruments' count is the header's first field.
        const uint32_t count = vossik::LoadLE32(b);
        if (m_set.instruments)
            return RESULT_OK; // the first count stands
        if (!countFits(count, m_dls->limit, sizeof(DlsInstrument)))
            return ERR_FORMAT;
        if (count) {
            m_set.instruments = static_cast<DlsInstrument*>(SONO_CALLOC(sizeof(DlsInstrument) * count));
            if (!m_set.instruments)
                return ERR_MEMORY;
        }
        m_set.instrumentCount = count;
        return RESULT_OK;
    }

    // The pool table: the wave tables, sized by the first count seen.
    Result PoolTable(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        if (size < kPoolTableBytes || (r = Body(kPoolTableBytes, b, kPoolTableBytes)) != RESULT_OK)
            return r;
        // A count no file of this size could hold is refused.
        const uint32_t count = vossik::LoadLE32(b + kPoolTableCount);
        if (m_set.waves)
            return RESULT_OK;
        if (!countFits(count, m_dls->limit, sizeof(DlsWave) + sizeof(CodecWaveFormat)))
            return ERR_FORMAT;
        // The wave formats and the waves, one of each per pool entry.
        if (count) {
            m_set.waveFormats = static_cast<CodecWaveFormat*>(SONO_CALLOC(sizeof(CodecWaveFormat) * count));
            m_set.waves = static_cast<DlsWave*>(SONO_CALLOC(sizeof(DlsWave) * count));
            if (!m_set.waveFormats || !m_set.waves)
                return ERR_MEMORY;
        }
        m_set.waveCount = count;
        return RESULT_OK;
    }

    // An instrument header: bank, program and the region table.
    Result InstrumentHeader(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        if (!m_set.instruments && m_set.instrumentCount == 0)
            return ERR_FORMAT; // no "colh" before it
        DlsInstrument* in = Instrument();
        if (!in || size < kInstrumentBytes || (r = Body(kInstrumentBytes, b, kInstrumentBytes)) != RESULT_OK)
            return r;
        freeRegions(*in);
        const uint32_t regions = vossik::LoadLE32(b + kInstrumentRegions);
        if (!countFits(regions, m_dls->limit, sizeof(DlsRegion)))
            return ERR_FORMAT;
        in->regionCount = regions;
        in->bank = vossik::LoadLE32(b + kInstrumentBank);
        in->program = vossik::LoadLE32(b + kInstrumentProgram);
        if (regions) {
            in->regions = static_cast<DlsRegion*>(SONO_CALLOC(sizeof(DlsRegion) * regions));
            if (!in->regions) {
                in->regionCount = 0;
                return ERR_MEMORY;
            }
        }
        m_dls->region = 0;
        return RESULT_OK;
    }

    // A region header: key and velocity ranges, options, key group.
    Result RegionHeader(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        DlsRegion* g = Region();
        if (!g || (r = Body(size, b, kRegionBytes)) != RESULT_OK)
            return r;
        g->keyLow = vossik::LoadLE16(b + kRegionKeyLow);
        g->keyHigh = vossik::LoadLE16(b + kRegionKeyHigh);
        g->velocityLow = vossik::LoadLE16(b + kRegionVelocityLow);
        g->velocityHigh = vossik::LoadLE16(b + kRegionVelocityHigh);
        g->options = vossik::LoadLE16(b + kRegionOptions);
        g->keyGroup = vossik::LoadLE16(b + kRegionKeyGroup);
        return RESULT_OK;
    }

    // A wave link: the region's wave, channel and phase group.
    Result WaveLink(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        DlsRegion* g = Region();
        if (!g || (r = Body(size, b, kWaveLinkBytes)) != RESULT_OK)
            return r;
        g->linkOptions = vossik::LoadLE16(b + kLinkOptions);
        g->phaseGroup = vossik::LoadLE16(b + kLinkPhaseGroup);
        g->channel = vossik::LoadLE32(b + kLinkChannel);
        g->tableIndex = vossik::LoadLE32(b + kLinkTableIndex);
        return RESULT_OK;
    }

    // A wave sample: tuning, gain and loop of a wave (and its loop into the format) or of a region.
    Result WaveSample(uint32_t size, const char* type)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        if (std::strcmp(type, "wave") == 0) {
            uint32_t w;
            if (!m_set.waves && m_set.waveCount == 0)
                return ERR_FORMAT; // no "ptbl" before it
            if (!WaveIndex(&w) || (r = Body(size, b, kWaveSampleBytes)) != RESULT_OK)
                return r;
            DlsWaveSample& ws = m_set.waves[w].waveSample;
            readWaveSample(b, kWaveSampleBytes, ws);
            if (ws.loopCount > 0) {
                CodecWaveFormat& wf = m_set.waveFormats[w];
                wf.mode = MODE_LOOP_NORMAL;
                wf.loopStart = int(ws.loopStart);
                wf.loopEnd = int(ws.loopStart + ws.loopLength - 1);
            }
        } else if (DlsRegion* g = Region()) {
            if ((r = Body(size, b, kWaveSampleBytes)) != RESULT_OK)
                return r;
            readWaveSample(b, kWaveSampleBytes, g->waveSample);
        }
        return RESULT_OK;
    }

    // An articulation: connection blocks of the region, or of the instrument outside a region.
    Result Articulation(uint64_t at, uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        DlsInstrument* in = Instrument();
        if (!in || size < kArticulationBytes || (r = Body(kArticulationBytes, b, kArticulationBytes)) != RESULT_OK)
            return r;
        const uint32_t header = std::max<uint32_t>(vossik::LoadLE32(b), kArticulationBytes);
        const uint32_t count = vossik::LoadLE32(b + kArticulationCount);
        if (header > size || uint64_t(count) * kConnectionBytes > size - header)
            return RESULT_OK; // blocks that do not fit the chunk: no articulation
        DlsArticulation& a = m_dls->region < in->regionCount && in->regions ? in->regions[m_dls->region].articulation
                                                                          : in->articulation;
        freeArticulation(a);
        if (count == 0)
            return RESULT_OK;
        a.blocks = static_cast<DlsConnection*>(SONO_CALLOC(sizeof(DlsConnection) * count));
        if (!a.blocks)
            return ERR_MEMORY;
        if ((r = m_codec->file->seek(int64_t(at + header))) != RESULT_OK)
            return r;
        for (uint32_t k = 0; k < count; ++k) {
            if ((r = m_codec->file->readExact(b, kConnectionBytes)) != RESULT_OK)
                return r;
            a.blocks[k] = DlsConnection{vossik::LoadLE16(b + kConnectionSource),
                                        vossik::LoadLE16(b + kConnectionControl),
                                        vossik::LoadLE16(b + kConnectionDestination),
                                        vossik::LoadLE16(b + kConnectionTransform),
                                        int32_t(vossik::LoadLE32(b + kConnectionScale))};
            a.count = k + 1;
        }
        return RESULT_OK;
    }

    // A wave's format: sample format, channels, rate, block size.
    Result Format(uint32_t size)
    {
        uint8_t b[kBodyRoom];
        Result r = RESULT_OK;
        uint32_t w;
        if (!m_set.waves && m_set.waveCount == 0)
            return ERR_FORMAT;
        if (!WaveIndex(&w) || size < kFormatSmallest || (r = Body(size, b, kBodyRoom)) != RESULT_OK)
            return r;
        const uint16_t tag = vossik::LoadLE16(b + kFormatTag), bits = vossik::LoadLE16(b + kFormatBits);
        CodecWaveFormat& wf = m_set.waveFormats[w];
        wf.format = FORMAT_NONE;
        if (tag == kTagVag)
            wf.format = FORMAT_VAG;
        else if (tag == kTagGcAdpcm)
            wf.format = FORMAT_GCADPCM;
        else if (bits == 8)
            wf.format = FORMAT_PCM8;
        else if (bits == 16)
            wf.format = FORMAT_PCM16;
        else if (bits == 24)
            wf.format = FORMAT_PCM24;
        else if (bits == 32 && tag == kTagPcm)
            wf.format = FORMAT_PCM32;
        else if (bits == 32 && tag == kTagFloat)
            wf.format = FORMAT_PCMFLOAT;
        wf.channels = vossik::LoadLE16(b + kFormatChannels);
        wf.frequency = int(vossik::LoadLE32(b + kFormatRate) & 0x7FFFFFFFu); // no negative rates
        wf.blockAlign = vossik::LoadLE16(b + kFormatBlockAlign);
        return RESULT_OK;
    }

    // A wave's data: where it starts and how much of it lies inside the file.
    Result Data(uint64_t at, uint32_t size)
    {
        uint32_t w;
        if (!m_set.waves && m_set.waveCount == 0)
            return ERR_FORMAT;
        if (!WaveIndex(&w))
            return RESULT_OK;
        CodecWaveFormat& wf = m_set.waveFormats[w];
        // Only what lies inside the list and the file counts.
        const uint32_t inFile = at < m_dls->limit ? uint32_t(std::min<uint64_t>(size, m_dls->limit - at)) : 0;
        wf.lengthBytes = inFile;
        wf.lengthPcm = bytesToSamples(inFile, wf.channels, wf.format);
        m_set.waves[w].dataOffset = uint32_t(at);
        return RESULT_OK;
    }

    // A name: of the current instrument, else of the current wave.
    Result Name(uint32_t size)
    {
        Result r = RESULT_OK;
        char name[kNameRoom] = {};
        uint32_t got = 0;
        r = m_codec->file->read(name, 1, std::min<uint32_t>(size, kNameRoom - 1), &got);
        if (r != RESULT_OK && r != ERR_FILE_EOF)
            return r;
        name[std::min<uint32_t>(got, kNameRoom - 1)] = 0;
        uint32_t w;
        // A name inside an instrument list names the instrument.
        if (DlsInstrument* in = Instrument()) {
            std::memset(in->name, 0, sizeof in->name);
            std::memcpy(in->name, name, std::strlen(name));
        } else if (WaveIndex(&w)) {
            // A name inside a wave list names the wave and its format record.
            std::memset(m_set.waves[w].name, 0, sizeof m_set.waves[w].name);
            std::memcpy(m_set.waves[w].name, name, std::strlen(name));
            std::memcpy(m_set.waveFormats[w].name, m_set.waves[w].name, sizeof m_set.waves[w].name);
        }
        return RESULT_OK;
    }

    Codec* m_codec;
    DlsCodec* m_dls;
    DlsCollection& m_set;
};

// Frees the collection; the sound has no subsounds after this.
Result dlsClose(CodecState* s)
{
    if (DlsCodec* d = dlsOf(s)) {
        freeCollection(d->collection);
        s->waveFormat = nullptr;
        s->numSubsounds = 0;
    }
    return RESULT_OK; // the record itself goes with the codec's memory
}

// Opens a DLS collection: the RIFF walk fills its instruments, regions, articulations and waves.
Result dlsOpen(CodecState* s, uint32_t, CreateSoundInfo*)
{
    Codec* c = Codec::fromState(s);
    uint8_t head[kRiffHeaderBytes];
    Result r = c->openHead(SOUND_TYPE_DLS, head, kRiffHeaderBytes);
    if (r != RESULT_OK)
        return r;
    // "RIFF" with the form type "DLS ".
    if (!is(head, "RIFF") || !is(head + kRiffType, "DLS "))
        return ERR_FORMAT;
    DlsCodec* d = static_cast<DlsCodec*>(SONO_CALLOC(sizeof(DlsCodec)));
    if (!d)
        return ERR_MEMORY;
    s->pluginData = d;
    c->pluginMemory = d;
    // A RIFF size past the file's end is cut to the file.
    const uint64_t declared = kChunkHeaderBytes + uint64_t(vossik::LoadLE32(head + kRiffSize));
    const bool sized = s->fileSize && s->fileSize != File::kUnknownLength;
    d->limit = sized ? s->fileSize : kNone;
    WALKER walker(c, d);
    r = walker.Walk(kRiffHeaderBytes, std::min<uint64_t>(declared, d->limit), "DLS ", 0);
    // A collection without instruments is no use to a player.
    if (r == RESULT_OK && d->collection.instrumentCount == 0)
        r = ERR_FORMAT;
    if (r != RESULT_OK) {
        dlsClose(s);
        return r;
    }
    // Each wave of the pool is a subsound with its own format.
    s->numSubsounds = int(d->collection.waveCount);
    s->waveFormat = d->collection.waveFormats;
    return RESULT_OK;
}

// Reads the current wave's bytes as they lie in the file.
Result dlsRead(CodecState* s, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* c = Codec::fromState(s);
    DlsCodec* d = dlsOf(s);
    if (!d || !c->file)
        return ERR_INVALID_PARAM;
    uint32_t got = 0;
    Result r = c->file->read(buffer, 1, size, &got);
    if (r != RESULT_OK && r != ERR_FILE_EOF)
        return r;
    const DlsCollection& set = d->collection;
    // 8-bit waves are stored unsigned.
    if (d->current >= 0 && uint32_t(d->current) < set.waveCount && set.waveFormats[d->current].format == FORMAT_PCM8) {
        uint8_t* p = static_cast<uint8_t*>(buffer);
        for (uint32_t i = 0; i < got; ++i)
            p[i] = uint8_t(p[i] - 128); // stored unsigned, played signed
    }
    *read = got;
    return r;
}

// Moves to a frame of one wave (subsound); the reads that follow come from that wave.
Result dlsSetPosition(CodecState* s, int subsound, uint32_t position, uint32_t)
{
    Codec* c = Codec::fromState(s);
    DlsCodec* d = dlsOf(s);
    if (!d || !c->file)
        return ERR_INVALID_PARAM;
    if (subsound < 0 || uint32_t(subsound) >= d->collection.waveCount)
        return ERR_INVALID_POSITION;
    // An unseekable file stays where it is.
    if (!(c->file->flags & File::FLAG_CAN_SEEK))
        return RESULT_OK;
    d->current = subsound;
    const CodecWaveFormat& wf = d->collection.waveFormats[subsound];
    // The wave's data start plus the position in bytes.
    const uint64_t at = uint64_t(d->collection.waves[subsound].dataOffset) +
                        samplesToBytes(position, wf.channels, wf.format);
    return c->file->seek(int64_t(std::min<uint64_t>(at, 0xFFFFFFFFu)));
}

// The probe's test: "RIFF" with the form type "DLS ", as the open's first check.
bool refusesHead(const uint8_t* head, uint32_t bytes)
{
    return bytes < kRiffHeaderBytes || !is(head, "RIFF") || !is(head + kRiffType, "DLS ");
}

} // namespace

const DlsCollection* dlsCollectionOf(Codec* codec)
{
    // Only a sound opened by this codec has a collection to give.
    if (!codec || codec->description.open != dlsOpen)
        return nullptr;
    DlsCodec* d = dlsOf(&codec->state);
    return d ? &d->collection : nullptr;
}

// The DLS codec's description; the MIDI codec opens its instrument collections through it.
const CodecDescription* codecDescriptionDLS()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        // The codec's table: a collection of waves, each one subsound, read as PCM.
        w.name = "SONO DLS Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM;
        w.open = dlsOpen;
        w.refusesHead = refusesHead;
        w.close = dlsClose;
        w.read = dlsRead;
        w.setPosition = dlsSetPosition;
        w.soundType = SOUND_TYPE_DLS;
        w.objectSize = sizeof(DlsCodec);
        return w;
    }();
    return &d;
}

} // namespace SONO

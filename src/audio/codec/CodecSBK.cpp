// Sample banks (SBK4): many subsounds in one file, each described by a sample header and
// stored as 8-bit, 16-bit or float PCM, IMA ADPCM (decoded here), VAG, MPEG or CELT (decoded
// by sub-codecs reading the bank's file). A keyed bank is deciphered by the file layer.
//
// Open reads the bank header, then the sample-header block, and parses the headers of
// the subsounds to load (all, or those an inclusion list names, in its order) into flat
// records. The walk never leaves the block: a header size, sync block or count that would
// is a bad file. Parsed records are immutable, so banks from version 0x40000 on with a
// non-zero identifier share them through a process-wide list keyed by the bank header and
// the inclusion list; what the open mode changes is applied when a wave format is asked.
//
// Why this way: a game opens one bank for many sounds (each with its inclusion list), and the
// header block of a large bank is most of its open time. One read of the block and a walk in
// memory keeps the file's distrust in one place (walkHeaders); flat, immutable records can then
// be shared without copying, and every later call works from the records, never the file's
// headers. Reading a subsound seeks to its record's offset and decodes by its kind: PCM and IMA
// here, the compressed kinds through a sub-codec that reads the same file at that offset.
//
// Invariants: a record's data offset and byte length lie inside the file when its size is
// known (capLengths), its frame count is no more than its bytes can hold, its channel count is
// 1..kMaxChannels and its kind is one this codec reads; a listed index is inside the bank.
// framesLeft never exceeds the current subsound's length, so no read passes its end.
//
// Threads: a codec is used by one thread at a time (the caller's, the loader's or the stream
// thread), so its own state takes no lock. The shared list crosses threads: gBankLock guards
// the list, each entry's reference count and its failed flag; the loading flag is atomic, and
// an entry's records are written only by its first opener before the flag clears and only read
// after. The first opener links an entry marked loading and fills it outside the lock; later
// openers take a reference under the lock and wait for the flag. A first opener that fails
// unlinks its entry under the lock and marks it failed: waiters then read the headers
// themselves. The last reference frees the entry, under the lock.
#include "audio/codec/CodecCELT.h"
#include "audio/codec/CodecMPEG.h"
#include "audio/codec/CodecWav.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/codec/Codec.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/core/base/MemoryTracker.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/sounds/SoundFormat.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace SONO {

namespace {

constexpr Result kErrVersion = 84;
constexpr uint32_t kBankHeaderBytes = 48;
constexpr uint32_t kOldBankHeaderBytes = 24; // before the shared version: no identifier
constexpr uint32_t kSampleHeaderBytes = 80;
constexpr uint32_t kBasicHeaderBytes = 8;   // le32 length in samples, le32 length in bytes
constexpr uint32_t kDataAlign = 32;         // each named sample's data starts on this boundary

// Bank header ("SBK4" at 0)
constexpr int kBankSampleCount = 4;  // le32
constexpr int kBankBlockSize = 8;    // le32 bytes of the sample-header block
constexpr int kBankVersion = 16;     // le32
constexpr int kBankFlags = 20;       // le32 BANK_*
constexpr int kBankIdentifier = 32;  // 16 bytes, all zero when the bank shares nothing
constexpr uint32_t kBankIdentifierBytes = 16;

// Full sample header
constexpr int kSampleSize = 0;        // le16 bytes of this header; 0xFFFF: see kSampleLongSize
constexpr int kSampleName = 2;        // 30 bytes, zero-padded
constexpr uint32_t kSampleNameBytes = 30;
constexpr int kSampleLengthPcm = 32;  // le32
constexpr int kSampleLengthBytes = 36; // le32
constexpr int kSampleLoopStart = 40;  // le32 samples
constexpr int kSampleLoopEnd = 44;    // le32 samples
constexpr int kSampleFlags = 48;      // le32 SAMPLE_*
constexpr int kSampleFrequency = 52;  // le32
constexpr int kSampleVolume = 56;     // le16, 0-255
constexpr int kSamplePan = 58;        // le16, 0 left, 128 centre, 255 right
constexpr int kSamplePriority = 60;   // le16
constexpr int kSampleChannels = 62;   // le16
constexpr int kSampleMinDistance = 64; // le32 float
constexpr int kSampleMaxDistance = 68; // le32 float
constexpr int kSampleLongSize = 72;   // le32 header size when the le16 one reads 0xFFFF
constexpr uint32_t kShortSizeEscape = 0xFFFF;

// Sync block after a full header: "SYNC", le32 count, then per point le32 offset (+ name)
constexpr uint32_t kSyncHeaderBytes = 8;
constexpr int kSyncCount = 4;
constexpr uint32_t kSyncOffsetBytes = 4;
constexpr uint32_t kSharedVersion = 0x40000;
constexpr uint32_t kOldestVersion = 0x30001;
constexpr uint32_t kCeltMarker = 0x80000009u;
constexpr int kMaxChannels = 16;
constexpr uint32_t kSyncNameBytes = 256;
constexpr uint32_t kMemoryTypeCodec = 128;
constexpr uint32_t kImaBlockBytes = 36; // per channel
constexpr uint32_t kImaBlockSamples = 64;
constexpr uint32_t kVagBlockBytes = 16;
constexpr uint32_t kVagBlockSamples = 28;
constexpr uint32_t kCeltFrameBytes = 1024; // decoded bytes per channel and frame
constexpr uint32_t kMpegFrameSamples = 1152;
constexpr uint32_t kMpegGranuleSamples = 576;
constexpr uint32_t kCeltFrameSamples = 512;
constexpr uint32_t kSkipPiece = 1000;

enum : uint32_t {
    BANK_REFUSED = 0x1,
    BANK_BASIC_HEADERS = 0x2,   // only the first sample has a full header
    BANK_BIG_ENDIAN = 0x8,      // 16-bit and float PCM stored big-endian
    BANK_HARDWARE = 0x10,
    BANK_MPEG_PAD2 = 0x20,
    BANK_MPEG_PAD4 = 0x40,
};

enum : uint32_t {
    SAMPLE_LOOP_NORMAL = 0x2,
    SAMPLE_LOOP_BIDI = 0x4,
    SAMPLE_PCM8 = 0x8,          // stored unsigned
    SAMPLE_PCM16 = 0x10,
    SAMPLE_MPEG = 0x200,
    SAMPLE_SPEAKERS_1 = 0x400,
    SAMPLE_SPEAKERS_2 = 0x800,
    SAMPLE_HW3D = 0x1000,
    SAMPLE_SW2D = 0x2000,
    SAMPLE_SYNC_UNNAMED = 0x4000, // sync points carry no names
    SAMPLE_SPEAKERS_3 = 0x10000,
    SAMPLE_HW2D = 0x80000,
    SAMPLE_SW3D = 0x100000,
    SAMPLE_FLOAT = 0x200000,
    SAMPLE_IMA = 0x400000,
    SAMPLE_VAG = 0x800000,
    SAMPLE_PLATFORM_A = 0x1000000,
    SAMPLE_PLATFORM_B = 0x2000000,
    SAMPLE_CELT = 0x8000000,
    SAMPLE_IMA_STEREO = 0x20000000, // standard stereo block layout
    SAMPLE_SYNC = 0x80000000u,      // a sync-point block follows the 80 bytes
};

// Channel masks of a wave format: the sample's own speaker layout, else the WAVE extensible
// speaker bits of a 4- or 6-channel sample.
enum : uint32_t {
    MASK_SPEAKERS_1 = 0x10000000,
    MASK_SPEAKERS_2 = 0x20000000,
    MASK_SPEAKERS_3 = 0x40000000,
    MASK_QUAD = 0x33, // front left and right, back left and right
    MASK_5POINT1 = 0x3F,
};

enum class Kind : uint8_t { Pcm8, Pcm16, Float, Ima, Vag, Mpeg, Celt };

// One loaded subsound, parsed from its header.
struct BankSample {
    char name[kSampleNameBytes + 1];
    Kind kind;
    uint32_t lengthPcm;
    uint32_t lengthBytes;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t flags;
    uint32_t frequency;
    uint16_t volume;
    uint16_t pan;
    uint16_t priority;
    uint16_t channels;
    float minDistance;
    float maxDistance;
    uint32_t dataOffset;
    uint32_t syncAt;    // offset of the sync block in the header block; 0 for none
    uint32_t syncCount;
};

struct Parsed {
    uint8_t* block = nullptr; // the sample-header block as read
    uint32_t blockSize = 0;
    BankSample* samples = nullptr;
    int count = 0;
    // Summary of the loaded samples, so that a shared open need not walk them again.
    int maxChannels = 0;
    bool mixedChannels = false;
    uint32_t kinds = 0;       // bit per Kind present
    int maxCeltChannels = 0;
    int maxMpegChannels = 0;
};

// Frees a parse's header block and records.
void freeParsed(Parsed* p)
{
    if (p->block)
        SONO_FREE(p->block);
    if (p->samples)
        SONO_FREE(p->samples);
    *p = Parsed{};
}

struct SharedHeaders {
    SharedHeaders* next;
    uint8_t key[kBankHeaderBytes];
    int* list;
    int listCount;
    Parsed parsed;
    int references;
    std::atomic<bool> loading;
    bool failed;
};

std::mutex gBankLock; // guards the shared bank list and each bank's parse
SharedHeaders* gBanks = nullptr;
std::atomic<uint32_t> gHeaderReads{0};

struct SbkCodec {
    uint8_t bank[kBankHeaderBytes];
    uint32_t bankFlags;
    Parsed own;             // when not shared
    SharedHeaders* shared;
    const Parsed* headers;  // own or the shared entry's
    Codec* wav;             // kept-compressed IMA
    Codec* vag;
    Codec* mpeg;
    Codec* celt;
    CodecWaveFormat subFormat; // the current subsound's, for the sub-codecs
    int maxChannels;
    bool mixedChannels;
    uint32_t openMode;
    uint32_t speakerFlag;
    int current;
    uint32_t framesLeft; // of the current subsound: reads end with its length
    bool memoryReported;
    uint8_t imaBlock[kImaBlockBytes * kMaxChannels];
    uint8_t imaShare[kImaBlockBytes];
};

SbkCodec* sbkOf(CodecState* s) { return static_cast<SbkCodec*>(s->pluginData); }

// A file that ends inside a record is a bad file here.
Result readExact(File* f, void* buffer, uint32_t n)
{
    const Result r = f->readExact(buffer, n);
    return r == ERR_FILE_EOF ? ERR_FILE_BAD : r;
}

// An le32 float, as the headers store distances.
float loadFloat(const uint8_t* p)
{
    uint32_t bits = vossik::LoadLE32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t bytesPerSample(Kind k) { return k == Kind::Pcm8 ? 1 : (k == Kind::Float ? 4 : 2); }

// The sample's storage kind by its flag bits; samples of another platform's formats are refused.
Result kindOf(uint32_t flags, Kind* out)
{
    if (flags & (SAMPLE_PLATFORM_A | SAMPLE_PLATFORM_B))
        return ERR_FORMAT;
    if (flags & SAMPLE_MPEG)
        *out = Kind::Mpeg;
    else if (flags & SAMPLE_IMA)
        *out = Kind::Ima;
    else if (flags & SAMPLE_VAG)
        *out = Kind::Vag;
    else if (flags & SAMPLE_CELT)
        *out = Kind::Celt;
    else if (flags & SAMPLE_FLOAT)
        *out = Kind::Float;
    else if (flags & SAMPLE_PCM8)
        *out = Kind::Pcm8;
    else
        *out = Kind::Pcm16;
    return RESULT_OK;
}

// Fills one record from a full header at p (size bytes, inside the block).
Result parseFull(const uint8_t* p, uint32_t size, uint32_t at, BankSample* s)
{
    std::memcpy(s->name, p + kSampleName, kSampleNameBytes);
    s->name[kSampleNameBytes] = 0;
    s->lengthPcm = vossik::LoadLE32(p + kSampleLengthPcm);
    s->lengthBytes = vossik::LoadLE32(p + kSampleLengthBytes);
    s->loopStart = vossik::LoadLE32(p + kSampleLoopStart);
    s->loopEnd = vossik::LoadLE32(p + kSampleLoopEnd);
    s->flags = vossik::LoadLE32(p + kSampleFlags);
    s->frequency = vossik::LoadLE32(p + kSampleFrequency);
    s->volume = vossik::LoadLE16(p + kSampleVolume);
    s->pan = vossik::LoadLE16(p + kSamplePan);
    s->priority = vossik::LoadLE16(p + kSamplePriority);
    s->channels = vossik::LoadLE16(p + kSampleChannels);
    s->minDistance = loadFloat(p + kSampleMinDistance);
    s->maxDistance = loadFloat(p + kSampleMaxDistance);
    if (s->minDistance == s->maxDistance) {
        s->minDistance = 1.0f;
        s->maxDistance = 10000.0f;
    }
    s->syncAt = 0;
    s->syncCount = 0;
    if ((s->flags & SAMPLE_SYNC) && size >= kSampleHeaderBytes + kSyncHeaderBytes &&
        std::memcmp(p + kSampleHeaderBytes, "SYNC", 4) == 0) {
        const uint64_t count = vossik::LoadLE32(p + kSampleHeaderBytes + kSyncCount);
        const uint64_t each = (s->flags & SAMPLE_SYNC_UNNAMED) ? kSyncOffsetBytes : kSyncOffsetBytes + kSyncNameBytes;
        if (kSampleHeaderBytes + kSyncHeaderBytes + count * each > size)
            return ERR_FILE_BAD;
        s->syncAt = at + kSampleHeaderBytes;
        s->syncCount = uint32_t(count);
    }
    return RESULT_OK;
}

// One sample's header at `at`: a full one, or with basic headers after the first, the two
// lengths with everything else from the first. *headerSize gets the bytes it takes.
Result readSampleHeader(const Parsed& p, uint32_t at, bool basic, const BankSample* first, BankSample* s,
                        uint32_t* headerSize)
{
    if (first && basic) {
        if (uint64_t(at) + kBasicHeaderBytes > p.blockSize)
            return ERR_FILE_BAD;
        *s = *first;
        s->syncAt = 0;
        s->syncCount = 0;
        s->lengthPcm = vossik::LoadLE32(p.block + at);
        s->lengthBytes = vossik::LoadLE32(p.block + at + 4); // the basic header's two lengths
        *headerSize = kBasicHeaderBytes;
        return RESULT_OK;
    }
    if (uint64_t(at) + kSampleHeaderBytes > p.blockSize)
        return ERR_FILE_BAD;
    const uint8_t* h = p.block + at;
    uint32_t size = vossik::LoadLE16(h + kSampleSize);
    if (size == kShortSizeEscape && (size = vossik::LoadLE32(h + kSampleLongSize)) < kShortSizeEscape)
        return ERR_UNSUPPORTED;
    if (size < kSampleHeaderBytes || uint64_t(at) + size > p.blockSize)
        return ERR_FILE_BAD;
    Result r = parseFull(h, size, at, s);
    if (r != RESULT_OK)
        return r;
    if (!first && !s->name[0])
        return ERR_FILE_BAD; // the first sample has no earlier data to share
    *headerSize = size;
    return RESULT_OK;
}

// The header walk over every sample, then the loaded ones picked in inclusion order (a
// sample may be listed more than once).
Result walkHeaders(const uint8_t* bank, const int* list, int listCount, Parsed* out)
{
    // The bank header's count, version and header form.
    const uint32_t sampleCount = vossik::LoadLE32(bank + kBankSampleCount);
    const uint32_t version = vossik::LoadLE32(bank + kBankVersion);
    const bool basic = vossik::LoadLE32(bank + kBankFlags) & BANK_BASIC_HEADERS;
    const int loaded = list ? listCount : int(sampleCount);
    // A listed index outside the bank is the caller's error.
    for (int k = 0; list && k < listCount; ++k)
        if (list[k] < 0 || uint32_t(list[k]) >= sampleCount)
            return ERR_INVALID_PARAM;
    BankSample* all = static_cast<BankSample*>(SONO_CALLOC(sizeof(BankSample) * size_t(sampleCount)));
    if (!all)
        return ERR_MEMORY;
    // Sample data starts after the bank header and the header block.
    uint64_t offset = (version >= kSharedVersion ? kBankHeaderBytes : kOldBankHeaderBytes) + uint64_t(out->blockSize);
    uint64_t previousOffset = offset;
    uint32_t at = 0;
    Result r = RESULT_OK;
    // Every sample's header in turn, whether it is loaded or not: each offset depends on the ones before.
    for (uint32_t i = 0; i < sampleCount && r == RESULT_OK; ++i) {
        BankSample& s = all[i];
        uint32_t headerSize = 0;
        if ((r = readSampleHeader(*out, at, basic, i ? &all[0] : nullptr, &s, &headerSize)) != RESULT_OK)
            break;
        // Channel count and kind must be ones the codec can play.
        if (s.channels == 0)
            r = ERR_FILE_BAD;
        else if (s.channels > kMaxChannels)
            r = ERR_TOOMANYCHANNELS;
        else
            r = kindOf(s.flags, &s.kind);
        // A sample without a name shares the data of the one before it; the others are laid out one
        // after another, each aligned.
        const bool nameless = !basic && !s.name[0];
        if (!nameless)
            previousOffset = offset;
        s.dataOffset = uint32_t(std::min<uint64_t>(previousOffset, 0xFFFFFFFFu));
        if (!nameless)
            offset += (uint64_t(s.lengthBytes) + kDataAlign - 1) & ~uint64_t(kDataAlign - 1);
        at += headerSize;
    }
    // The table of loaded samples: one entry at least, so the allocation never asks for none.
    if (r == RESULT_OK) {
        out->samples = static_cast<BankSample*>(SONO_ALLOC(sizeof(BankSample) * size_t(std::max(loaded, 1))));
        if (!out->samples)
            r = ERR_MEMORY;
    }
    if (r == RESULT_OK) {
        // The loaded samples, in the order the caller listed them; the bank's widest channel counts
        // are gathered on the way.
        for (int k = 0; k < loaded; ++k) {
            const BankSample& s = out->samples[k] = all[list ? list[k] : k];
            out->mixedChannels |= out->maxChannels && s.channels != out->maxChannels;
            out->maxChannels = std::max<int>(out->maxChannels, s.channels);
            out->kinds |= 1u << unsigned(s.kind);
            if (s.kind == Kind::Celt)
                out->maxCeltChannels = std::max<int>(out->maxCeltChannels, s.channels);
            if (s.kind == Kind::Mpeg)
                out->maxMpegChannels = std::max<int>(out->maxMpegChannels, s.channels);
        }
        out->count = loaded;
    }
    SONO_FREE(all);
    return r;
}

// Lengths no larger than the file can hold: a lying header makes no huge sample.
void capLengths(Parsed* p, uint32_t fileSize)
{
    for (int k = 0; k < p->count; ++k) {
        BankSample& s = p->samples[k];
        // No more bytes than lie between the data's start and the file's end.
        const uint32_t room = s.dataOffset < fileSize ? fileSize - s.dataOffset : 0;
        s.lengthBytes = std::min(s.lengthBytes, room);
        uint64_t most;
        // The most frames the bytes can hold, by how the kind packs them.
        switch (s.kind) {
        case Kind::Ima: most = uint64_t(s.lengthBytes) / (kImaBlockBytes * s.channels) * kImaBlockSamples; break;
        case Kind::Vag: most = uint64_t(s.lengthBytes) / (kVagBlockBytes * s.channels) * kVagBlockSamples; break;
        case Kind::Mpeg:
        case Kind::Celt: most = uint64_t(s.lengthBytes) * 64; break; // well above any frame's yield
        default: most = uint64_t(s.lengthBytes) / (bytesPerSample(s.kind) * s.channels); break;
        }
        s.lengthPcm = uint32_t(std::min<uint64_t>(s.lengthPcm, most));
    }
}

// Reads the sample-header block (its size from the bank header, never past the file) and parses
// the records of the subsounds to load; lengths are then cut to what the file holds.
Result readHeaders(File* file, const uint8_t* bank, const int* list, int listCount, Parsed* out)
{
    const uint32_t version = vossik::LoadLE32(bank + kBankVersion);
    const uint32_t blockSize = vossik::LoadLE32(bank + kBankBlockSize);
    uint32_t fileSize = 0;
    file->getSize(&fileSize);
    // The block must exist and fit inside the file.
    if (blockSize == 0 || (fileSize != File::kUnknownLength && blockSize > fileSize))
        return ERR_FILE_BAD;
    Result r = file->seek(version >= kSharedVersion ? kBankHeaderBytes : kOldBankHeaderBytes);
    if (r != RESULT_OK)
        return r;
    out->block = static_cast<uint8_t*>(SONO_ALLOC(blockSize));
    if (!out->block)
        return ERR_MEMORY;
    out->blockSize = blockSize;
    gHeaderReads.fetch_add(1);
    // The whole block in one read, then parsed in memory.
    if ((r = readExact(file, out->block, blockSize)) != RESULT_OK)
        return r;
    if ((r = walkHeaders(bank, list, listCount, out)) != RESULT_OK)
        return r;
    if (fileSize != File::kUnknownLength)
        capLengths(out, fileSize);
    return RESULT_OK;
}

// Two opens share headers only for the same bank header and the same list of samples.
bool sameKey(const SharedHeaders* e, const uint8_t* key, const int* list, int listCount)
{
    if (std::memcmp(e->key, key, kBankHeaderBytes) != 0 || e->listCount != listCount)
        return false;
    return listCount == 0 || std::memcmp(e->list, list, sizeof(int) * size_t(listCount)) == 0;
}

// Takes a shared entry out of the list; the caller holds the bank lock.
void unlinkBank(SharedHeaders* e)
{
    for (SharedHeaders** p = &gBanks; *p; p = &(*p)->next)
        if (*p == e) {
            *p = e->next;
            return;
        }
}

// Under gBankLock: one reference less; the last frees the entry.
void dropReference(SharedHeaders* e)
{
    if (--e->references > 0)
        return;
    unlinkBank(e);
    freeParsed(&e->parsed);
    if (e->list)
        SONO_FREE(e->list);
    e->~SharedHeaders();
    SONO_FREE(e);
}

// Open with headers shared between codecs reading the same bank:
// 1. Build the key: the bank header with the sample count this open asks for.
// 2. Under the lock, take a reference on a matching entry or add a new one.
// 3. The codec that added the entry reads the headers and wakes the others.
// 4. The rest wait for loading to end, then share the headers or read their own.
Result openShared(File* file, SbkCodec* b, const int* list, int listCount)
{
    // 1. The key: the bank header, its sample count set to what this open reads.
    uint8_t key[kBankHeaderBytes];
    std::memcpy(key, b->bank, kBankHeaderBytes);
    vossik::StoreLE32(key + kBankSampleCount,
                      uint32_t(list ? listCount : int(vossik::LoadLE32(b->bank + kBankSampleCount))));
    SharedHeaders* e = nullptr;
    bool first = false;
    {
        std::lock_guard<std::mutex> hold(gBankLock);
        // 2. A live entry with the same key and list is shared.
        for (SharedHeaders* p = gBanks; p && !e; p = p->next)
            if (!p->failed && sameKey(p, key, list, listCount))
                e = p;
        if (e) {
            ++e->references;
        } else {
            // A new entry, marked as loading, with its own copy of the sample list.
            void* mem = SONO_CALLOC(sizeof(SharedHeaders));
            int* copy = listCount ? static_cast<int*>(SONO_ALLOC(sizeof(int) * size_t(listCount))) : nullptr;
            if (!mem || (listCount && !copy)) {
                if (mem)
                    SONO_FREE(mem);
                if (copy)
                    SONO_FREE(copy);
                return ERR_MEMORY;
            }
            e = new (mem) SharedHeaders{};
            std::memcpy(e->key, key, kBankHeaderBytes);
            if (copy)
                std::memcpy(copy, list, sizeof(int) * size_t(listCount));
            e->list = copy;
            e->listCount = listCount;
            e->references = 1;
            e->loading.store(true);
            e->next = gBanks;
            gBanks = e;
            first = true;
        }
    }
    // 3. The adder reads the headers outside the lock, then marks loading done under it.
    if (first) {
        Result r = readHeaders(file, b->bank, list, listCount, &e->parsed);
        std::lock_guard<std::mutex> hold(gBankLock);
        // A failed read takes the entry out of the list, so no later open waits on it.
        if (r != RESULT_OK) {
            unlinkBank(e);
            e->failed = true;
            e->loading.store(false);
            dropReference(e);
            return r;
        }
        e->loading.store(false);
        b->shared = e;
        b->headers = &e->parsed;
        return RESULT_OK;
    }
    // 4. Wait for the loader, then share its headers.
    while (e->loading.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> hold(gBankLock);
    // A failed load leaves the entry: this codec reads the headers on its own.
    if (e->failed) {
        dropReference(e);
        return ERR_NOTREADY; // the caller reads the headers itself
    }
    b->shared = e;
    b->headers = &e->parsed;
    return RESULT_OK;
}

// Makes a sub-codec for a kind the bank does not decode itself: it reads the bank's file, and its
// wave format is the bank's record of the current subsound.
Result makeSubCodec(Codec* c, const CodecDescription* d, Codec** out)
{
    PluginFactory* factory = c->system ? c->system->pluginFactory() : nullptr;
    if (!factory || !d)
        return ERR_PLUGIN_MISSING;
    Result r = factory->createCodec(d, out);
    if (r != RESULT_OK)
        return r;
    // The sub-codec reads the bank's file and the bank's record of the current subsound.
    (*out)->state.waveFormat = &sbkOf(&c->state)->subFormat;
    (*out)->setFile(c->file);
    (*out)->mode = c->mode;
    return RESULT_OK;
}

// Releases a sub-codec without its file and wave format, which are the bank's.
void releaseSubCodec(Codec** sub)
{
    if (!*sub)
        return;
    (*sub)->file = nullptr; // the bank's
    (*sub)->state.fileHandle = nullptr;
    (*sub)->state.waveFormat = nullptr;
    (*sub)->release();
    *sub = nullptr;
}

// Steps 7-8 of open on the loaded records: channel counts and the sub-codecs they need.
Result prepareSubsounds(Codec* c, SbkCodec* b, uint32_t mode)
{
    const Parsed& h = *b->headers;
    b->maxChannels = h.maxChannels;
    b->mixedChannels = h.mixedChannels;
    const bool ima = h.kinds & (1u << unsigned(Kind::Ima)), vag = h.kinds & (1u << unsigned(Kind::Vag));
    const bool celt = h.kinds & (1u << unsigned(Kind::Celt)), mpeg = h.kinds & (1u << unsigned(Kind::Mpeg));
    if ((mode & MODE_SOFTWARE) && c->system && h.maxChannels > c->system->maxInputChannels())
        return ERR_TOOMANYCHANNELS;
    if (h.maxCeltChannels > 2 && !(mode & MODE_STREAM))
        return ERR_TOOMANYCHANNELS;
    if (h.maxMpegChannels > 2) // the decoder has two channels at most
        return ERR_TOOMANYCHANNELS;
    Result r;
    if (celt) {
        // The marker follows the fixed part of the first sample header.
        if (h.blockSize < kSampleHeaderBytes + 4 || vossik::LoadLE32(h.block + kSampleHeaderBytes) != kCeltMarker)
            return ERR_FORMAT;
        if ((r = makeSubCodec(c, codecDescriptionCELT(), &b->celt)) != RESULT_OK)
            return r;
        if ((r = celtInitDecoders(b->celt, b->maxChannels)) != RESULT_OK)
            return r;
    }
    if (vag && (r = makeSubCodec(c, codecDescriptionVAG(), &b->vag)) != RESULT_OK)
        return r;
    if (mpeg) {
        if ((r = makeSubCodec(c, codecDescriptionMPEG(), &b->mpeg)) != RESULT_OK)
            return r;
        b->mpeg->flags = c->flags; // sample-bank data and its frame padding
        if ((r = mpegBankInit(b->mpeg, std::min(b->maxChannels, 2))) != RESULT_OK)
            return r;
    }
    if (ima && (mode & MODE_COMPRESSED)) {
        if (b->maxChannels > 2)
            return ERR_TOOMANYCHANNELS;
        if ((r = makeSubCodec(c, codecDescriptionWav(), &b->wav)) != RESULT_OK)
            return r;
    }
    if (mode & MODE_COMPRESSED) {
        struct Pool {
            bool needed;
            int kind, frame;
        } pools[] = {{ima, DSPCodecPool::KIND_ADPCM, int(kImaBlockSamples)},
                     {mpeg, DSPCodecPool::KIND_MPEG, int(kMpegFrameSamples)},
                     {celt, DSPCodecPool::KIND_CELT, int(kCeltFrameSamples)}};
        for (const Pool& p : pools)
            if (p.needed && c->system && !c->system->codecPool(p.kind, p.frame))
                return ERR_MEMORY;
    }
    return RESULT_OK;
}

// Closes the bank: the sub-codecs, a reference to shared headers (the last one frees them) or the
// own parse, then the state itself, so the codec can be opened again.
Result sbkClose(CodecState* s)
{
    SbkCodec* b = sbkOf(s);
    if (!b)
        return RESULT_OK;
    releaseSubCodec(&b->wav);
    releaseSubCodec(&b->vag);
    releaseSubCodec(&b->mpeg);
    releaseSubCodec(&b->celt);
    if (b->shared) {
        std::lock_guard<std::mutex> hold(gBankLock);
        dropReference(b->shared);
        b->shared = nullptr;
    }
    freeParsed(&b->own);
    b->headers = nullptr;
    s->numSubsounds = 0;
    s->pluginData = nullptr; // the codec object may be opened again
    s->codec->pluginMemory = nullptr;
    SONO_FREE(b);
    return RESULT_OK;
}

// Steps:
//   1. the bank header: tag, version, sample count, flags (refused banks and hardware banks in a
//      software or stream open end here), the headers' block large enough for the count;
//   2. the bank state, with the speaker map the caller gives;
//   3. the shared bank by its identifier, or this file's own headers;
//   4. the subsounds prepared, an inclusion list consumed.
// Steps:
//   1. the bank header: magic, version, flags, a sample count the header block can hold;
//   2. the inclusion list, when it names exactly the subsounds asked for;
//   3. the codec's record, with the speaker layout asked for;
//   4. the headers shared with other opens of the same bank, else read for this codec alone;
//   5. the sub-codecs and decode buffers the loaded kinds need.
Result sbkOpen(CodecState* s, uint32_t mode, CreateSoundInfo* info)
{
    Codec* c = Codec::fromState(s);
    Result r = c->openStart(SOUND_TYPE_BANK);
    if (r != RESULT_OK)
        return r;
    uint8_t bank[kBankHeaderBytes];
    uint32_t got = 0;
    r = c->file->read(bank, 1, kBankHeaderBytes, &got);
    if (got < kBankHeaderBytes) // a short file of another kind goes on to the next codec
        return got >= 4 && std::memcmp(bank, "SBK4", 4) == 0 ? ERR_FILE_BAD : (r == RESULT_OK ? ERR_FORMAT : r);
    if (std::memcmp(bank, "SBK4", 4) != 0)
        return ERR_FORMAT;
    const uint32_t version = vossik::LoadLE32(bank + kBankVersion);
    if (version < kOldestVersion)
        return kErrVersion;
    const uint32_t bankFlags = vossik::LoadLE32(bank + kBankFlags);
    c->flags |= MPEG_FLAG_SAMPLE_BANK | ((bankFlags & BANK_MPEG_PAD2) ? uint32_t(MPEG_FLAG_PAD2) : 0u) |
                ((bankFlags & BANK_MPEG_PAD4) ? uint32_t(MPEG_FLAG_PAD4) : 0u);
    c->dataOffset = 0;
    const uint32_t sampleCount = vossik::LoadLE32(bank + kBankSampleCount);
    if (sampleCount < 1 || sampleCount > 0x7FFFFFFF)
        return ERR_FILE_BAD;
    if (bankFlags & BANK_REFUSED)
        return ERR_FORMAT;
    if ((bankFlags & BANK_HARDWARE) && (mode & (MODE_STREAM | MODE_SOFTWARE)))
        return ERR_FORMAT;
    // Every sample takes at least a basic header: more than the block holds is a bad file.
    if (uint64_t(sampleCount) * kBasicHeaderBytes > vossik::LoadLE32(bank + kBankBlockSize))
        return ERR_FILE_BAD;

    // 2. A list of another length than the subsounds asked for is ignored: every subsound loads.
    const bool listed = info && info->inclusionList && info->inclusionListCount > 0 &&
                        info->inclusionListCount == info->numSubsounds;
    const int* list = listed ? info->inclusionList : nullptr;
    const int listCount = listed ? info->inclusionListCount : 0;

    // 3. Freed with the codec (pluginMemory), whatever step fails after.
    SbkCodec* b = static_cast<SbkCodec*>(SONO_CALLOC(sizeof(SbkCodec)));
    if (!b)
        return ERR_MEMORY;
    s->pluginData = b;
    c->pluginMemory = b;
    std::memcpy(b->bank, bank, kBankHeaderBytes);
    b->bankFlags = bankFlags;
    b->openMode = mode;
    b->current = -1;
    if (info && info->speakerMap >= 1 && info->speakerMap <= 3) {
        static const uint32_t kLayouts[] = {SAMPLE_SPEAKERS_1, SAMPLE_SPEAKERS_2, SAMPLE_SPEAKERS_3};
        b->speakerFlag = kLayouts[info->speakerMap - 1];
    }

    // 4. Only banks that carry an identifier can be told apart safely; ERR_NOTREADY from the
    // sharing means its loader failed and this codec reads for itself.
    static const uint8_t kNoIdentifier[kBankIdentifierBytes] = {};
    r = ERR_NOTREADY;
    if (version >= kSharedVersion && std::memcmp(bank + kBankIdentifier, kNoIdentifier, kBankIdentifierBytes) != 0)
        r = openShared(c->file, b, list, listCount);
    if (r == ERR_NOTREADY) {
        if ((r = readHeaders(c->file, bank, list, listCount, &b->own)) == RESULT_OK)
            b->headers = &b->own;
    }
    if (r != RESULT_OK)
        return r;
    if ((r = prepareSubsounds(c, b, mode)) != RESULT_OK)
        return r;
    if (listed) { // consumed: subsound n is the n-th listed
        info->inclusionList = nullptr;
        info->inclusionListCount = 0;
    }
    s->numSubsounds = b->headers->count;
    return RESULT_OK;
}

// Streams widen narrower subsounds to the bank's largest channel count; samples keep their own.
int outputChannels(const SbkCodec* b, const BankSample& s)
{
    return (b->openMode & MODE_STREAM) ? b->maxChannels : s.channels;
}

// True when the sample reaches the channel still compressed: only when the bank is opened
// compressed as a sample, and only for kinds the channel can decode (IMA needs the WAV codec).
bool keptCompressed(const SbkCodec* b, const BankSample& s)
{
    if (!(b->openMode & MODE_COMPRESSED) || (b->openMode & MODE_STREAM))
        return false;
    return s.kind == Kind::Celt || s.kind == Kind::Mpeg || (s.kind == Kind::Ima && b->wav);
}

// Steps:
//   1. the subsound's header: rate, loop points (a loop only when it has length), length;
//   2. the mode bits from the bank's open mode and the sample's hardware flags;
//   3. the sample format and block size by kind (a kept-compressed sample stays compressed);
//   4. the channel layout from the speaker flags or the channel count.
Result sbkGetWaveFormat(CodecState* st, int index, CodecWaveFormat* wf)
{
    SbkCodec* b = sbkOf(st);
    if (!b || !b->headers || !wf)
        return ERR_INVALID_PARAM;
    if (index < 0 || index >= b->headers->count)
        return ERR_INVALID_POSITION;
    const BankSample& s = b->headers->samples[index];
    const bool basic = b->bankFlags & BANK_BASIC_HEADERS;
    std::memset(wf, 0, sizeof *wf);
    std::memcpy(wf->name, s.name, kSampleNameBytes);
    const int channels = outputChannels(b, s);
    wf->channels = channels;
    wf->frequency = s.frequency > 0x7FFFFFFF ? 0 : int(s.frequency); // no negative rates
    wf->lengthPcm = s.lengthPcm;
    wf->lengthBytes = s.lengthBytes;
    // A loop that holds nothing covers the whole sample.
    if (s.loopStart >= s.loopEnd) {
        wf->loopStart = 0;
        wf->loopEnd = int(s.lengthPcm ? s.lengthPcm - 1 : 0);
    } else {
        wf->loopStart = int(s.loopStart);
        wf->loopEnd = int(s.loopEnd);
    }
    uint32_t flags = s.flags | b->speakerFlag;
    // A bank opened as 2D plays its 3D samples as 2D.
    if (b->openMode & MODE_2D) {
        if (flags & SAMPLE_HW3D)
            flags = (flags & ~uint32_t(SAMPLE_HW3D)) | SAMPLE_HW2D;
        if (flags & SAMPLE_SW3D)
            flags = (flags & ~uint32_t(SAMPLE_SW3D)) | SAMPLE_SW2D;
    }
    // Hardware flags ask for a hardware voice; the rest play in software.
    if (flags & SAMPLE_HW2D)
        wf->mode = MODE_HARDWARE | MODE_2D;
    else if (flags & SAMPLE_HW3D)
        wf->mode = MODE_HARDWARE | MODE_3D;
    else
        wf->mode = MODE_SOFTWARE | ((flags & SAMPLE_SW2D) ? uint32_t(MODE_2D) : 0u) | ((flags & SAMPLE_SW3D) ? uint32_t(MODE_3D) : 0u);
    // Basic headers carry no loop mode.
    if (!basic)
        wf->mode |= (flags & SAMPLE_LOOP_NORMAL) ? uint32_t(MODE_LOOP_NORMAL)
                                                 : ((flags & SAMPLE_LOOP_BIDI) ? uint32_t(MODE_LOOP_BIDI) : 0u);
    // The format the sample reads as, and the block the reads must keep to.
    switch (s.kind) {
    case Kind::Pcm8: wf->format = FORMAT_PCM8; wf->blockAlign = channels; break;
    case Kind::Pcm16: wf->format = FORMAT_PCM16; wf->blockAlign = 2 * channels; break;
    case Kind::Float: wf->format = FORMAT_PCMFLOAT; wf->blockAlign = 4 * channels; break;
    // IMA ADPCM stays compressed only when the bank keeps it so; else it reads as 16-bit PCM.
    case Kind::Ima:
        wf->format = keptCompressed(b, s) ? FORMAT_IMAADPCM : FORMAT_PCM16;
        wf->blockAlign = int(wf->format == FORMAT_IMAADPCM ? kImaBlockBytes : 2) * channels;
        break;
    case Kind::Vag: wf->format = FORMAT_PCM16; wf->blockAlign = int(kVagBlockSamples * 2) * channels; break;
    // MPEG kept compressed is decoded by the channel; a loop then starts on a granule boundary.
    case Kind::Mpeg:
        wf->format = keptCompressed(b, s) ? FORMAT_MPEG : FORMAT_PCM16;
        wf->blockAlign = wf->format == FORMAT_MPEG ? int(kMpegFrameSamples * 2) * channels : 2 * channels;
        if (wf->format == FORMAT_MPEG) {
            wf->mode |= MODE_COMPRESSED;
            if (wf->loopStart > 0) // kept frames loop from a frame boundary
                wf->loopStart -= wf->loopStart % kMpegGranuleSamples;
        }
        break;
    // CELT kept compressed is decoded by the channel; otherwise it is decoded to 16-bit PCM here.
    case Kind::Celt:
        wf->format = keptCompressed(b, s) ? FORMAT_CELT : FORMAT_PCM16;
        wf->blockAlign = 2 * channels;
        if (wf->format == FORMAT_CELT)
            wf->mode |= MODE_COMPRESSED;
        break;
    }
    // The speaker flags choose the channel mask; otherwise four and six channels take quad and 5.1.
    if (flags & SAMPLE_SPEAKERS_1)
        wf->channelMask = MASK_SPEAKERS_1;
    else if (flags & SAMPLE_SPEAKERS_2)
        wf->channelMask = MASK_SPEAKERS_2;
    else if (flags & SAMPLE_SPEAKERS_3)
        wf->channelMask = MASK_SPEAKERS_3;
    else if (s.channels == 4)
        wf->channelMask = MASK_QUAD;
    else if (s.channels == 6)
        wf->channelMask = MASK_5POINT1;
    return RESULT_OK;
}

// The decoder a compressed kind goes through: the VAG, MPEG or CELT sub-codec.
Codec* subCodecOf(const SbkCodec* b, Kind k)
{
    return k == Kind::Vag ? b->vag : (k == Kind::Mpeg ? b->mpeg : b->celt);
}

// Widens frames of c channels to m in place, from the end backwards: a mono sample fills
// every channel, wider ones keep theirs and the rest are silent.
void widen(uint8_t* p, uint32_t frames, int c, int m, uint32_t width)
{
    for (uint32_t f = frames; f-- > 0;) {
        uint8_t* to = p + size_t(f) * uint32_t(m) * width;
        const uint8_t* from = p + size_t(f) * uint32_t(c) * width;
        uint8_t frame[kMaxChannels * 4];
        std::memcpy(frame, from, size_t(c) * width);
        for (int k = 0; k < m; ++k) {
            if (c == 1)
                std::memcpy(to + size_t(k) * width, frame, width);
            else if (k < c)
                std::memcpy(to + size_t(k) * width, frame + size_t(k) * width, width);
            else
                std::memset(to + size_t(k) * width, 0, width);
        }
    }
}

// One IMA block of c channels into out (c x 128 bytes): mono, the standard stereo layout,
// or channels interleaved in 16-bit units (unit i of channel k is unit i x c + k).
Result readImaBlock(Codec* c, SbkCodec* b, const BankSample& s, int16_t* out)
{
    const uint32_t channels = s.channels;
    const uint32_t bytes = kImaBlockBytes * channels;
    uint32_t got = 0;
    Result r = c->file->read(b->imaBlock, 1, bytes, &got);
    if (got < bytes)
        return r == RESULT_OK ? ERR_FILE_EOF : r;
    if (channels == 1)
        return decodeImaAdpcmMono(b->imaBlock, out, 1, kImaBlockBytes, kImaBlockSamples, 1);
    if (channels == 2 && (s.flags & SAMPLE_IMA_STEREO))
        return decodeImaAdpcmStereo(b->imaBlock, out, 1, bytes, kImaBlockSamples);
    for (uint32_t k = 0; k < channels; ++k) {
        for (uint32_t i = 0; i < kImaBlockBytes / 2; ++i)
            std::memcpy(b->imaShare + 2 * i, b->imaBlock + 2 * (i * channels + k), 2);
        if ((r = decodeImaAdpcmMono(b->imaShare, out + k, 1, kImaBlockBytes, kImaBlockSamples, int(channels))) !=
            RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// PCM as stored: 8-bit turned signed, big-endian banks swapped.
Result readPcm(Codec* c, SbkCodec* b, const BankSample& s, uint8_t* out, uint32_t frames, uint32_t* bytes)
{
    const uint32_t width = bytesPerSample(s.kind);
    uint32_t got = 0;
    Result r = c->file->read(out, 1, frames * s.channels * width, &got);
    got -= got % (s.channels * width);
    if (s.kind == Kind::Pcm8)
        for (uint32_t i = 0; i < got; ++i)
            out[i] ^= 0x80;
    else if (b->bankFlags & BANK_BIG_ENDIAN)
        for (uint32_t i = 0; i + width <= got; i += width)
            std::reverse(out + i, out + i + width);
    *bytes = got;
    return r;
}

// Bytes the base's PCM buffer hands this read at a time, for the current subsound.
uint32_t decodeBlockBytes(const SbkCodec* b, const BankSample& s)
{
    const uint32_t m = uint32_t(outputChannels(b, s));
    switch (s.kind) {
    case Kind::Ima: return kImaBlockSamples * 2 * m;
    case Kind::Vag: return kVagBlockSamples * 2 * m;
    case Kind::Mpeg: return kMpegFrameSamples * 2 * m;
    case Kind::Celt: return kCeltFrameBytes * m;
    default: return 0;
    }
}

// Reads the current subsound's frames, never past its length: PCM as stored (8-bit turned signed,
// big-endian banks swapped), IMA ADPCM decoded a block at a time, the rest through its sub-codec.
// A subsound with fewer channels than the output is widened. Kept compressed, bytes pass as read.
Result sbkRead(CodecState* st, void* buffer, uint32_t size, uint32_t* read)
{
    *read = 0;
    Codec* c = Codec::fromState(st);
    SbkCodec* b = sbkOf(st);
    if (!b || !b->headers || b->current < 0 || !c->file)
        return ERR_INVALID_PARAM;
    const BankSample& s = b->headers->samples[b->current];
    const int channels = s.channels, m = outputChannels(b, s);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0, width = 2;
    Result r = RESULT_OK;
    if (!b->framesLeft)
        return ERR_FILE_EOF;
    if (keptCompressed(b, s)) {
        r = c->file->read(out, 1, size, &got);
        *read = got;
        return r;
    }
    switch (s.kind) {
    case Kind::Vag:
    case Kind::Mpeg:
    case Kind::Celt: {
        Codec* sub = subCodecOf(b, s.kind);
        if (!sub)
            return ERR_INTERNAL;
        const uint32_t frameBytes = 2 * uint32_t(m);
        const uint32_t want = size / frameBytes * 2 * uint32_t(channels);
        r = sub->read(out, want, &got);
        if (r == ERR_FILE_EOF)
            r = got ? RESULT_OK : ERR_FILE_EOF;
        break;
    }
    case Kind::Ima:
        if (size < kImaBlockSamples * 2 * uint32_t(m))
            return ERR_INVALID_PARAM;
        if ((r = readImaBlock(c, b, s, reinterpret_cast<int16_t*>(out))) != RESULT_OK)
            return r;
        got = kImaBlockSamples * 2 * uint32_t(channels);
        break;
    default:
        width = bytesPerSample(s.kind);
        r = readPcm(c, b, s, out, std::min(size / (width * uint32_t(m)), b->framesLeft), &got);
        break;
    }
    uint32_t frames = got / (width * uint32_t(channels));
    if (frames > b->framesLeft)
        frames = b->framesLeft; // the rest of the last block lies past the subsound
    b->framesLeft -= frames;
    if (channels < m)
        widen(out, frames, channels, m, width);
    *read = frames * width * uint32_t(m);
    return r;
}

// Decodes and drops the given bytes through the base's PCM buffer.
Result skipDecoded(Codec* c, uint64_t bytes)
{
    uint8_t scratch[kSkipPiece];
    while (bytes) {
        uint32_t got = 0;
        Result r = c->read(scratch, uint32_t(std::min<uint64_t>(bytes, kSkipPiece)), &got);
        if (r != RESULT_OK || got == 0)
            return r == ERR_FILE_EOF ? RESULT_OK : r;
        bytes -= got;
    }
    return RESULT_OK;
}

// Steps:
//   1. a known subsound (nothing to do in a file that cannot seek);
//   2. a switch of subsound sizes the decode buffer for the new one;
//   3. a raw byte position placed as it is, a kept-compressed sample at its start; else by
//      kind, at the block holding the position, decoding up to it where the kind needs that.
Result sbkSetPosition(CodecState* st, int subsound, uint32_t position, uint32_t unit)
{
    Codec* c = Codec::fromState(st);
    SbkCodec* b = sbkOf(st);
    if (!b || !b->headers)
        return ERR_INVALID_PARAM;
    if (subsound < 0 || subsound >= b->headers->count)
        return ERR_INVALID_POSITION;
    if (!c->file || !(c->file->flags & File::FLAG_CAN_SEEK))
        return RESULT_OK;
    const BankSample& s = b->headers->samples[subsound];
    if (b->current != subsound) {
        b->current = subsound;
        Result r = c->setDecodeBuffer(decodeBlockBytes(b, s));
        if (r != RESULT_OK)
            return r;
    }
    const uint64_t start = s.dataOffset;
    b->framesLeft = position < s.lengthPcm ? s.lengthPcm - position : 0;
    if (unit == TIMEUNIT_RAWBYTES || keptCompressed(b, s))
        return c->file->seek(int64_t(start + (unit == TIMEUNIT_RAWBYTES ? position : 0)));
    const uint32_t channels = s.channels;
    const uint32_t m = uint32_t(outputChannels(b, s));
    switch (s.kind) {
    case Kind::Ima: {
        Result r = c->file->seek(int64_t(start + uint64_t(channels) * (position / kImaBlockSamples) * kImaBlockBytes));
        if (r != RESULT_OK)
            return r;
        c->decodeOffset = 0;
        const uint32_t blockStart = position / kImaBlockSamples * kImaBlockSamples; // frames count as decoded
        b->framesLeft = blockStart < s.lengthPcm ? s.lengthPcm - blockStart : 0;
        return skipDecoded(c, uint64_t(position % kImaBlockSamples) * 2 * m);
    }
    case Kind::Vag:
    case Kind::Mpeg:
    case Kind::Celt: {
        Codec* sub = subCodecOf(b, s.kind);
        if (!sub)
            return ERR_INTERNAL;
        CodecWaveFormat& wf = b->subFormat;
        std::memset(&wf, 0, sizeof wf);
        wf.format = s.kind == Kind::Vag ? FORMAT_VAG : (s.kind == Kind::Mpeg ? FORMAT_MPEG : FORMAT_CELT);
        wf.channels = int(channels);
        wf.frequency = s.frequency > 0x7FFFFFFF ? 0 : int(s.frequency);
        wf.lengthPcm = s.lengthPcm;
        wf.lengthBytes = s.lengthBytes;
        sub->dataOffset = s.dataOffset;
        if (s.kind == Kind::Mpeg)
            mpegBankSubsound(sub, s.lengthBytes, s.lengthPcm);
        if (s.kind == Kind::Vag && sub->decodeBlock != kVagBlockSamples * 2 * channels) {
            Result r = sub->setDecodeBuffer(kVagBlockSamples * 2 * channels);
            if (r != RESULT_OK)
                return r;
        }
        sub->decodeOffset = 0;
        if (s.kind == Kind::Vag) { // lands on the block boundary at or after the position
            const uint64_t landed = (uint64_t(position) + kVagBlockSamples - 1) / kVagBlockSamples * kVagBlockSamples;
            b->framesLeft = landed < s.lengthPcm ? s.lengthPcm - uint32_t(landed) : 0;
        }
        return sub->setPosition(0, position, TIMEUNIT_PCM);
    }
    default:
        return c->file->seek(int64_t(start + uint64_t(position) * channels * bytesPerSample(s.kind)));
    }
}

Result sbkGetPosition(CodecState*, uint32_t*, uint32_t) { return ERR_INVALID_PARAM; } // no GC ADPCM here

// A subsound's sync points from its sync block: an le32 offset each, followed by a 256-byte name
// unless the block is unnamed.
void addSyncPoints(const SbkCodec* b, const BankSample& s, int subsound, SoundI* sound)
{
    const uint8_t* p = b->headers->block + s.syncAt + kSyncHeaderBytes;
    const bool named = !(s.flags & SAMPLE_SYNC_UNNAMED);
    for (uint32_t i = 0; i < s.syncCount; ++i) {
        const uint32_t offset = vossik::LoadLE32(p);
        char name[kSyncNameBytes];
        if (named) {
            std::memcpy(name, p + kSyncOffsetBytes, kSyncNameBytes);
            name[kSyncNameBytes - 1] = 0;
        }
        sound->addSyncPointInternal(std::min(offset, sound->length), 2, named ? name : nullptr, nullptr, subsound,
                                    false);
        p += named ? kSyncOffsetBytes + kSyncNameBytes : kSyncOffsetBytes;
    }
    sound->renumberSyncPoints();
}

// Gives a subsound its defaults from the header: pan 0..255 to -1..1 (128 is the centre), volume
// 0..255 to 0..1, frequency, priority and the 3D distances, then its sync points.
Result sbkSoundCreate(CodecState* st, int subsound, SoundI* sound)
{
    SbkCodec* b = sbkOf(st);
    if (!b || !b->headers || !sound || subsound < 0 || subsound >= b->headers->count)
        return ERR_INVALID_PARAM;
    const BankSample& s = b->headers->samples[subsound];
    const float pan = s.pan == 0 ? -1.0f : (s.pan == 255 ? 1.0f : (s.pan == 128 ? 0.0f : s.pan / 255.0f * 2.0f - 1.0f));
    const float frequency = s.frequency > 0x7FFFFFFF ? 0.0f : float(s.frequency);
    Result r = sound->setDefaults(frequency, s.volume / 255.0f, pan, int(s.priority));
    if (r != RESULT_OK)
        return r;
    sound->set3DMinMaxDistance(s.minDistance, s.maxDistance); // a 2D sound refuses: no matter
    if (s.syncAt)
        addSyncPoints(b, s, subsound, sound);
    return RESULT_OK;
}

Result sbkReset(CodecState* st)
{
    SbkCodec* b = sbkOf(st);
    if (b && b->wav)
        b->wav->reset();
    if (b && b->mpeg)
        b->mpeg->reset();
    return RESULT_OK;
}

Result sbkCanPoint(CodecState* st)
{
    SbkCodec* b = sbkOf(st);
    return b && (b->wav || b->mpeg) ? ERR_NEEDSSOFTWARE : RESULT_OK;
}

Result sbkMemoryUsed(CodecState* st, MemoryTracker* tracker)
{
    SbkCodec* b = sbkOf(st);
    if (!b)
        return RESULT_OK;
    if (!tracker) {
        b->memoryReported = false;
        return RESULT_OK;
    }
    if (b->memoryReported)
        return RESULT_OK;
    b->memoryReported = true;
    uint32_t bytes = sizeof(SbkCodec);
    if (b->headers)
        bytes += b->headers->blockSize + uint32_t(sizeof(BankSample)) * uint32_t(b->headers->count);
    if (b->shared)
        bytes += sizeof(SharedHeaders);
    tracker->add(false, kMemoryTypeCodec, bytes);
    return RESULT_OK;
}

// The probe's test: a bank begins "SBK4"; the open refuses anything else (a short file too) as
// not its format or cut short.
bool refusesHead(const uint8_t* head, uint32_t bytes) { return bytes < 4 || std::memcmp(head, "SBK4", 4) != 0; }

} // namespace

const CodecDescription* codecDescriptionSBK()
{
    static const CodecDescription d = [] {
        CodecDescription w;
        w.name = "SONO SBK Codec";
        w.version = 0x10100;
        w.timeUnits = TIMEUNIT_PCM | TIMEUNIT_RAWBYTES;
        w.open = sbkOpen;
        w.refusesHead = refusesHead;
        w.close = sbkClose;
        w.read = sbkRead;
        w.setPosition = sbkSetPosition;
        w.getPosition = sbkGetPosition;
        w.soundCreate = sbkSoundCreate;
        w.getWaveFormat = sbkGetWaveFormat;
        w.reset = sbkReset;
        w.canPoint = sbkCanPoint;
        w.getMemoryUsed = sbkMemoryUsed;
        w.soundType = SOUND_TYPE_BANK;
        w.objectSize = 384;
        return w;
    }();
    return &d;
}

void codecSBKClearList() {}

uint32_t codecSBKHeaderReads() { return gHeaderReads.load(); }

int codecSBKSharedCount()
{
    std::lock_guard<std::mutex> hold(gBankLock);
    int n = 0;
    for (SharedHeaders* e = gBanks; e; e = e->next)
        ++n;
    return n;
}

} // namespace SONO

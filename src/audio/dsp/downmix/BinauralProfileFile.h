#pragma once
#include "audio/api/SonoResult.h"
#include "audio/dsp/downmix/BinauralFilter.h"
#include "audio/dsp/downmix/MultiPrecisionInt.h"

#include <cstdint>
#include <cstdio>

namespace SONO {

// The three constants that decipher a listener's profile: blocks are raised to exponent
// modulo modulus, then XORed with the previous cipher block (chain for the first).
struct BinauralKey {
    uint64_t exponent = 0;
    uint64_t modulus = 0;
    uint64_t chain = 0;
};

// What a profile holds: versions, identification and the speakers' filter pairs. Even speaker
// indices fill the first set (the one played), odd ones the second.
struct BinauralProfileData {
    uint32_t formatVersion = 0;
    uint32_t profileVersion = 0;
    uint64_t identification[2] = {};
    uint32_t filterVersion = 0;
    BinauralFilterPair* sets[2][8] = {};

    void freeFilters();
};

struct RiffChunkHeader {
    uint32_t id = 0;
    uint32_t size = 0;
    int64_t end = 0; // plaintext position after the body
};

constexpr uint32_t fourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// The profile file: plain up to the format version, then served block by block through the
// cipher. Positions are plaintext positions. Results: 22 short read, 23 not found, 25 format,
// 33 a second switch to deciphering.
class BinauralProfileFile {
public:
    explicit BinauralProfileFile(const BinauralKey& key);
    ~BinauralProfileFile();
    BinauralProfileFile(const BinauralProfileFile&) = delete;
    BinauralProfileFile& operator=(const BinauralProfileFile&) = delete;

    Result open(const char* path);
    void close();
    Result read(void* dst, uint32_t n);
    Result read32(uint32_t* v);
    // Straight to the file while plain; forward only while deciphering (by reading and
    // discarding), ERR_FORMAT for a step back.
    Result seek(int64_t position);
    int64_t tell() const { return position_; }
    Result startDeciphering();
    Result readHeader(RiffChunkHeader* h);

private:
    Result nextBlock();

    std::FILE* file_ = nullptr;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
    bool deciphering_ = false;
    BinauralKey key_;
    MultiPrecisionInt exponent_, modulus_, cipher_, chain_, result_;
    uint8_t plain_[8] = {};
    int plainCount_ = 0;
    int handedOut_ = 0;
};

// One chunk kind's body reader; consumed tells the walker the body was read to its end.
class RiffChunkReader {
public:
    virtual ~RiffChunkReader() = default;
    virtual uint32_t chunkId() const = 0;
    virtual Result readBody(const RiffChunkHeader& h, BinauralProfileFile& f, bool* consumed) = 0;
};

// Reads one chunk with the reader of its id (others are skipped) and leaves the file at its
// end; header gets the chunk read. ERR_FORMAT when a reader stops anywhere but where the
// chunk's size says it ends.
Result readRiffChunk(BinauralProfileFile& f, RiffChunkReader* const* readers, int count, RiffChunkHeader* header);

// Reads the profile at path into data (filters already stored stay there on failure, for the
// caller to free) and checks it: the file opens with a RIFF chunk, set 0 holds a pair in every
// slot but 3 and none in 3, set 1 none in 3; ERR_FORMAT otherwise.
Result loadBinauralProfile(const char* path, const BinauralKey& key, BinauralProfileData* data);

// Speaker index (0..13) to filter slot.
int binauralSlotOfSpeaker(uint32_t index);

} // namespace SONO

// The profile file: plain up to the format version, then served block by block through the cipher.
// Positions are plaintext positions.
#include "audio/dsp/downmix/BinauralProfileFile.h"

#include "audio/core/base/SonoMemoryManager.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace SONO {

namespace {

// Which of the eight filter slots a speaker index fills; the index's low bit picks the set, so
// speakers come in pairs (0 and 1 both fill slot 4, one in each set).
constexpr int kSlotOfSpeaker[14] = {4, 4, 0, 0, 1, 1, 5, 5, 2, 2, 6, 6, 7, 7};

// Spreads a 64-bit value over the first four 16-bit limbs, lowest first.
void setLimbs(MultiPrecisionInt& m, uint64_t v)
{
    for (int i = 0; i < 4; ++i, v >>= 16)
        m.setLimb(i, uint16_t(v));
}

} // namespace

int binauralSlotOfSpeaker(uint32_t index) { return index < 14 ? kSlotOfSpeaker[index] : -1; }

void BinauralProfileData::freeFilters()
{
    for (auto& set : sets)
        for (BinauralFilterPair*& p : set) {
            BinauralFilterPair::destroy(p);
            p = nullptr;
        }
}

// ---- the file through the cipher ----

BinauralProfileFile::BinauralProfileFile(const BinauralKey& key) : key_(key) {}

BinauralProfileFile::~BinauralProfileFile() { close(); }

// Opens the file for plain reading from its start; the size is kept to bound seeks.
Result BinauralProfileFile::open(const char* path)
{
    close();
    file_ = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file_)
        return ERR_FILE_NOTFOUND;
    if (std::fseek(file_, 0, SEEK_END) != 0 || (fileSize_ = std::ftell(file_)) < 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        close();
        return ERR_FILE_NOTFOUND;
    }
    position_ = 0;
    deciphering_ = false;
    plainCount_ = handedOut_ = 0;
    return RESULT_OK;
}

void BinauralProfileFile::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

// From here every byte read goes through the cipher, from the next 8-byte block of the file on.
Result BinauralProfileFile::startDeciphering()
{
    if (deciphering_)
        return ERR_INTERNAL;
    setLimbs(exponent_, key_.exponent);
    setLimbs(modulus_, key_.modulus);
    setLimbs(chain_, key_.chain);
    deciphering_ = true;
    plainCount_ = handedOut_ = 0;
    return RESULT_OK;
}

// Deciphers the next block: 8 bytes read as four little-endian 16-bit limbs, raised to the key's
// exponent modulo its modulus, then XORed with the previous cipher block (the chain, with its top
// two bits cleared). The last plain byte is the count of data bytes (at most 7) in the block.
Result BinauralProfileFile::nextBlock()
{
    uint8_t c[8];
    if (!file_ || std::fread(c, 1, 8, file_) != 8)
        return ERR_FILE_EOF;
    for (int i = 0; i < 4; ++i)
        cipher_.setLimb(i, uint16_t(c[2 * i] | c[2 * i + 1] << 8));
    MultiPrecisionInt::modPow(cipher_, exponent_, modulus_, result_);
    MultiPrecisionInt::clearError();
    chain_.setLimb(3, chain_.limb(3) & 0x3FFF);
    for (int i = 0; i < 4; ++i) {
        uint16_t m = result_.limb(i) ^ chain_.limb(i);
        plain_[2 * i] = uint8_t(m);
        plain_[2 * i + 1] = uint8_t(m >> 8);
        chain_.setLimb(i, cipher_.limb(i));
    }
    // Only seven bytes carry data: a larger count would hand out the count byte and beyond.
    if (plain_[7] > 7)
        return ERR_FORMAT;
    plainCount_ = plain_[7];
    handedOut_ = 0;
    return RESULT_OK;
}

// Reads n bytes, plain or deciphered; a null dst skips them. Blocks are deciphered as the read
// runs out of them; a block's unused bytes are never handed out.
Result BinauralProfileFile::read(void* dst, uint32_t n)
{
    uint8_t* out = static_cast<uint8_t*>(dst);
    if (!deciphering_) {
        if (!file_ || std::fread(out, 1, n, file_) != n)
            return ERR_FILE_EOF;
        position_ += n;
        return RESULT_OK;
    }
    while (n) {
        if (handedOut_ == plainCount_) {
            Result r = nextBlock();
            if (r != RESULT_OK)
                return r;
            continue;
        }
        uint32_t take = std::min<uint32_t>(n, uint32_t(plainCount_ - handedOut_));
        if (out) {
            std::memcpy(out, plain_ + handedOut_, take);
            out += take;
        }
        handedOut_ += int(take);
        position_ += take;
        n -= take;
    }
    return RESULT_OK;
}

Result BinauralProfileFile::read32(uint32_t* v)
{
    uint8_t b[4];
    Result r = read(b, 4);
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return r;
}

Result BinauralProfileFile::seek(int64_t position)
{
    if (!deciphering_) {
        if (!file_ || position < 0 || position > fileSize_ || std::fseek(file_, long(position), SEEK_SET) != 0)
            return ERR_FILE_EOF;
        position_ = position;
        return RESULT_OK;
    }
    if (position < position_)
        return ERR_FORMAT;
    while (position_ < position) {
        Result r = read(nullptr, uint32_t(std::min<int64_t>(position - position_, 1 << 20)));
        if (r != RESULT_OK)
            return r;
    }
    return RESULT_OK;
}

// A chunk header: a four-character id and a size, little-endian; end is where its body ends.
Result BinauralProfileFile::readHeader(RiffChunkHeader* h)
{
    Result r = read32(&h->id);
    if (r == RESULT_OK)
        r = read32(&h->size);
    h->end = position_ + int64_t(h->size);
    return r;
}

// ---- chunk walking ----

Result readRiffChunk(BinauralProfileFile& f, RiffChunkReader* const* readers, int count, RiffChunkHeader* header)
{
    RiffChunkHeader h;
    if (f.readHeader(&h) != RESULT_OK)
        return ERR_FORMAT;
    if (header)
        *header = h;
    bool consumed = false;
    for (int i = 0; i < count; ++i)
        if (readers[i]->chunkId() == h.id) {
            Result r = readers[i]->readBody(h, f, &consumed);
            if (r == ERR_FILE_EOF)
                return ERR_FORMAT;
            if (r != RESULT_OK)
                return r;
            break;
        }
    if (!consumed)
        return f.seek(h.end) == RESULT_OK ? RESULT_OK : ERR_FORMAT;
    return f.tell() == h.end ? RESULT_OK : ERR_FORMAT;
}

// FRMT: the format version, read whole only when it is 1.
class BinauralFormatChunkReader : public RiffChunkReader {
public:
    explicit BinauralFormatChunkReader(BinauralProfileData& d) : data_(d) {}
    uint32_t chunkId() const override { return fourCC("FRMT"); }
    Result readBody(const RiffChunkHeader&, BinauralProfileFile& f, bool* consumed) override
    {
        Result r = f.read32(&data_.formatVersion);
        *consumed = r == RESULT_OK && data_.formatVersion == 1;
        return r;
    }

private:
    BinauralProfileData& data_;
};

// PRFL: the profile's version and, for version 1, its two identification values.
class BinauralProfile : public RiffChunkReader {
public:
    explicit BinauralProfile(BinauralProfileData& d) : data_(d) {}
    uint32_t chunkId() const override { return fourCC("PRFL"); }
    Result readBody(const RiffChunkHeader&, BinauralProfileFile& f, bool* consumed) override
    {
        if (data_.formatVersion != 1)
            return ERR_FORMAT;
        Result r = f.read32(&data_.profileVersion);
        if (r != RESULT_OK || data_.profileVersion != 1)
            return r;
        uint8_t b[16];
        if ((r = f.read(b, 16)) != RESULT_OK)
            return r;
        std::memcpy(data_.identification, b, 16); // little-endian host
        *consumed = true;
        return RESULT_OK;
    }

private:
    BinauralProfileData& data_;
};

// SPKH: the filters' format version, read whole only when it is 1.
class BinauralFilterHeaderChunkReader : public RiffChunkReader {
public:
    explicit BinauralFilterHeaderChunkReader(BinauralProfileData& d) : data_(d) {}
    uint32_t chunkId() const override { return fourCC("SPKH"); }
    Result readBody(const RiffChunkHeader&, BinauralProfileFile& f, bool* consumed) override
    {
        Result r = f.read32(&data_.filterVersion);
        *consumed = r == RESULT_OK && data_.filterVersion == 1;
        return r;
    }

private:
    BinauralProfileData& data_;
};

// SPKR: one speaker's pair of ear filters, stored in its slot of its set.
class BinauralFilterChunkReader : public RiffChunkReader {
public:
    explicit BinauralFilterChunkReader(BinauralProfileData& d) : data_(d) {}
    uint32_t chunkId() const override { return fourCC("SPKR"); }
    Result readBody(const RiffChunkHeader&, BinauralProfileFile& f, bool* consumed) override
    {
        if (data_.filterVersion != 1)
            return ERR_FORMAT;
        uint32_t index = 0;
        Result r = f.read32(&index);
        if (r != RESULT_OK)
            return r;
        if (index > 13)
            return ERR_FORMAT;
        void* p = SONO_CALLOC(sizeof(BinauralFilterPair));
        if (!p)
            return ERR_MEMORY;
        BinauralFilterPair* pair = new (p) BinauralFilterPair;
        for (BinauralFilter* filter : {&pair->left, &pair->right})
            if ((r = readFilter(f, *filter)) != RESULT_OK) {
                BinauralFilterPair::destroy(pair);
                return r;
            }
        // Each speaker slot takes one pair: a second pair for the same slot is a malformed file.
        BinauralFilterPair*& slot = data_.sets[index & 1][binauralSlotOfSpeaker(index)];
        if (slot) {
            BinauralFilterPair::destroy(pair);
            return ERR_FORMAT;
        }
        slot = pair;
        *consumed = true;
        return RESULT_OK;
    }

private:
    // A filter: its delay-line length, then 15 feed-forward and 15 feedback coefficients (floats).
    static Result readFilter(BinauralProfileFile& f, BinauralFilter& filter)
    {
        uint32_t length = 0;
        uint8_t coefficients[2 * 15 * 4];
        Result r = f.read32(&length);
        if (r != RESULT_OK || (r = f.read(coefficients, sizeof coefficients)) != RESULT_OK)
            return r;
        std::memcpy(filter.b, coefficients, 15 * 4);
        std::memcpy(filter.a, coefficients + 15 * 4, 15 * 4);
        if (length) {
            // Formed in 64 bits: a length near 2^32 must be refused, not wrapped to a small block.
            const uint64_t bytes = uint64_t(length) * sizeof(float);
            void* line = bytes <= 0xFFFFFFFFull - MemoryManager::kHeader ? SONO_CALLOC(bytes) : nullptr;
            if (!line)
                return ERR_MEMORY;
            filter.delay = static_cast<float*>(line);
        }
        filter.delayLength = length;
        filter.cursor = 0;
        std::memset(filter.state, 0, sizeof filter.state);
        return RESULT_OK;
    }

    BinauralProfileData& data_;
};

// LIST of type SPKL: the filter header, then the speakers; other list types are skipped.
class BinauralListChunkReader : public RiffChunkReader {
public:
    explicit BinauralListChunkReader(BinauralProfileData& d) : data_(d), header_(d), filters_(d) {}
    uint32_t chunkId() const override { return fourCC("LIST"); }
    Result readBody(const RiffChunkHeader& h, BinauralProfileFile& f, bool* consumed) override
    {
        if (data_.formatVersion != 1)
            return ERR_FORMAT;
        uint32_t type = 0;
        Result r = f.read32(&type);
        if (r != RESULT_OK || type != fourCC("SPKL"))
            return r;
        RiffChunkReader* readers[] = {&header_, &filters_};
        while (f.tell() < h.end) {
            RiffChunkHeader sub;
            if ((r = readRiffChunk(f, readers, 2, &sub)) != RESULT_OK)
                return r;
            if (sub.id == fourCC("SPKH") && data_.filterVersion > 1)
                return RESULT_OK; // a later filter format: the rest of the list is skipped
        }
        *consumed = true;
        return RESULT_OK;
    }

private:
    BinauralProfileData& data_;
    BinauralFilterHeaderChunkReader header_;
    BinauralFilterChunkReader filters_;
};

// RIFF of form BNRL: the format chunk switches the rest of the file to the cipher.
class BinauralChunkReader : public RiffChunkReader {
public:
    explicit BinauralChunkReader(BinauralProfileData& d) : data_(d), format_(d), profile_(d), list_(d) {}
    uint32_t chunkId() const override { return fourCC("RIFF"); }
    Result readBody(const RiffChunkHeader& h, BinauralProfileFile& f, bool* consumed) override
    {
        uint32_t form = 0;
        Result r = f.read32(&form);
        if (r != RESULT_OK)
            return r;
        if (form != fourCC("BNRL"))
            return ERR_FORMAT;
        RiffChunkReader* readers[] = {&format_, &profile_, &list_};
        while (f.tell() < h.end) {
            RiffChunkHeader sub;
            if ((r = readRiffChunk(f, readers, 3, &sub)) != RESULT_OK)
                return r;
            if (sub.id == fourCC("FRMT")) {
                if (data_.formatVersion != 1)
                    return ERR_FORMAT;
                if ((r = f.startDeciphering()) != RESULT_OK)
                    return r;
            }
        }
        *consumed = true;
        return RESULT_OK;
    }

private:
    BinauralProfileData& data_;
    BinauralFormatChunkReader format_;
    BinauralProfile profile_;
    BinauralListChunkReader list_;
};

Result loadBinauralProfile(const char* path, const BinauralKey& key, BinauralProfileData* data)
{
    void* p = SONO_CALLOC(sizeof(BinauralProfileFile));
    if (!p)
        return ERR_MEMORY;
    BinauralProfileFile* file = new (p) BinauralProfileFile(key);
    Result r = file->open(path);
    if (r == RESULT_OK) {
        // The first chunk must be the RIFF one.
        BinauralChunkReader riff(*data);
        RiffChunkReader* readers[] = {&riff};
        RiffChunkHeader h;
        r = readRiffChunk(*file, readers, 1, &h);
        if (r == RESULT_OK && h.id != fourCC("RIFF"))
            r = ERR_FORMAT;
    }
    file->~BinauralProfileFile();
    SONO_FREE(p);
    if (r != RESULT_OK)
        return r;
    for (int slot = 0; slot < 8; ++slot)
        if ((slot != 3) != (data->sets[0][slot] != nullptr) || data->sets[1][3])
            return ERR_FORMAT;
    return RESULT_OK;
}

} // namespace SONO

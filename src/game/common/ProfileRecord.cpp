// The 600-byte record of a player's progress and settings: its fields to and from the file's bytes.
#include "game/common/ProfileRecord.h"

#include "platform/Assert.h"
#include "platform/ByteOrder.h"

#include <cstring>

namespace vossik {

namespace {

// Walks the file's bytes in the fields' order. The reader and the writer go through the same
// list (Fields), so the two cannot disagree on an offset.
struct RECORDREADER {
    // The next unread byte. Each method moves it on by exactly the size of its field, and nothing
    // compares it with the end of the buffer.
    const uint8_t* at;
    void Bytes(uint8_t* out, size_t count)
    {
        std::memcpy(out, at, count);
        at += count;
    }
    void U8(uint8_t& v) { v = *at++; }
    void I8(int8_t& v) { v = int8_t(*at++); }
    void U16(uint16_t& v)
    {
        v = LoadLE16(at);
        at += 2;
    }
    void I16(int16_t& v)
    {
        // The cast brings the sign back: bytes FF FF load as 65535 and become -1.
        v = int16_t(LoadLE16(at));
        at += 2;
    }
    void U32(uint32_t& v)
    {
        v = LoadLE32(at);
        at += 4;
    }
    void I32(int32_t& v)
    {
        v = int32_t(LoadLE32(at));
        at += 4;
    }
    void F32(float& v)
    {
        // The four bytes are the float's bit pattern, not a number to convert: 0x3F800000 gives
        // 1.0. A stored NaN comes through as a NaN.
        v = BitsToFloat(LoadLE32(at));
        at += 4;
    }
};

struct RECORDWRITER {
    // The next byte to fill. The methods bear the reader's names but take values or const
    // pointers, so Fields also accepts a const record.
    uint8_t* at;
    void Bytes(const uint8_t* in, size_t count)
    {
        std::memcpy(at, in, count);
        at += count;
    }
    void U8(uint8_t v) { *at++ = v; }
    void I8(int8_t v) { *at++ = uint8_t(v); }
    void U16(uint16_t v)
    {
        StoreLE16(at, v);
        at += 2;
    }
    void I16(int16_t v)
    {
        StoreLE16(at, uint16_t(v));
        at += 2;
    }
    void U32(uint32_t v)
    {
        StoreLE32(at, v);
        at += 4;
    }
    void I32(int32_t v)
    {
        StoreLE32(at, uint32_t(v));
        at += 4;
    }
    void F32(float v)
    {
        StoreLE32(at, FloatToBits(v));
        at += 4;
    }
};

// The layout: every field in file order, from byte 0 to byte 599.
template <class WALK, class RECORD>
void Fields(WALK& w, RECORD& r)
{
    w.U16(r.screenWidth);  // 0
    w.U16(r.screenHeight); // 2
    w.U8(r.fullScreen);    // 4
    w.Bytes(r.achievements, sizeof r.achievements); // 5
    w.U8(r.spare);         // 133
    w.I16(r.reserved);     // 134
    w.F32(r.thirdVolume);  // 136
    w.F32(r.soundVolume);  // 140
    w.F32(r.musicVolume);  // 144
    // Level n starts at 148 + 32 * (n - 1), so level 3 is at 212; twelve levels take 384 bytes and
    // end at 532.
    for (auto& level : r.levels) // 148, 32 bytes each
        for (auto& value : level.values)
            w.F32(value);
    w.U32(r.profileFlags);   // 532
    w.I32(r.nextLevel);      // 536
    w.I8(r.reviveCounter);   // 540
    w.Bytes(r.charactersPlayed, sizeof r.charactersPlayed); // 541
    w.Bytes(r.relicsFound, sizeof r.relicsFound);           // 545
    w.Bytes(r.levelsWatched, sizeof r.levelsWatched);       // 575
    w.U8(r.endingWatched);   // 587
    w.I32(r.frontEndSetting); // 588
    w.I32(r.lastSetting);    // 592
    w.Bytes(r.untouched, sizeof r.untouched); // 596
}

} // namespace

// The caller must supply kSize readable bytes. Values are taken as stored, with no range check.
PROFILERECORD PROFILERECORD::FromBytes(const uint8_t* bytes)
{
    PROFILERECORD record;
    RECORDREADER reader{bytes};
    Fields(reader, record);
    // Checks the total length only: a field added or resized in Fields trips it, but two swapped
    // fields of equal size do not.
    VSK_ASSERT(reader.at == bytes + kSize, "the record's fields do not fill its bytes");
    return record;
}

std::array<uint8_t, PROFILERECORD::kSize> PROFILERECORD::ToBytes() const
{
    std::array<uint8_t, kSize> bytes{};
    RECORDWRITER writer{bytes.data()};
    Fields(writer, *this);
    VSK_ASSERT(writer.at == bytes.data() + kSize, "the record's fields do not fill its bytes");
    return bytes;
}

void PROFILERECORD::Reset()
{
    thirdVolume = soundVolume = musicVolume = kDefaultVolume;
    for (LEVELSTATS& level : levels) {
        level = LEVELSTATS();
        // Must follow the assignment above, which sets this value to zero with the others.
        level.values[STATS_LEVELTIME] = kUnclearedTime;
    }
    profileFlags = 0;
    nextLevel = 1;
    reviveCounter = 0;
    std::memset(charactersPlayed, 0, sizeof charactersPlayed);
    std::memset(relicsFound, 0, sizeof relicsFound);
    std::memset(levelsWatched, 0, sizeof levelsWatched);
    endingWatched = 0;
    frontEndSetting = 0;
    lastSetting = 0;
}

// The spare byte and the untouched tail are left out here as in Reset, so they keep their values
// through both.
void PROFILERECORD::ClearOwnerFields()
{
    screenWidth = screenHeight = 0;
    fullScreen = 0;
    std::memset(achievements, 0, sizeof achievements);
    reserved = 0;
}

bool PROFILERECORD::MendVolumes()
{
    bool mended = false;
    // Pointers, so the default is written into the record itself; thirdVolume is not checked.
    for (float* volume : {&soundVolume, &musicVolume}) {
        // Written as a negated range test because a NaN fails both comparisons; testing for below
        // 0 or above 1 would let it pass. So 1.2 becomes 0.7, while 0 and 1 stay.
        if (!(*volume >= 0.0f && *volume <= 1.0f)) {
            *volume = kDefaultVolume;
            mended = true;
        }
    }
    return mended;
}

} // namespace vossik

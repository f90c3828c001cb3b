#pragma once
// Unpacks IT pattern rows one at a time from the packed bytes kept in memory. Each channel
// remembers its last mask and its last note, instrument, volume, effect and parameter, which
// later cells may repeat without storing them again.
#include <cstdint>
#include "audio/codec/music/MusicSong.h"

namespace SONO {

class ItPatternReader {
public:
    static constexpr int kChannels = 64;

    // Forgets every channel's memories.
    void reset();
    // Unpacks the row at *position of packed[0, size) into 64 cells and moves *position past
    // it. Bytes past the end read as the row's end: nothing outside the pattern is read.
    // Notes below 254 are stored plus one; 254 (cut) and 255 (off) stay; volumes plus one.
    // Returns the channels the row names (bit n for channel n): every other cell is empty.
    uint64_t unpackRow(const uint8_t* packed, uint32_t size, uint32_t* position, MusicNote cells[kChannels]);

private:
    uint8_t lastMask_[kChannels] = {};
    MusicNote last_[kChannels] = {};
};

} // namespace SONO

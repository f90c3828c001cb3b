// Unpacks IT pattern rows one at a time from the packed bytes kept in memory, with each channel's
// remembered mask and values.
#include "audio/codec/music/ItPatternReader.h"

#include <cstring>

namespace SONO {

void ItPatternReader::reset()
{
    std::memset(lastMask_, 0, sizeof lastMask_);
    std::memset(static_cast<void*>(last_), 0, sizeof last_);
}

uint64_t ItPatternReader::unpackRow(const uint8_t* packed, uint32_t size, uint32_t* position, MusicNote cells[kChannels])
{
    std::memset(static_cast<void*>(cells), 0, sizeof(MusicNote) * kChannels);
    uint64_t named = 0;
    uint32_t at = *position;
    bool more = true;
    auto next = [&]() -> uint8_t {
        if (at < size)
            return packed[at++];
        more = false; // the pattern ends inside a cell: the rest reads as nothing
        return 0;
    };
    while (more) {
        const uint8_t c = next();
        if (c == 0)
            break;
        const int channel = (c - 1) & (kChannels - 1);
        named |= uint64_t(1) << channel;
        if (c & 0x80)
            lastMask_[channel] = next();
        const uint8_t mask = lastMask_[channel];
        MusicNote& cell = cells[channel];
        MusicNote& last = last_[channel];
        if (mask & 0x01) {
            const uint8_t n = next();
            last.note = n < 254 ? uint8_t(n + 1) : n;
        }
        if (mask & 0x02)
            last.instrument = next();
        if (mask & 0x04)
            last.volume = uint8_t(next() + 1);
        if (mask & 0x08) {
            last.effect = next();
            last.parameter = next();
        }
        if (mask & 0x11)
            cell.note = last.note;
        if (mask & 0x22)
            cell.instrument = last.instrument;
        if (mask & 0x44)
            cell.volume = last.volume;
        if (mask & 0x88) {
            cell.effect = last.effect;
            cell.parameter = last.parameter;
        }
    }
    *position = at;
    return named;
}

} // namespace SONO

#pragma once
// Standard MIDI files for the tests, written event by event: absolute tick times turned into
// variable-length deltas, with raw tracks where a fixture must break the format.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace smftest {

using Bytes = std::vector<uint8_t>;

inline void putBE32(Bytes& b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
inline void putBE16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void putVariable(Bytes& b, uint32_t v)
{
    uint8_t tmp[5];
    int n = 0;
    tmp[n++] = uint8_t(v & 0x7F);
    while (v >>= 7)
        tmp[n++] = uint8_t(0x80 | (v & 0x7F));
    while (n)
        b.push_back(tmp[--n]);
}

// One track: events at absolute ticks in any order (sorted by time when written, those of one
// tick kept in the order added), or raw bytes standing for the whole track.
class Track {
public:
    Track& event(uint32_t tick, Bytes bytes)
    {
        m_events.push_back({tick, uint32_t(m_events.size()), std::move(bytes)});
        return *this;
    }
    Track& noteOn(uint32_t tick, int channel, int key, int velocity)
    {
        return event(tick, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    }
    Track& noteOff(uint32_t tick, int channel, int key) { return event(tick, {uint8_t(0x80 | channel), uint8_t(key), 0}); }
    Track& controller(uint32_t tick, int channel, int number, int value)
    {
        return event(tick, {uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)});
    }
    Track& program(uint32_t tick, int channel, int value) { return event(tick, {uint8_t(0xC0 | channel), uint8_t(value)}); }
    Track& bend(uint32_t tick, int channel, int value) // -8192 to 8191
    {
        const int raw = value + 8192;
        return event(tick, {uint8_t(0xE0 | channel), uint8_t(raw & 0x7F), uint8_t(raw >> 7)});
    }
    Track& tempo(uint32_t tick, uint32_t microseconds)
    {
        return event(tick, {0xFF, 0x51, 3, uint8_t(microseconds >> 16), uint8_t(microseconds >> 8), uint8_t(microseconds)});
    }
    Track& meta(uint32_t tick, uint8_t type, const std::string& text)
    {
        Bytes b = {0xFF, type};
        putVariable(b, uint32_t(text.size()));
        b.insert(b.end(), text.begin(), text.end());
        return event(tick, b);
    }
    Track& end(uint32_t tick) { return event(tick, {0xFF, 0x2F, 0}); }
    // The whole track as these bytes, no deltas added.
    Track& raw(Bytes bytes)
    {
        m_raw = std::move(bytes);
        m_isRaw = true;
        return *this;
    }
    Bytes data() const
    {
        if (m_isRaw)
            return m_raw;
        std::vector<Event> sorted = m_events;
        // Plain sort with the order added as the tie-break: the allocation-counting tests count
        // operator new and cannot take stable_sort's temporary buffer.
        std::sort(sorted.begin(), sorted.end(),
                  [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.seq < b.seq; });
        Bytes out;
        uint32_t last = 0;
        for (const Event& e : sorted) {
            putVariable(out, e.tick - last);
            last = e.tick;
            out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        }
        return out;
    }

private:
    struct Event {
        uint32_t tick, seq;
        Bytes bytes;
    };
    std::vector<Event> m_events;
    Bytes m_raw;
    bool m_isRaw = false;
};

// The file: header, then one "MTrk" per track. declaredTracks overrides the header's count.
inline Bytes write(const std::vector<Track>& tracks, int division, int format = 1, int declaredTracks = -1,
                   const std::vector<Bytes>& extraChunks = {})
{
    Bytes b = {'M', 'T', 'h', 'd'};
    putBE32(b, 6);
    putBE16(b, uint32_t(format));
    putBE16(b, uint32_t(declaredTracks >= 0 ? declaredTracks : int(tracks.size())));
    putBE16(b, uint32_t(division));
    for (const Bytes& c : extraChunks)
        b.insert(b.end(), c.begin(), c.end());
    for (const Track& t : tracks) {
        const Bytes data = t.data();
        b.insert(b.end(), {'M', 'T', 'r', 'k'});
        putBE32(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    return b;
}

} // namespace smftest

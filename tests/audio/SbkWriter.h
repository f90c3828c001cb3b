#pragma once
// Writes SBK4 sample banks from the documented tables: a 48-byte bank header, the
// sample-header block (80-byte headers with optional sync blocks, or 8-byte basic ones
// after the first), then each sample's data padded to 32 bytes. Little-endian throughout.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace sbktest {

enum : uint32_t {
    LOOP_NORMAL = 0x2,
    LOOP_BIDI = 0x4,
    PCM8 = 0x8,
    PCM16 = 0x10,
    MPEG = 0x200,
    SPEAKERS_1 = 0x400,
    SPEAKERS_2 = 0x800,
    HW3D = 0x1000,
    SW2D = 0x2000,
    SYNC_UNNAMED = 0x4000,
    SPEAKERS_3 = 0x10000,
    HW2D = 0x80000,
    SW3D = 0x100000,
    FLOAT = 0x200000,
    IMA = 0x400000,
    VAG = 0x800000,
    CELT = 0x8000000,
    IMA_STEREO = 0x20000000,
    SYNC = 0x80000000u,
};

struct Sample {
    std::string name;
    uint32_t flags = PCM16;
    uint16_t channels = 1;
    uint32_t lengthPcm = 0;
    std::vector<uint8_t> data;
    uint32_t frequency = 22050;
    uint16_t volume = 200, pan = 128, priority = 128;
    float minDistance = 2, maxDistance = 50;
    uint32_t loopStart = 0, loopEnd = 0;
    std::vector<std::pair<uint32_t, std::string>> sync = {};
    int headerSize = -1;        // written size field; -1: the real size
    uint32_t wideSize = 0;      // with headerSize 0xFFFF: the value at 72
    std::vector<uint8_t> extra = {}; // bytes after the 80 (a marker), counted in the size
};

struct Bank {
    uint32_t version = 0x40000;
    uint32_t flags = 0;
    uint8_t id[16] = {1, 2, 3, 4}; // banks with equal headers and identifiers share parsed headers
    std::vector<Sample> samples;
    int sampleCount = -1; // written count; -1: the real one
};

inline void put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
inline void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
inline void putFloat(std::vector<uint8_t>& v, float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    put32(v, x);
}

inline std::vector<uint8_t> fullHeader(const Sample& s)
{
    std::vector<uint8_t> h;
    std::vector<uint8_t> tail = s.extra;
    if (!s.sync.empty()) {
        tail.insert(tail.end(), {'S', 'Y', 'N', 'C'});
        put32(tail, uint32_t(s.sync.size()));
        for (const auto& [offset, name] : s.sync) {
            put32(tail, offset);
            if (!(s.flags & SYNC_UNNAMED)) {
                std::vector<uint8_t> n(256, 0);
                std::memcpy(n.data(), name.data(), std::min<size_t>(name.size(), 255));
                tail.insert(tail.end(), n.begin(), n.end());
            }
        }
    }
    const uint32_t size = 80 + uint32_t(tail.size());
    put16(h, s.headerSize >= 0 ? uint32_t(s.headerSize) : size);
    std::vector<uint8_t> name(30, 0);
    std::memcpy(name.data(), s.name.data(), std::min<size_t>(s.name.size(), 30));
    h.insert(h.end(), name.begin(), name.end());
    put32(h, s.lengthPcm);
    put32(h, uint32_t(s.data.size()));
    put32(h, s.loopStart);
    put32(h, s.loopEnd);
    put32(h, s.flags | (s.sync.empty() ? 0u : uint32_t(SYNC)));
    put32(h, s.frequency);
    put16(h, s.volume);
    put16(h, s.pan);
    put16(h, s.priority);
    put16(h, s.channels);
    putFloat(h, s.minDistance);
    putFloat(h, s.maxDistance);
    put32(h, s.headerSize == 0xFFFF ? s.wideSize : 0);
    put16(h, 0);
    put16(h, 0);
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
}

inline std::vector<uint8_t> write(const Bank& b)
{
    const bool basic = b.flags & 2;
    std::vector<uint8_t> block;
    for (size_t i = 0; i < b.samples.size(); ++i) {
        const Sample& s = b.samples[i];
        if (i == 0 || !basic) {
            std::vector<uint8_t> h = fullHeader(s);
            block.insert(block.end(), h.begin(), h.end());
        } else {
            put32(block, s.lengthPcm);
            put32(block, uint32_t(s.data.size()));
        }
    }
    std::vector<uint8_t> data;
    for (const Sample& s : b.samples) {
        if (s.name.empty() && !basic)
            continue; // shares the previous sample's data
        data.insert(data.end(), s.data.begin(), s.data.end());
        data.resize((data.size() + 31) / 32 * 32, 0);
    }
    std::vector<uint8_t> f = {'S', 'B', 'K', '4'};
    put32(f, b.sampleCount >= 0 ? uint32_t(b.sampleCount) : uint32_t(b.samples.size()));
    put32(f, uint32_t(block.size()));
    put32(f, uint32_t(data.size()));
    put32(f, b.version);
    put32(f, b.flags);
    put32(f, 0);
    put32(f, 0);
    f.insert(f.end(), b.id, b.id + 16);
    if (b.version < 0x40000)
        f.resize(24); // the old header is 24 bytes long
    f.insert(f.end(), block.begin(), block.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// What the file layer deciphers with the same key.
inline std::vector<uint8_t> encipher(std::vector<uint8_t> bytes, const std::string& key)
{
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint8_t v = uint8_t(bytes[i] ^ uint8_t(key[i % key.size()]));
        uint8_t r = 0;
        for (int k = 0; k < 8; ++k)
            r = uint8_t(r | (((v >> k) & 1) << (7 - k)));
        bytes[i] = r;
    }
    return bytes;
}

} // namespace sbktest

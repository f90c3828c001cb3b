#pragma once
// Small writers of tracker-module fixtures from the documented layouts: 31-sample MOD files
// (big-endian) and S3M files (little-endian, 16-byte paragraph pointers).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modtest {

inline void be16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

inline void le16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void le32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Signed 8-bit sine of a whole number of periods.
inline std::vector<int8_t> sine8(int length, int period, int amplitude = 100)
{
    std::vector<int8_t> s{};
    s.resize(size_t(length));
    for (int i = 0; i < length; ++i)
        s[size_t(i)] = int8_t(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
    return s;
}

inline std::vector<int8_t> square8(int length, int period, int amplitude = 100)
{
    std::vector<int8_t> s{};
    s.resize(size_t(length));
    for (int i = 0; i < length; ++i)
        s[size_t(i)] = int8_t((i % period) < period / 2 ? amplitude : -amplitude);
    return s;
}

struct ModCell {
    int period = 0, instrument = 0, effect = 0, parameter = 0;
};

struct ModSample {
    std::vector<int8_t> data; // even length
    int finetune = 0, volume = 64;
    int loopStartWords = 0, loopLengthWords = 1;
    int lengthWordsOverride = -1; // the header's length when it is not the data's
};

struct Mod {
    std::string signature = "M.K.";
    int channels = 4;
    std::vector<ModSample> samples;
    std::vector<int> orders = {0};
    // patterns[p][row][channel]
    std::vector<std::vector<std::vector<ModCell>>> patterns;
    int songLengthOverride = -1;

    std::vector<std::vector<ModCell>>& pattern(int p)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<ModCell>>(64, std::vector<ModCell>(size_t(channels))));
        return patterns[size_t(p)];
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(1084, 0);
        std::memcpy(b.data(), "fixture song", 12);
        for (size_t i = 0; i < 31 && i < samples.size(); ++i) {
            const ModSample& s = samples[i];
            const size_t h = 20 + 30 * i;
            const std::string name = "sample " + std::to_string(i);
            std::memcpy(&b[h], name.data(), name.size());
            be16(b, h + 22, s.lengthWordsOverride >= 0 ? s.lengthWordsOverride : int(s.data.size() / 2));
            b[h + 24] = uint8_t(s.finetune);
            b[h + 25] = uint8_t(s.volume);
            be16(b, h + 26, s.loopStartWords);
            be16(b, h + 28, s.loopLengthWords);
        }
        b[950] = uint8_t(songLengthOverride >= 0 ? songLengthOverride : int(orders.size()));
        b[951] = 127;
        int highest = 0;
        for (size_t i = 0; i < orders.size() && i < 128; ++i) {
            b[952 + i] = uint8_t(orders[i]);
            highest = std::max(highest, orders[i]);
        }
        std::memcpy(&b[1080], signature.data(), 4);
        for (int p = 0; p <= highest; ++p)
            for (int row = 0; row < 64; ++row)
                for (int ch = 0; ch < channels; ++ch) {
                    ModCell c;
                    if (p < int(patterns.size()) && ch < int(patterns[size_t(p)][size_t(row)].size()))
                        c = patterns[size_t(p)][size_t(row)][size_t(ch)];
                    b.push_back(uint8_t((c.instrument & 0xF0) | ((c.period >> 8) & 0x0F)));
                    b.push_back(uint8_t(c.period));
                    b.push_back(uint8_t((c.instrument & 0x0F) << 4 | (c.effect & 0x0F)));
                    b.push_back(uint8_t(c.parameter));
                }
        for (const ModSample& s : samples)
            for (int8_t v : s.data)
                b.push_back(uint8_t(v));
        return b;
    }
};

struct S3mEntry {
    int channel = 0;
    int note = -1;       // -1 none; else the file's byte (octave << 4 | semitone, 254 cut)
    int instrument = 0;
    int volume = -1;     // -1 none
    int effect = 0, parameter = 0; // effect 0 none; 1 = A ...
};

struct S3mSample {
    std::vector<uint8_t> data; // as stored: unsigned, stereo as all left then all right
    uint32_t length = 0;       // frames
    int flags = 0;             // 1 loop, 2 stereo, 4 16-bit
    uint32_t loopStart = 0, loopEnd = 0;
    int volume = 64;
    uint32_t middleC = 8363;
    int64_t pointerOverride = -1; // data pointer in 16-byte units
};

struct S3m {
    int flags = 0, version = 0x1320;
    int globalVolume = 64, speed = 6, tempo = 125, master = 0xB0, panFlag = 0;
    uint8_t channelSettings[32];
    std::vector<int> orders = {0, 255};
    std::vector<S3mSample> samples;
    std::vector<std::vector<std::vector<S3mEntry>>> patterns; // [pattern][row] -> entries
    uint8_t pans[32] = {};
    int instrumentCountOverride = -100000;
    int orderCountOverride = -1;
    std::vector<int> patternPointerOverride; // -1 keeps the written one

    S3m()
    {
        for (int i = 0; i < 32; ++i)
            channelSettings[i] = i < 4 ? uint8_t(i % 2 ? 8 + i : i) : 255;
    }

    std::vector<std::vector<S3mEntry>>& pattern(int p)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<S3mEntry>>(64));
        return patterns[size_t(p)];
    }

    static void align(std::vector<uint8_t>& b)
    {
        while (b.size() % 16)
            b.push_back(0);
    }

    std::vector<uint8_t> bytes() const
    {
        const int ins = int(samples.size()), pats = int(patterns.size());
        std::vector<uint8_t> b(96, 0);
        std::memcpy(b.data(), "fixture s3m", 11);
        b[28] = 0x1A;
        b[29] = 16;
        le16(b, 32, orderCountOverride >= 0 ? orderCountOverride : int(orders.size()));
        le16(b, 34, instrumentCountOverride != -100000 ? instrumentCountOverride : ins);
        le16(b, 36, pats);
        le16(b, 38, flags);
        le16(b, 40, version);
        le16(b, 42, 2);
        std::memcpy(&b[44], "SCRM", 4);
        b[48] = uint8_t(globalVolume);
        b[49] = uint8_t(speed);
        b[50] = uint8_t(tempo);
        b[51] = uint8_t(master);
        b[53] = uint8_t(panFlag);
        std::memcpy(&b[64], channelSettings, 32);
        for (int o : orders)
            b.push_back(uint8_t(o));
        const size_t pointerAt = b.size();
        b.resize(b.size() + size_t(2 * (ins + pats)), 0);
        if (panFlag == 252)
            b.insert(b.end(), pans, pans + 32);
        // Instrument headers.
        std::vector<size_t> headerAt;
        for (int i = 0; i < ins; ++i) {
            align(b);
            le16(b, pointerAt + size_t(2 * i), int(b.size() / 16));
            headerAt.push_back(b.size());
            b.resize(b.size() + 80, 0);
            const S3mSample& s = samples[size_t(i)];
            const size_t h = headerAt.back();
            b[h] = 1;
            le32(b, h + 16, s.length);
            le32(b, h + 20, s.loopStart);
            le32(b, h + 24, s.loopEnd);
            b[h + 28] = uint8_t(s.volume);
            b[h + 31] = uint8_t(s.flags);
            le32(b, h + 32, s.middleC);
            std::memcpy(&b[h + 48], "instrument", 10);
            std::memcpy(&b[h + 76], "SCRS", 4);
        }
        // Patterns.
        for (int p = 0; p < pats; ++p) {
            align(b);
            int pointer = int(b.size() / 16);
            if (p < int(patternPointerOverride.size()) && patternPointerOverride[size_t(p)] >= 0)
                pointer = patternPointerOverride[size_t(p)];
            le16(b, pointerAt + size_t(2 * (ins + p)), pointer);
            const size_t start = b.size();
            b.push_back(0);
            b.push_back(0);
            for (const std::vector<S3mEntry>& row : patterns[size_t(p)]) {
                for (const S3mEntry& e : row) {
                    uint8_t what = uint8_t(e.channel & 31);
                    if (e.note >= 0 || e.instrument)
                        what |= 0x20;
                    if (e.volume >= 0)
                        what |= 0x40;
                    if (e.effect)
                        what |= 0x80;
                    b.push_back(what);
                    if (what & 0x20) {
                        b.push_back(uint8_t(e.note >= 0 ? e.note : 255));
                        b.push_back(uint8_t(e.instrument));
                    }
                    if (what & 0x40)
                        b.push_back(uint8_t(e.volume));
                    if (what & 0x80) {
                        b.push_back(uint8_t(e.effect));
                        b.push_back(uint8_t(e.parameter));
                    }
                }
                b.push_back(0);
            }
            le16(b, start, int(b.size() - start));
        }
        // Sample data.
        for (int i = 0; i < ins; ++i) {
            align(b);
            const S3mSample& s = samples[size_t(i)];
            const uint32_t pointer = s.pointerOverride >= 0 ? uint32_t(s.pointerOverride) : uint32_t(b.size() / 16);
            b[headerAt[size_t(i)] + 13] = uint8_t(pointer >> 16);
            le16(b, headerAt[size_t(i)] + 14, int(pointer & 0xFFFF));
            b.insert(b.end(), s.data.begin(), s.data.end());
        }
        return b;
    }
};

// XM: a little-endian header, packed patterns, instruments each followed by their sample
// headers and delta-coded data.
struct XmCell {
    int note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

struct XmSample {
    std::vector<int16_t> values; // 8-bit samples use the low byte's range
    bool sixteen = false;
    int type = 0; // loop kind in bits 0-1
    uint32_t loopStart = 0, loopLength = 0; // in frames
    int volume = 64, finetune = 0, pan = 128, relativeNote = 0;
    std::vector<uint8_t> rawData; // stored as it stands instead of delta-coding the values
    int64_t lengthOverride = -1;  // the header's length in bytes
};

struct XmEnvelope {
    std::vector<std::pair<int, int>> points;
    int type = 0, sustain = 0, loopStart = 0, loopEnd = 0;
    int countOverride = -1;
};

struct XmInstrument {
    std::vector<XmSample> samples;
    uint8_t keyMap[96] = {};
    XmEnvelope volume, pan;
    int fadeOut = 0; // as stored
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    int sampleCountOverride = -1;
};

struct Xm {
    int channels = 4, speed = 6, tempo = 125, flags = 1, restart = 0;
    std::vector<int> orders = {0};
    std::vector<XmInstrument> instruments;
    std::vector<std::vector<std::vector<XmCell>>> patterns; // [pattern][row][channel]
    std::vector<int> patternRows;
    int channelOverride = -1, instrumentCountOverride = -100000;
    int packedSizeCut = -1; // the first pattern's packed size cut to this many bytes

    std::vector<std::vector<XmCell>>& pattern(int p, int rows = 64)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<XmCell>>(size_t(rows), std::vector<XmCell>(size_t(channels))));
        return patterns[size_t(p)];
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(336, 0);
        std::memcpy(b.data(), "Extended Module: ", 17);
        std::memcpy(&b[17], "fixture xm", 10);
        b[37] = 0x1A;
        std::memcpy(&b[38], "writer", 6);
        le16(b, 58, 0x104);
        le32(b, 60, 276);
        le16(b, 64, int(orders.size()));
        le16(b, 66, restart);
        le16(b, 68, channelOverride >= 0 ? channelOverride : channels);
        le16(b, 70, int(patterns.size()));
        le16(b, 72, instrumentCountOverride != -100000 ? instrumentCountOverride : int(instruments.size()));
        le16(b, 74, flags);
        le16(b, 76, speed);
        le16(b, 78, tempo);
        for (size_t i = 0; i < orders.size() && i < 256; ++i)
            b[80 + i] = uint8_t(orders[i]);
        for (size_t p = 0; p < patterns.size(); ++p) {
            std::vector<uint8_t> packed;
            for (const auto& row : patterns[p])
                for (const XmCell& c : row) {
                    const int fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
                    uint8_t mask = 0x80;
                    for (int k = 0; k < 5; ++k)
                        if (fields[k])
                            mask |= uint8_t(1 << k);
                    packed.push_back(mask);
                    for (int k = 0; k < 5; ++k)
                        if (fields[k])
                            packed.push_back(uint8_t(fields[k]));
                }
            size_t h = b.size();
            b.resize(h + 9, 0);
            le32(b, h, 9);
            le16(b, h + 5, int(patterns[p].size()));
            if (p == 0 && packedSizeCut >= 0)
                packed.resize(size_t(packedSizeCut));
            le16(b, h + 7, int(packed.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
        for (const XmInstrument& ins : instruments) {
            const size_t h = b.size();
            const int count = ins.sampleCountOverride >= 0 ? ins.sampleCountOverride : int(ins.samples.size());
            b.resize(h + 263, 0);
            le32(b, h, 263);
            std::memcpy(&b[h + 4], "instrument", 10);
            le16(b, h + 27, count);
            le32(b, h + 29, 40);
            std::memcpy(&b[h + 33], ins.keyMap, 96);
            const XmEnvelope* envs[2] = {&ins.volume, &ins.pan};
            for (int e = 0; e < 2; ++e) {
                const XmEnvelope& env = *envs[e];
                for (size_t k = 0; k < env.points.size() && k < 12; ++k) {
                    le16(b, h + 129 + size_t(48 * e) + 4 * k, env.points[k].first);
                    le16(b, h + 131 + size_t(48 * e) + 4 * k, env.points[k].second);
                }
                b[h + 225 + size_t(e)] = uint8_t(env.countOverride >= 0 ? env.countOverride : int(env.points.size()));
                b[h + 227 + size_t(3 * e)] = uint8_t(env.sustain);
                b[h + 228 + size_t(3 * e)] = uint8_t(env.loopStart);
                b[h + 229 + size_t(3 * e)] = uint8_t(env.loopEnd);
                b[h + 233 + size_t(e)] = uint8_t(env.type);
            }
            b[h + 235] = uint8_t(ins.vibratoType);
            b[h + 236] = uint8_t(ins.vibratoSweep);
            b[h + 237] = uint8_t(ins.vibratoDepth);
            b[h + 238] = uint8_t(ins.vibratoRate);
            le16(b, h + 239, ins.fadeOut);
            std::vector<std::vector<uint8_t>> data;
            for (const XmSample& s : ins.samples) {
                std::vector<uint8_t> d = s.rawData;
                if (d.empty()) {
                    int previous = 0;
                    for (int16_t v : s.values) {
                        const int delta = v - previous;
                        previous = v;
                        d.push_back(uint8_t(delta));
                        if (s.sixteen)
                            d.push_back(uint8_t(delta >> 8));
                    }
                }
                const size_t sh = b.size();
                b.resize(sh + 40, 0);
                const int frameBytes = s.sixteen ? 2 : 1;
                le32(b, sh, uint32_t(s.lengthOverride >= 0 ? s.lengthOverride : int64_t(d.size())));
                le32(b, sh + 4, s.loopStart * uint32_t(frameBytes));
                le32(b, sh + 8, s.loopLength * uint32_t(frameBytes));
                b[sh + 12] = uint8_t(s.volume);
                b[sh + 13] = uint8_t(s.finetune);
                b[sh + 14] = uint8_t(s.type | (s.sixteen ? 0x10 : 0));
                b[sh + 15] = uint8_t(s.pan);
                b[sh + 16] = uint8_t(s.relativeNote);
                std::memcpy(&b[sh + 18], "sample", 6);
                data.push_back(d);
            }
            for (const auto& d : data)
                b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }
};

// A looping 8-bit sine as XM sample values.
inline XmSample xmSine(int length, int cycle, int amplitude = 100)
{
    XmSample s;
    for (int8_t v : sine8(length, cycle, amplitude))
        s.values.push_back(v);
    s.type = 1;
    s.loopLength = uint32_t(length);
    return s;
}

// IT sample compression of one channel (8- or 16-bit; one integration for 2.14, two for
// 2.15): each value goes out at the narrowest width that can carry its delta, switching width
// through the format's escape codes. escapes[0..2] count the switches made from the narrow
// widths (1-6), the middle ones (7 to bits) and the widest.
inline std::vector<uint8_t> itCompress(const std::vector<int>& values, int bits, bool twoIntegrations,
                                       int escapes[3] = nullptr)
{
    const int widest = bits + 1, escapeBits = bits == 8 ? 3 : 4, escapeCount = bits == 8 ? 8 : 16;
    const size_t blockFrames = bits == 8 ? 32768 : 16384;
    const int64_t mask = (int64_t(1) << bits) - 1;
    std::vector<uint8_t> out;
    for (size_t start = 0; start < values.size(); start += blockFrames) {
        const size_t end = std::min(values.size(), start + blockFrames);
        std::vector<uint8_t> block;
        int bit = 0;
        auto put = [&](int64_t v, int n) {
            for (int i = 0; i < n; ++i, ++bit) {
                if (bit % 8 == 0)
                    block.push_back(0);
                if ((v >> i) & 1)
                    block.back() |= uint8_t(1 << (bit % 8));
            }
        };
        auto border = [&](int w) { return (mask >> (widest - w)) - (bits == 8 ? 4 : 8); };
        auto fits = [&](int w, int64_t d) { // d signed, in the sample's range
            if (w < 7)
                return d > -(int64_t(1) << (w - 1)) && d < (int64_t(1) << (w - 1));
            if (w < widest) {
                if (w < bits && (d < -(int64_t(1) << (w - 1)) || d >= (int64_t(1) << (w - 1))))
                    return false;
                const int64_t u = d & ((int64_t(1) << w) - 1);
                return !(u > border(w) && u <= border(w) + escapeCount);
            }
            return true;
        };
        int width = widest;
        int64_t previous = 0, previousDelta = 0;
        for (size_t i = start; i < end; ++i) {
            const int64_t x = values[i];
            int64_t d = x - previous;
            previous = x;
            if (twoIntegrations) {
                const int64_t d1 = d;
                d = d1 - previousDelta;
                previousDelta = d1;
            }
            d &= mask; // to the signed range of the sample
            if (d > (mask >> 1))
                d -= mask + 1;
            int target = 1;
            while (!fits(target, d))
                ++target;
            if (target != width) {
                const int w = target < width ? target : target - 1;
                if (width < 7) {
                    put(int64_t(1) << (width - 1), width);
                    put(w - 1, escapeBits);
                } else if (width < widest) {
                    put(border(width) + w, width);
                } else {
                    put((int64_t(1) << bits) + target - 1, width);
                }
                if (escapes)
                    ++escapes[width < 7 ? 0 : width < widest ? 1 : 2];
                width = target;
            }
            put(d & (width <= bits ? (int64_t(1) << width) - 1 : mask), width);
        }
        out.push_back(uint8_t(block.size()));
        out.push_back(uint8_t(block.size() >> 8));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Unsigned 8-bit mono data from signed values.
inline std::vector<uint8_t> unsigned8(const std::vector<int8_t>& s)
{
    std::vector<uint8_t> u;
    for (int8_t v : s)
        u.push_back(uint8_t(v + 128));
    return u;
}

} // namespace modtest

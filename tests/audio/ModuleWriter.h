/*
 * Builds complete tracker modules in memory in four layouts: MOD, S3M, XM and IT. A test fills
 * plain structs, adds rows through pattern() and calls the song's bytes(), which is const and
 * returns the whole file as a byte vector. Each bytes() starts from a zeroed header, appends the
 * blocks in file order, and for S3M and IT goes back to fill in pointers once the positions are
 * known. Override fields change what a header or pointer declares, so a test can make it disagree
 * with the content. The wave helpers supply sample values, and itCompress packs them for IT.
 */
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

// Stores the high byte first, so 0x1234 becomes 0x12, 0x34. Both bytes must already exist, since
// the helper overwrites and never grows the buffer; bits above the low 16 are dropped.
inline void be16(std::vector<uint8_t>& b, size_t at, int v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Low byte first, into space the caller has already reserved. A negative value wraps, so -1 is
// stored as 0xFF, 0xFF.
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
    // The wave closes on itself only when length is a multiple of period. With period 32 and
    // amplitude 100, samples 0, 8, 16 and 24 are 0, 100, 0 and -100. The amplitude has to stay
    // within 127 to fit int8_t.
    std::vector<int8_t> s{};
    s.resize(size_t(length));
    for (int i = 0; i < length; ++i)
        s[size_t(i)] = int8_t(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
    return s;
}

// The high part lasts period / 2 samples by integer division: period 8 gives four high and four
// low, period 5 gives two high and three low.
inline std::vector<int8_t> square8(int length, int period, int amplitude = 100)
{
    std::vector<int8_t> s{};
    s.resize(size_t(length));
    for (int i = 0; i < length; ++i)
        s[size_t(i)] = int8_t((i % period) < period / 2 ? amplitude : -amplitude);
    return s;
}

// Fields are kept as plain numbers and packed into four bytes by Mod::bytes(), which keeps 12 bits
// of period, 8 of instrument, 4 of effect and 8 of parameter.
struct ModCell {
    int period = 0, instrument = 0, effect = 0, parameter = 0;
};

// The header counts in 16-bit words while data is counted in bytes, so 64 bytes of data give a
// length of 32. The loop fields are written as given and are not checked against the data.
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
    // Replaces only the length byte of the header; the order table and the patterns still follow
    // orders.
    int songLengthOverride = -1;

    // Grows the list up to index p with blank 64-row patterns, so pattern(2) on an empty song also
    // creates 0 and 1. Rows are as wide as channels is at that moment, so set channels first. A
    // later call that grows the list invalidates references returned before it.
    std::vector<std::vector<ModCell>>& pattern(int p)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<ModCell>>(64, std::vector<ModCell>(size_t(channels))));
        return patterns[size_t(p)];
    }

    // Writes the header, the patterns and the sample data back to back. The layout has no
    // pointers, so the place of each part follows from the sizes of those before it, and the order
    // of the steps here is the file format itself.
    std::vector<uint8_t> bytes() const
    {
        // The title takes 20 bytes, 31 sample headers take 30 each, then come two single bytes,
        // 128 orders and the 4-byte signature: 20 + 930 + 2 + 128 + 4 = 1084. Zero filling leaves
        // unused headers and orders blank.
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
        // Starting from 0 means pattern 0 is written even when orders is empty. Orders beyond the
        // 128 that fit the table do not count towards the highest.
        int highest = 0;
        for (size_t i = 0; i < orders.size() && i < 128; ++i) {
            b[952 + i] = uint8_t(orders[i]);
            highest = std::max(highest, orders[i]);
        }
        // Exactly four bytes are copied, so signature must hold at least four characters.
        std::memcpy(&b[1080], signature.data(), 4);
        // The highest order decides how many patterns are written, not patterns.size(). Orders {0,
        // 3} give patterns 0 to 3, which is 4096 bytes at four channels, even if only pattern 0
        // was filled in; a pattern above the highest order is left out.
        for (int p = 0; p <= highest; ++p)
            for (int row = 0; row < 64; ++row)
                for (int ch = 0; ch < channels; ++ch) {
                    ModCell c;
                    // A pattern that was never created, or a row made before channels was raised,
                    // yields blank cells, so each pattern still takes 64 * channels * 4 bytes.
                    if (p < int(patterns.size()) && ch < int(patterns[size_t(p)][size_t(row)].size()))
                        c = patterns[size_t(p)][size_t(row)][size_t(ch)];
                    // The instrument number is split over bytes one and three. Instrument 0x12,
                    // period 0x1AC, effect 0xC and parameter 0x20 become 0x11, 0xAC, 0x2C, 0x20.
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

// One occupied channel of a row. Only the fields that are set are written, and channel is cut to
// 0-31.
struct S3mEntry {
    int channel = 0;
    int note = -1;       // -1 none; else the file's byte (octave << 4 | semitone, 254 cut)
    int instrument = 0;
    int volume = -1;     // -1 none
    int effect = 0, parameter = 0; // effect 0 none; 1 = A ...
};

// Neither length nor flags is derived from data. The caller sets both to match the stored bytes:
// 100 frames of 16-bit stereo need length 100, flags 6 and 400 bytes.
struct S3mSample {
    std::vector<uint8_t> data; // as stored: unsigned, stereo as all left then all right
    uint32_t length = 0;       // frames
    int flags = 0;             // 1 loop, 2 stereo, 4 16-bit
    uint32_t loopStart = 0, loopEnd = 0;
    int volume = 64;
    uint32_t middleC = 8363;
    // Changes only the pointer in the header; the data is still appended at its usual place.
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
    // The unset marker lies far below zero so that small negative counts can be requested too: -1
    // goes into the header as 0xFFFF. The pointer table keeps its real size whatever is declared.
    int instrumentCountOverride = -100000;
    int orderCountOverride = -1;
    std::vector<int> patternPointerOverride; // -1 keeps the written one

    // The first four channels get the settings 0, 9, 2 and 11, and the remaining 28 get 255.
    S3m()
    {
        for (int i = 0; i < 32; ++i)
            channelSettings[i] = i < 4 ? uint8_t(i % 2 ? 8 + i : i) : 255;
    }

    // Missing patterns are created as 64 rows without entries. Entries are written in the order
    // they were pushed to a row, each naming its own channel. Growing the list invalidates
    // references returned earlier.
    std::vector<std::vector<S3mEntry>>& pattern(int p)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<S3mEntry>>(64));
        return patterns[size_t(p)];
    }

    // Pointers hold a position divided by 16, so a block must start on a multiple of 16 to be
    // reachable. A size of 102 is padded to 112, which is pointer 7; a size already on a boundary
    // stays as it is.
    static void align(std::vector<uint8_t>& b)
    {
        while (b.size() % 16)
            b.push_back(0);
    }

    // Reserves the pointer table after the orders, then appends instrument headers, patterns and
    // sample data, filling in each pointer as its block begins. With the default two orders, one
    // instrument and one pattern, the table starts at 98, the instrument lands at 112 (pointer 7)
    // and the pattern at 192 (pointer 12).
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
        // The table has one 16-bit slot per instrument followed by one per pattern. Its position
        // is kept because the slots can be filled only after the blocks before each target have
        // been written.
        const size_t pointerAt = b.size();
        b.resize(b.size() + size_t(2 * (ins + pats)), 0);
        // The 32 pan bytes exist in the file only when the flag is 252, and they shift everything
        // after them; for other values pans is ignored.
        if (panFlag == 252)
            b.insert(b.end(), pans, pans + 32);
        // Instrument headers.
        std::vector<size_t> headerAt;
        for (int i = 0; i < ins; ++i) {
            align(b);
            le16(b, pointerAt + size_t(2 * i), int(b.size() / 16));
            // Kept as an offset, not a pointer, because the buffer may move as it grows. The
            // sample loop at the end needs it to store the data position in this header.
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
            // The pattern is still written below at its real position; only the table entry
            // differs.
            if (p < int(patternPointerOverride.size()) && patternPointerOverride[size_t(p)] >= 0)
                pointer = patternPointerOverride[size_t(p)];
            le16(b, pointerAt + size_t(2 * (ins + p)), pointer);
            const size_t start = b.size();
            // Two bytes held for the packed size, known only after the rows are written.
            b.push_back(0);
            b.push_back(0);
            for (const std::vector<S3mEntry>& row : patterns[size_t(p)]) {
                for (const S3mEntry& e : row) {
                    uint8_t what = uint8_t(e.channel & 31);
                    // Note and instrument share one flag and are written as a pair, so an entry
                    // with only instrument 3 stores 255 for the note and then 3.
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
                // A zero byte ends the row, so a row without entries costs exactly one byte.
                b.push_back(0);
            }
            // The size includes its own two bytes: a pattern of 64 empty rows stores 66.
            le16(b, start, int(b.size() - start));
        }
        // Sample data.
        for (int i = 0; i < ins; ++i) {
            align(b);
            const S3mSample& s = samples[size_t(i)];
            const uint32_t pointer = s.pointerOverride >= 0 ? uint32_t(s.pointerOverride) : uint32_t(b.size() / 16);
            // The 24-bit pointer is split with its top byte first and the low 16 bits
            // little-endian after it: 0x12345 is stored as 0x01, 0x45, 0x23.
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
    // Zero means absent in all five fields, since bytes() leaves out the zero ones.
    int note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
};

// Loop points are given in frames and turned into bytes when written. The values are signed, and
// their differences are what ends up in the file.
struct XmSample {
    std::vector<int16_t> values; // 8-bit samples use the low byte's range
    bool sixteen = false;
    int type = 0; // loop kind in bits 0-1
    uint32_t loopStart = 0, loopLength = 0; // in frames
    int volume = 64, finetune = 0, pan = 128, relativeNote = 0;
    // An empty vector means unset, so the values are then used.
    std::vector<uint8_t> rawData; // stored as it stands instead of delta-coding the values
    int64_t lengthOverride = -1;  // the header's length in bytes
};

struct XmEnvelope {
    std::vector<std::pair<int, int>> points;
    int type = 0, sustain = 0, loopStart = 0, loopEnd = 0;
    int countOverride = -1;
};

// Stored as a 263-byte header, then one 40-byte header per sample, then the data of all those
// samples. The key map is copied unchanged and by default sends each of its 96 keys to sample 0.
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
    // Both change only the song header. Rows keep the cells they have, and the instruments in the
    // list are still all written.
    int channelOverride = -1, instrumentCountOverride = -100000;
    int packedSizeCut = -1; // the first pattern's packed size cut to this many bytes

    // The rows argument applies only to patterns this call creates, including those below p; an
    // existing pattern keeps its size. Rows take the current channels value as their width, so set
    // that first.
    std::vector<std::vector<XmCell>>& pattern(int p, int rows = 64)
    {
        while (int(patterns.size()) <= p)
            patterns.push_back(std::vector<std::vector<XmCell>>(size_t(rows), std::vector<XmCell>(size_t(channels))));
        return patterns[size_t(p)];
    }

    // Writes the song header, then each pattern with its own small header, then each instrument
    // with its samples. No pointers are stored: a reader finds the next block from the sizes in
    // the one before, so a wrong size shifts everything after it.
    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> b(336, 0);
        std::memcpy(b.data(), "Extended Module: ", 17);
        std::memcpy(&b[17], "fixture xm", 10);
        b[37] = 0x1A;
        std::memcpy(&b[38], "writer", 6);
        le16(b, 58, 0x104);
        // This size is counted from its own position: 60 + 276 = 336, where the first pattern
        // begins.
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
                    // The high bit marks a packed cell and the low five bits tell which fields
                    // follow. Note 49 with instrument 1 gives 0x83, 49, 1; an empty cell is the
                    // single byte 0x80.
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
            // The bytes are really removed and the size field below agrees with what is left, so
            // the next pattern is still found while the rows of this one end early.
            if (p == 0 && packedSizeCut >= 0)
                packed.resize(size_t(packedSizeCut));
            le16(b, h + 7, int(packed.size()));
            b.insert(b.end(), packed.begin(), packed.end());
        }
        for (const XmInstrument& ins : instruments) {
            const size_t h = b.size();
            // Only the declared number changes; one header and one data block are still written
            // for each entry in samples.
            const int count = ins.sampleCountOverride >= 0 ? ins.sampleCountOverride : int(ins.samples.size());
            b.resize(h + 263, 0);
            le32(b, h, 263);
            std::memcpy(&b[h + 4], "instrument", 10);
            le16(b, h + 27, count);
            le32(b, h + 29, 40);
            std::memcpy(&b[h + 33], ins.keyMap, 96);
            const XmEnvelope* envs[2] = {&ins.volume, &ins.pan};
            // The volume points start at 129 and the pan points at 177, 48 bytes each for 12
            // points of 4 bytes. Counts, sustain and loop positions and types sit interleaved
            // after both tables, hence the different strides of 1 and 3.
            for (int e = 0; e < 2; ++e) {
                const XmEnvelope& env = *envs[e];
                for (size_t k = 0; k < env.points.size() && k < 12; ++k) {
                    le16(b, h + 129 + size_t(48 * e) + 4 * k, env.points[k].first);
                    le16(b, h + 131 + size_t(48 * e) + 4 * k, env.points[k].second);
                }
                // The count is that of the whole list, while at most 12 points are stored, so a
                // longer list declares more than the table holds.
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
                        // Each value is stored as the difference from the one before, kept to the
                        // sample's width so that it wraps. The 8-bit values 10, 30, -100 give 10,
                        // 20 and -130, stored as 126; a reader gets 30 + 126 = 156, which is -100
                        // again.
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
                // Positions in the file are in bytes, so a loop start of 100 frames is stored as
                // 200 for a 16-bit sample.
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
            // The data waits until here because all sample headers of an instrument come before
            // the first sample's data.
            for (const auto& d : data)
                b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }
};

// A looping 8-bit sine as XM sample values.
inline XmSample xmSine(int length, int cycle, int amplitude = 100)
{
    // The loop covers the whole sample, so length should be a multiple of cycle for the end to
    // join the start smoothly.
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
    // Widths run from 1 to bits + 1. The extra width leaves the top bit free to mark a width
    // change, so 8-bit samples use up to 9 bits and 16-bit ones up to 17.
    const int widest = bits + 1, escapeBits = bits == 8 ? 3 : 4, escapeCount = bits == 8 ? 8 : 16;
    const size_t blockFrames = bits == 8 ? 32768 : 16384;
    const int64_t mask = (int64_t(1) << bits) - 1;
    std::vector<uint8_t> out;
    // Every block stands alone: its own size prefix, the widest width at the start, and the
    // running values back at zero. Empty input gives empty output.
    for (size_t start = 0; start < values.size(); start += blockFrames) {
        const size_t end = std::min(values.size(), start + blockFrames);
        std::vector<uint8_t> block;
        int bit = 0;
        // Appends the low n bits of v, lowest bit first, opening a new byte whenever the last one
        // is full. Codes run across byte borders, and the unused top bits of the final byte stay
        // zero.
        auto put = [&](int64_t v, int n) {
            for (int i = 0; i < n; ++i, ++bit) {
                if (bit % 8 == 0)
                    block.push_back(0);
                if ((v >> i) & 1)
                    block.back() |= uint8_t(1 << (bit % 8));
            }
        };
        // The codes just above this border are width changes in the middle widths. For 8-bit
        // samples border(7) is 63 - 4 = 59, which reserves 60 to 67; border(8) is 123, which
        // reserves 124 to 131.
        auto border = [&](int w) { return (mask >> (widest - w)) - (bits == 8 ? 4 : 8); };
        auto fits = [&](int w, int64_t d) { // d signed, in the sample's range
            // The lowest negative number of a narrow width is its escape code, so it cannot carry
            // a delta: width 3 holds -3 to 3 and keeps the bit pattern 100 for itself. Width 1 can
            // hold only 0.
            if (w < 7)
                return d > -(int64_t(1) << (w - 1)) && d < (int64_t(1) << (w - 1));
            if (w < widest) {
                if (w < bits && (d < -(int64_t(1) << (w - 1)) || d >= (int64_t(1) << (w - 1))))
                    return false;
                // The reserved codes are compared with the delta's raw bits. At width 7 of an
                // 8-bit sample 60 to 67 are taken, which are 60 to 63 and -64 to -61 as signed
                // numbers, leaving -60 to 59.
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
            // Encodes the change of the delta, undone by summing twice. Values 10, 20, 35 have
            // deltas 10, 10, 15 and go out as 10, 0, 5.
            if (twoIntegrations) {
                const int64_t d1 = d;
                d = d1 - previousDelta;
                previousDelta = d1;
            }
            // Only the value modulo the sample's range matters to the decoder, so a large step
            // becomes a short one the other way: from -100 to 100 in 8 bits is 200, sent as -56.
            d &= mask; // to the signed range of the sample
            if (d > (mask >> 1))
                d -= mask + 1;
            // The search ends at the widest width at the latest, because fits() accepts everything
            // there.
            int target = 1;
            while (!fits(target, d))
                ++target;
            if (target != width) {
                // Changing to the current width is meaningless, so the codes skip it and wider
                // targets move down by one. From width 7, target 9 becomes 8 and is sent as 59 + 8
                // = 67; from width 3, target 7 becomes 6.
                const int w = target < width ? target : target - 1;
                if (width < 7) {
                    put(int64_t(1) << (width - 1), width);
                    put(w - 1, escapeBits);
                } else if (width < widest) {
                    put(border(width) + w, width);
                } else {
                    // At the widest width the top bit marks the change and no target is skipped.
                    // An 8-bit block that starts with 50 sends 256 + 7 - 1 = 262 in nine bits,
                    // then 50 in seven.
                    put((int64_t(1) << bits) + target - 1, width);
                }
                // Counts are added to what the array already holds, so the caller must zero it
                // first and can sum over several calls.
                if (escapes)
                    ++escapes[width < 7 ? 0 : width < widest ? 1 : 2];
                width = target;
            }
            // At the widest width the value is masked to the sample's bits, which keeps the
            // marking top bit clear.
            put(d & (width <= bits ? (int64_t(1) << width) - 1 : mask), width);
        }
        // The 16-bit prefix counts the packed bytes only, without its own two.
        out.push_back(uint8_t(block.size()));
        out.push_back(uint8_t(block.size() >> 8));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Unsigned 8-bit mono data from signed values.
inline std::vector<uint8_t> unsigned8(const std::vector<int8_t>& s)
{
    // Moves the midpoint from 0 to 128: -128 becomes 0 and 127 becomes 255.
    std::vector<uint8_t> u;
    for (int8_t v : s)
        u.push_back(uint8_t(v + 128));
    return u;
}

// IT: a 192-byte header, the order list and offset tables, an optional extension area, the
// message, 550-byte instruments, 80-byte sample headers, packed patterns and sample data.
struct ItEntry {
    int channel = 0;
    int note = -1;       // -1 none; else the file's byte (0-119 notes, 254 cut, 255 off)
    int instrument = 0;
    int volume = -1;     // -1 none; else the column's file value (0-212)
    int effect = 0, parameter = 0; // effect 1 = A ...
};

// Points are given as (tick, value), but the file stores the value first. At most 25 are written,
// while the declared count is the list's size unless overridden.
struct ItEnvelope {
    std::vector<std::pair<int, int>> points; // (tick, value)
    int flags = 0; // as stored: 1 on, 2 loop, 4 sustain loop, 8 carry, 0x80 filter
    int loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    int countOverride = -1;
};

struct ItInstrument {
    int newNoteAction = 0, duplicateType = 0, duplicateAction = 0, fadeOut = 0;
    int pitchPanSeparation = 0, pitchPanCentre = 60, globalVolume = 128, defaultPan = 0x80 | 32;
    int cutoff = 0, resonance = 0, midiChannel = 0;
    int sample = 1;                 // every note plays this sample at its own pitch
    // Applied after the default map, so a later pair for the same index wins. The pair {60, (72 <<
    // 8) | 2} makes key 60 play sample 2 at note 72.
    std::vector<std::pair<int, int>> keyMapOverride; // (note index, (note << 8) | sample)
    ItEnvelope envelopes[3];        // volume, pan, pitch
    bool badMagic = false;
};

// For stereo, values holds both channels one after the other, so its size is twice the frame count
// written to the header.
struct ItSample {
    std::vector<int> values;        // signed; stereo: all left values, then all right ones
    bool sixteen = false, stereo = false, compressed = false, twice = false, unsignedData = false;
    int loop = 0;                   // 0 none, 1 forward, 2 ping-pong
    uint32_t loopStart = 0, loopEnd = 0;
    int volume = 64, globalVolume = 64, pan = 32;
    uint32_t middleC = 8363;
    int vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
    std::string name = "sample";
    int64_t lengthOverride = -1;
    bool badMagic = false;
    std::vector<uint8_t> rawData;   // stored as it stands instead of the values
};

struct It {
    int flags = 0x08;               // linear slides, sample mode
    int compatible = 0x214;
    int globalVolume = 128, mixVolume = 128, speed = 6, tempo = 125;
    uint8_t pans[64], volumes[64];
    std::vector<int> orders = {0, 255};
    std::vector<ItInstrument> instruments;
    std::vector<ItSample> samples;
    std::vector<std::vector<std::vector<ItEntry>>> patterns; // [pattern][row] -> entries
    std::vector<int> patternRows;
    std::vector<int> patternOffsetOverride; // -1 keeps the written one
    // Sets how many patterns get a slot in the offset table. Slots beyond the list keep offset 0,
    // and listed patterns beyond this number are not written. patternCountOverride, in contrast,
    // changes only the header's number.
    int declaredPatterns = -1;
    std::string message;
    int64_t messageOffsetOverride = -1;
    std::vector<uint8_t> extension; // chunks written after the offset tables
    // As in S3m, the far negative marker leaves small negative counts available; the tables and
    // blocks are still laid out from the real lists.
    int orderCountOverride = -100000, instrumentCountOverride = -100000, sampleCountOverride = -100000;
    int patternCountOverride = -1;

    It()
    {
        for (int i = 0; i < 64; ++i) {
            pans[i] = 32;
            volumes[i] = 64;
        }
    }

    // Keeps patterns and patternRows the same length, which bytes() relies on when it reads the
    // row count of each pattern, so patterns should be added only through here. pattern(2, 32) on
    // an empty song creates three patterns of 32 rows.
    std::vector<std::vector<ItEntry>>& pattern(int p, int rows = 64)
    {
        while (int(patterns.size()) <= p) {
            patterns.push_back(std::vector<std::vector<ItEntry>>(size_t(rows)));
            patternRows.push_back(rows);
        }
        return patterns[size_t(p)];
    }

    // An effect plugin chunk "FXnn": 128 bytes of information (routing flags at 8, the
    // library name at 64), the parameter block's size and the block.
    static std::vector<uint8_t> pluginChunk(int slot, const char* library, int routing, std::vector<float> params,
                                            int paramSizeOverride = -1, int lengthOverride = -1)
    {
        // The 128 bytes of information plus four for the parameter size. The library name starts
        // at 64, so it has at most 64 bytes before it would run into that size.
        std::vector<uint8_t> body(132, 0);
        body[8] = uint8_t(routing);
        std::memcpy(&body[64], library, std::strlen(library));
        le32(body, 128, uint32_t(paramSizeOverride >= 0 ? paramSizeOverride : int(params.size() * 4)));
        for (float f : params) {
            // The float's bit pattern is copied into an integer so that le32 fixes the byte order
            // whatever the host uses. Two parameters make the body 132 + 8 = 140 bytes.
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            body.resize(body.size() + 4);
            le32(body, body.size() - 4, bits);
        }
        // The slot is written as two decimal digits, so it must be 0 to 99; slot 12 gives FX12.
        std::vector<uint8_t> c = {'F', 'X', uint8_t('0' + slot / 10), uint8_t('0' + slot % 10), 0, 0, 0, 0};
        // Cuts or zero-pads the body before its size is taken, so the chunk length stays true
        // while the parameter size inside may claim more than is there.
        if (lengthOverride >= 0)
            body.resize(size_t(lengthOverride));
        le32(c, 4, uint32_t(body.size()));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    }

    // Frames a body with a four-character id and its length, which does not count the eight bytes
    // of framing. The id must supply at least four bytes.
    static std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> c(8, 0);
        std::memcpy(c.data(), id, 4);
        le32(c, 4, uint32_t(body.size()));
        c.insert(c.end(), body.begin(), body.end());
        return c;
    }

    // Picks the first form that applies: raw bytes as given, compressed blocks, or plain
    // little-endian values. The sample header is written elsewhere from the same fields, so its
    // flags describe this choice only when rawData is empty.
    std::vector<uint8_t> sampleData(const ItSample& s) const
    {
        if (!s.rawData.empty())
            return s.rawData;
        const int bits = s.sixteen ? 16 : 8;
        std::vector<uint8_t> d;
        if (s.compressed) {
            // Each channel is compressed by itself, all left blocks before all right ones, so the
            // running values never mix channels.
            const size_t half = s.stereo ? s.values.size() / 2 : s.values.size();
            for (int ch = 0; ch < (s.stereo ? 2 : 1); ++ch) {
                std::vector<int> part(s.values.begin() + long(ch * half), s.values.begin() + long((ch + 1) * half));
                std::vector<uint8_t> packed = itCompress(part, bits, s.twice);
                d.insert(d.end(), packed.begin(), packed.end());
            }
            return d;
        }
        for (int v : s.values) {
            // Adds half the range for unsigned storage: 128 in 8 bits, 32768 in 16, so silence is
            // stored as the midpoint.
            const int u = s.unsignedData ? v + (1 << (bits - 1)) : v;
            d.push_back(uint8_t(u));
            if (s.sixteen)
                d.push_back(uint8_t(u >> 8));
        }
        return d;
    }

    // Reserves the offset table after the orders, then appends the extension, message,
    // instruments, sample headers, patterns and sample data, entering each offset as its block
    // begins. Unlike S3M, offsets are plain byte positions, so no padding is needed.
    std::vector<uint8_t> bytes() const
    {
        const int ins = int(instruments.size()), smp = int(samples.size());
        const int pats = declaredPatterns >= 0 ? declaredPatterns : int(patterns.size());
        std::vector<uint8_t> b(192, 0);
        std::memcpy(b.data(), "IMPM", 4);
        std::memcpy(&b[4], "fixture it", 10);
        le16(b, 32, orderCountOverride != -100000 ? orderCountOverride : int(orders.size()));
        le16(b, 34, instrumentCountOverride != -100000 ? instrumentCountOverride : ins);
        le16(b, 36, sampleCountOverride != -100000 ? sampleCountOverride : smp);
        le16(b, 38, patternCountOverride >= 0 ? patternCountOverride : pats);
        le16(b, 40, 0x217);
        le16(b, 42, compatible);
        le16(b, 44, flags);
        b[48] = uint8_t(globalVolume);
        b[49] = uint8_t(mixVolume);
        b[50] = uint8_t(speed);
        b[51] = uint8_t(tempo);
        b[52] = 128;
        le16(b, 54, int(message.size()));
        std::memcpy(&b[64], pans, 64);
        std::memcpy(&b[128], volumes, 64);
        for (int o : orders)
            b.push_back(uint8_t(o));
        // Four bytes per slot in the order instruments, samples, patterns. With two instruments
        // and three samples, pattern 0 has slot 5, at table + 20.
        const size_t table = b.size();
        b.resize(b.size() + size_t(4 * (ins + smp + pats)), 0);
        b.insert(b.end(), extension.begin(), extension.end());
        if (!message.empty()) {
            le32(b, 56, uint32_t(messageOffsetOverride >= 0 ? messageOffsetOverride : int64_t(b.size())));
            b.insert(b.end(), message.begin(), message.end());
        }
        for (int i = 0; i < ins; ++i) {
            const ItInstrument& in = instruments[size_t(i)];
            const size_t h = b.size();
            le32(b, table + size_t(4 * i), uint32_t(h));
            b.resize(h + 550, 0);
            std::memcpy(&b[h], in.badMagic ? "IMPX" : "IMPI", 4);
            b[h + 17] = uint8_t(in.newNoteAction);
            b[h + 18] = uint8_t(in.duplicateType);
            b[h + 19] = uint8_t(in.duplicateAction);
            le16(b, h + 20, in.fadeOut);
            b[h + 22] = uint8_t(in.pitchPanSeparation);
            b[h + 23] = uint8_t(in.pitchPanCentre);
            b[h + 24] = uint8_t(in.globalVolume);
            b[h + 25] = uint8_t(in.defaultPan);
            b[h + 30] = 1;
            std::memcpy(&b[h + 32], "instrument", 10);
            b[h + 58] = uint8_t(in.cutoff);
            b[h + 59] = uint8_t(in.resonance);
            b[h + 60] = uint8_t(in.midiChannel);
            for (int n = 0; n < 120; ++n) {
                b[h + 64 + size_t(2 * n)] = uint8_t(n);
                b[h + 65 + size_t(2 * n)] = uint8_t(in.sample);
            }
            for (const auto& [n, v] : in.keyMapOverride) {
                b[h + 64 + size_t(2 * n)] = uint8_t(v >> 8);
                b[h + 65 + size_t(2 * n)] = uint8_t(v);
            }
            for (int e = 0; e < 3; ++e) {
                const ItEnvelope& env = in.envelopes[e];
                // Each envelope takes 82 bytes: 6 of settings, 25 points of 3 bytes and one left
                // zero. The three start at 304, 386 and 468 and fill the instrument's 550 bytes
                // exactly.
                const size_t at = h + 304 + size_t(82 * e);
                b[at] = uint8_t(env.flags);
                b[at + 1] = uint8_t(env.countOverride >= 0 ? env.countOverride : int(env.points.size()));
                b[at + 2] = uint8_t(env.loopStart);
                b[at + 3] = uint8_t(env.loopEnd);
                b[at + 4] = uint8_t(env.sustainStart);
                b[at + 5] = uint8_t(env.sustainEnd);
                for (size_t k = 0; k < env.points.size() && k < 25; ++k) {
                    b[at + 6 + 3 * k] = uint8_t(env.points[k].second);
                    le16(b, at + 7 + 3 * k, env.points[k].first);
                }
            }
        }
        // The sample data comes after the patterns, so these offsets are kept to fill in each
        // header's data position at the end.
        std::vector<size_t> sampleHeaders;
        for (int i = 0; i < smp; ++i) {
            const ItSample& s = samples[size_t(i)];
            const size_t h = b.size();
            sampleHeaders.push_back(h);
            le32(b, table + size_t(4 * (ins + i)), uint32_t(h));
            b.resize(h + 80, 0);
            std::memcpy(&b[h], s.badMagic ? "IMPX" : "IMPS", 4);
            b[h + 17] = uint8_t(s.globalVolume);
            // A ping-pong loop needs both the loop bit and its own. A 16-bit stereo sample with
            // loop 2 gives 0x01 + 0x02 + 0x04 + 0x10 + 0x40 = 0x57.
            b[h + 18] = uint8_t(0x01 | (s.sixteen ? 0x02 : 0) | (s.stereo ? 0x04 : 0) | (s.compressed ? 0x08 : 0) |
                                (s.loop ? 0x10 : 0) | (s.loop == 2 ? 0x40 : 0));
            b[h + 19] = uint8_t(s.volume);
            std::memcpy(&b[h + 20], s.name.data(), std::min<size_t>(s.name.size(), 26));
            b[h + 46] = uint8_t((s.unsignedData ? 0 : 0x01) | (s.twice ? 0x04 : 0));
            b[h + 47] = uint8_t(s.pan);
            const size_t frames = s.stereo ? s.values.size() / 2 : s.values.size();
            le32(b, h + 48, uint32_t(s.lengthOverride >= 0 ? s.lengthOverride : int64_t(frames)));
            le32(b, h + 52, s.loopStart);
            le32(b, h + 56, s.loopEnd);
            le32(b, h + 60, s.middleC);
            b[h + 76] = uint8_t(s.vibratoSpeed);
            b[h + 77] = uint8_t(s.vibratoDepth);
            b[h + 78] = uint8_t(s.vibratoRate);
            b[h + 79] = uint8_t(s.vibratoType);
        }
        for (int p = 0; p < pats; ++p) {
            // Stays 0 for a declared pattern that has no content, so its slot points at no block.
            uint32_t at = 0;
            if (p < int(patterns.size())) {
                at = uint32_t(b.size());
                std::vector<uint8_t> packed;
                for (const std::vector<ItEntry>& row : patterns[size_t(p)]) {
                    for (const ItEntry& e : row) {
                        uint8_t mask = uint8_t((e.note >= 0 ? 1 : 0) | (e.instrument ? 2 : 0) | (e.volume >= 0 ? 4 : 0) |
                                               (e.effect ? 8 : 0));
                        // The high bit says that a mask byte follows, and it is set for every
                        // entry, so no mask is left to be remembered from an earlier row. Channel
                        // 2 with note 60, effect 1 and parameter 6 gives 0x83, 0x09, 60, 1, 6.
                        packed.push_back(uint8_t(0x80 | (e.channel + 1)));
                        packed.push_back(mask);
                        if (mask & 1)
                            packed.push_back(uint8_t(e.note));
                        if (mask & 2)
                            packed.push_back(uint8_t(e.instrument));
                        if (mask & 4)
                            packed.push_back(uint8_t(e.volume));
                        if (mask & 8) {
                            packed.push_back(uint8_t(e.effect));
                            packed.push_back(uint8_t(e.parameter));
                        }
                    }
                    // Ends the row. Channel bytes have their high bit set, so they cannot be
                    // mistaken for this zero.
                    packed.push_back(0);
                }
                // The 8-byte pattern header holds the packed size, which does not count the
                // header, then the row count and four zero bytes.
                b.resize(at + 8, 0);
                le16(b, at, int(packed.size()));
                le16(b, at + 2, patternRows[size_t(p)]);
                b.insert(b.end(), packed.begin(), packed.end());
            }
            // Only the table entry changes; a pattern that exists has already been written at its
            // real position.
            if (p < int(patternOffsetOverride.size()) && patternOffsetOverride[size_t(p)] >= 0)
                at = uint32_t(patternOffsetOverride[size_t(p)]);
            le32(b, table + size_t(4 * (ins + smp + p)), at);
        }
        for (int i = 0; i < smp; ++i) {
            le32(b, sampleHeaders[size_t(i)] + 72, uint32_t(b.size()));
            const std::vector<uint8_t> d = sampleData(samples[size_t(i)]);
            b.insert(b.end(), d.begin(), d.end());
        }
        return b;
    }
};

// A looping 8-bit sine as IT sample values.
inline ItSample itSine(int length, int cycle, int amplitude = 100)
{
    // The loop end is the position after the last frame, so the loop spans the whole sample; use a
    // length that is a multiple of cycle to avoid a jump at the seam.
    ItSample s;
    for (int8_t v : sine8(length, cycle, amplitude))
        s.values.push_back(v);
    s.loop = 1;
    s.loopEnd = uint32_t(length);
    return s;
}

} // namespace modtest

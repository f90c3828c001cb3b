/*
 * Turns one Stream description into both an encoded bitstream and the samples expected from it.
 * stream() joins the frames that frame() packs through BitWriter, while reference() never reads
 * those bytes: it takes the same bands and calls the same code function again. That function must
 * therefore return the same value each time for the same arguments. Both sides get their step
 * counts from table(), and each channel's Synthesis carries its history from slot to slot, so
 * slots must be fed in time order.
 */
#pragma once
// Layer II streams written bit by bit from chosen quantised codes, and an independent
// reference decode: the codes dequantised and run through the synthesis filterbank in its
// direct textbook form (matrixing into a shifting 1024-value vector, then windowing) in
// double precision.
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace mp2test {

struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 0; // bits used in the last byte
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            // Zero means that no byte exists yet or that the last one is full, so back() below has
            // a byte to write to.
            if (used == 0)
                bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1u) << (7 - used));
            used = (used + 1) & 7;
        }
    }
};

// The values are the header's two version bits and also pick the row of kFrequencies; row 1 is
// reserved and holds zeros.
enum Version { MPEG1 = 3, MPEG2 = 2, MPEG25 = 0 };

const int kFrequencies[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
const int kRates1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const int kRatesLow[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// The allocation tables of the standard: bits per subband and steps per allocation value.
struct Table {
    int limit;
    std::function<int(int)> bits;
    std::function<int(int, int)> steps;
};

// perChannelRate is in kbit/s. Each row of steps has as many entries as the subband's allocation
// bits can express, so an allocation beyond the field would read past the row.
inline Table table(int version, int frequency, int perChannelRate)
{
    // Static, so the lambdas can use the rows without a capture and after this function returns.
    static const int high[16] = {0, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    static const int mid[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 65535};
    static const int low[8] = {0, 3, 5, 7, 9, 15, 31, 65535};
    static const int top[4] = {0, 3, 5, 65535};
    static const int narrowHigh[16] = {0, 3, 5, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
    static const int narrowLow[8] = {0, 3, 5, 9, 15, 31, 63, 127};
    static const int lsfHigh[16] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383};
    static const int lsfTop[4] = {0, 3, 5, 9};
    if (version != MPEG1)
        return {30, [](int sb) { return sb < 4 ? 4 : sb < 11 ? 3 : 2; },
                [](int sb, int a) { return sb < 4 ? lsfHigh[a] : sb < 11 ? narrowLow[a] : lsfTop[a]; }};
    if (perChannelRate <= 48)
        return {frequency == 32000 ? 12 : 8, [](int sb) { return sb < 2 ? 4 : 3; },
                [](int sb, int a) { return sb < 2 ? narrowHigh[a] : narrowLow[a]; }};
    // For example, 192 kbit/s stereo is 96 per channel: 27 subbands at 48000 Hz, 30 at 44100 Hz.
    int limit = perChannelRate <= 80 || frequency == 48000 ? 27 : 30;
    return {limit, [](int sb) { return sb < 11 ? 4 : sb < 23 ? 3 : 2; },
            [](int sb, int a) { return sb < 3 ? high[a] : sb < 11 ? mid[a] : sb < 23 ? low[a] : top[a]; }};
}

struct Band {
    int subband;
    // At least 1 in a listed band, because reference() divides by its step count.
    int allocation;
    int scale; // scale-factor index, the same for the three parts
};

struct Stream {
    Version version = MPEG1;
    int frequencyIndex = 1;
    int bitrateIndex = 10;
    int mode = 0; // 0 stereo, 1 joint, 2 dual, 3 mono
    int modeExtension = 0;
    bool crc = false;
    int frames = 10;
    std::vector<Band> bands;
    // The code of channel ch, subband sb, time slot t (0..35) of frame f; kept in range.
    std::function<int(int f, int ch, int sb, int t)> code = [](int f, int ch, int sb, int t) { return (f * 7 + ch * 3 + sb + t) % 3; };

    int channels() const { return mode == 3 ? 1 : 2; }
    int frequency() const { return kFrequencies[version][frequencyIndex]; }
    int bitrate() const { return version == MPEG1 ? kRates1[bitrateIndex] : kRatesLow[bitrateIndex]; }
    // The division drops the remainder, matching the padding bit that frame() writes as 0: 192
    // kbit/s gives 576 bytes at 48000 Hz and 626 at 44100 Hz.
    int frameBytes() const { return 144000 * bitrate() / frequency(); }
    Table allocation() const { return table(version, frequency(), bitrate() / (mode == 3 ? 1 : 2)); }
    // From this subband up, both channels share one allocation and one set of codes. 32 lies above
    // every limit, so nothing is shared outside joint stereo.
    int bound() const { return mode == 1 ? 4 + 4 * modeExtension : 32; }
    int steps(int sb, int allocation) const { return this->allocation().steps(sb, allocation); }
};

// Three codes share one number where that saves bits: 27, 125 and 729 combinations fit in 5, 7 and
// 10 bits. Zero means the codes are written singly.
inline int groupBits(int steps) { return steps == 3 ? 5 : steps == 5 ? 7 : steps == 9 ? 10 : 0; }
inline int codeBits(int steps)
{
    int b = 0;
    while ((1 << b) <= steps)
        ++b;
    return b;
}

inline std::vector<uint8_t> frame(const Stream& s, int f)
{
    BitWriter w;
    w.put(0x7FF, 11);
    w.put(uint32_t(s.version), 2);
    w.put(2, 2); // layer II
    w.put(s.crc ? 0 : 1, 1);
    w.put(uint32_t(s.bitrateIndex), 4);
    w.put(uint32_t(s.frequencyIndex), 2);
    w.put(0, 2);
    w.put(uint32_t(s.mode), 2);
    w.put(uint32_t(s.modeExtension), 2);
    w.put(0, 4);
    if (s.crc)
        w.put(0xBEEF, 16); // never checked
    Table t = s.allocation();
    int channels = s.channels(), bound = s.bound();
    // Subbands without a band keep allocation 0 and get neither scale factors nor samples; of two
    // bands for one subband, the last counts.
    int alloc[32] = {}, scale[32] = {};
    for (const Band& b : s.bands) {
        alloc[b.subband] = b.allocation;
        scale[b.subband] = b.scale;
    }
    for (int sb = 0; sb < t.limit; ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch)
            w.put(uint32_t(alloc[sb]), t.bits(sb));
    // Selection and scale factors go out for each channel even above the bound, where only
    // allocation and codes are shared.
    for (int sb = 0; sb < t.limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (alloc[sb])
                w.put(2, 2); // one scale factor for the three parts
    for (int sb = 0; sb < t.limit; ++sb)
        for (int ch = 0; ch < channels; ++ch)
            if (alloc[sb])
                w.put(uint32_t(scale[sb]), 6);
    for (int gr = 0; gr < 12; ++gr)
        for (int sb = 0; sb < t.limit; ++sb)
            for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                if (!alloc[sb])
                    continue;
                int steps = t.steps(sb, alloc[sb]);
                int c[3];
                for (int r = 0; r < 3; ++r)
                    c[r] = s.code(f, ch, sb, gr * 3 + r);
                // The first code is the lowest digit: codes 2, 0, 1 at 3 steps give 2 + 3 * (0 + 3
                // * 1) = 11. A code not below steps would corrupt its neighbours.
                if (groupBits(steps))
                    w.put(uint32_t(c[0] + steps * (c[1] + steps * c[2])), groupBits(steps));
                else
                    for (int r = 0; r < 3; ++r)
                        w.put(uint32_t(c[r]), codeBits(steps));
            }
    std::vector<uint8_t> out = w.bytes;
    // Zeros fill the unused rest, but a longer frame is cut, so the bands must fit the bit rate
    // for the stream to match reference().
    out.resize(size_t(s.frameBytes()), 0);
    return out;
}

inline std::vector<uint8_t> stream(const Stream& s)
{
    std::vector<uint8_t> out;
    for (int f = 0; f < s.frames; ++f) {
        std::vector<uint8_t> b = frame(s, f);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// The direct synthesis: one per channel.
class Synthesis {
public:
    // Only the pointer is kept: the 512 window values must outlive this object.
    explicit Synthesis(const float* window) : window_(window) {}
    void slot(const double* subbands, std::vector<double>& out)
    {
        // Runs downwards so that each value is moved before its place is overwritten.
        for (int i = 1023; i >= 64; --i)
            v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k)
                sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * subbands[k];
            v_[i] = sum;
        }
        double u[512];
        // Each 128-value block spans two slots' vectors: the first 32 values come from the newer,
        // the last 32 from the older.
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                u[i * 64 + j] = v_[i * 128 + j];
                u[i * 64 + 32 + j] = v_[i * 128 + 96 + j];
            }
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 16; ++i)
                sum += u[j + 32 * i] * window_[j + 32 * i];
            out.push_back(sum);
        }
    }

private:
    const float* window_;
    double v_[1024] = {};
};

// Unclipped reference output, interleaved, in units of full scale.
inline std::vector<double> reference(const Stream& s, const float* window)
{
    int channels = s.channels(), bound = s.bound();
    const size_t count = static_cast<size_t>(channels);
    std::vector<Synthesis> synth(count, Synthesis(window));
    std::vector<std::vector<double>> pcm(count);
    for (int f = 0; f < s.frames; ++f)
        for (int t = 0; t < 36; ++t)
            for (int ch = 0; ch < channels; ++ch) {
                double sub[32] = {};
                for (const Band& b : s.bands) {
                    int steps = s.steps(b.subband, b.allocation);
                    int c = s.code(f, b.subband < bound ? ch : 0, b.subband, t);
                    // Codes become odd-symmetric fractions: 0, 1, 2 at 3 steps give -2/3, 0, 2/3.
                    // Scale index 3 is a gain of 1, and every 3 more halve it.
                    sub[b.subband] = (2.0 * c - (steps - 1)) / steps * std::pow(2.0, 1.0 - b.scale / 3.0);
                }
                synth[size_t(ch)].slot(sub, pcm[size_t(ch)]);
            }
    std::vector<double> out;
    for (size_t i = 0; i < pcm[0].size(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.push_back(pcm[size_t(ch)][i]);
    return out;
}

} // namespace mp2test

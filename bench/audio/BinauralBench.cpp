// The binaural downmix's encode of 1024 frames beside a plain loop doing the same work: seven
// pairs of order-14 filters after delay lines, and two second-order sections for the LFE.
#include "audio/dsp/downmix/DownmixBinaural.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace SONO;

// Both benchmarks process this many frames in a pass, so their times per pass compare directly.
constexpr uint32_t kFrames = 1024;
// Goes into the profile and also sets the length of PlainFilter's line, which keeps the two sides'
// delays alike.
constexpr int kDelay = 24;
const float kB[15] = {0.3f, 0.1f, -0.05f, 0.02f, 0.01f, -0.01f, 0.005f, 0.003f, -0.002f, 0.001f, 0.001f, 0, 0, 0, 0.0005f};
// The first coefficient is 1, so PlainFilter can leave out the division by it.
const float kA[15] = {1, -0.4f, 0.1f, -0.02f, 0.01f, 0.005f, -0.002f, 0.001f, 0, 0, 0, 0, 0, 0, 0.0001f};

void put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// The size counts the body without the 8 bytes of id and size: a 4-byte body makes a 12-byte
// chunk. No pad byte is added, and the bodies built here all have even sizes.
std::string chunk(const char* id, const std::string& body)
{
    std::string s(id, 4);
    put32(s, uint32_t(body.size()));
    return s + body;
}

// A profile under a key of exponent 1, where enciphering is only the chaining XOR.
std::string writeProfile()
{
    std::string filter;
    put32(filter, kDelay);
    filter.append(reinterpret_cast<const char*>(kB), sizeof kB);
    filter.append(reinterpret_cast<const char*>(kA), sizeof kA);
    // The explicit length is needed because the literal contains zero bytes, at which a plain
    // string constructor would stop.
    std::string list = "SPKL" + chunk("SPKH", std::string("\1\0\0\0", 4));
    // Seven entries, each with the same filter twice, make the 14 filters that the plain loop also
    // runs.
    for (uint32_t index : {0u, 2u, 4u, 6u, 8u, 10u, 12u}) {
        std::string body;
        put32(body, index);
        list += chunk("SPKR", body + filter + filter);
    }
    std::string plain = chunk("LIST", list);
    std::string head = "BNRL" + chunk("FRMT", std::string("\1\0\0\0", 4));
    std::string file = "RIFF";
    put32(file, uint32_t(head.size() + plain.size()));
    file += head;
    uint64_t chain = 0;
    // A block carries seven bytes and, in the eighth, how many of them count. The 1844 bytes here
    // take 264 blocks, the last holding 3 bytes and zeros.
    for (size_t i = 0; i < plain.size(); i += 7) {
        uint8_t block[8] = {};
        size_t n = std::min<size_t>(7, plain.size() - i);
        std::memcpy(block, plain.data() + i, n);
        block[7] = uint8_t(n);
        uint64_t m;
        std::memcpy(&m, block, 8);
        // Starting from zero, the first block is stored as it is, and each later one is XORed with
        // the low 62 bits of the block stored before it.
        chain = m ^ (chain & 0x3FFFFFFFFFFFFFFFull);
        file.append(reinterpret_cast<const char*>(&chain), 8);
    }
    std::string path = std::string(VOSSIK_BINARY_DIR) + "/sono_bench_binaural.bin";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    return path;
}

// The fixed seed gives both benchmarks the same input.
std::vector<float> noise(size_t n)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

void BM_BinauralEncode(benchmark::State& state)
{
    DownmixBinaural d;
    // The profile is set before init, whose result then tells whether it could be used.
    d.setProfile(writeProfile().c_str(), BinauralKey{1, ~0ull, 0});
    if (d.init(4096, 48000, 2) != RESULT_OK) {
        state.SkipWithError("profile did not load");
        return;
    }
    std::vector<float> in = noise(kFrames * 8), out(kFrames * 2);
    for (auto _ : state) {
        d.encode(in.data(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    d.shutdown();
}
BENCHMARK(BM_BinauralEncode);

// The same arithmetic written as a bare loop.
struct PlainFilter {
    float b[15], a[15], s[14] = {};
    float line[kDelay] = {};
    int cursor = 0;
    float run(float x)
    {
        // The sample is stored, the cursor moves on, and the oldest slot is read: what the first
        // call puts in slot 0 comes out in the 24th.
        line[cursor] = x;
        cursor = cursor + 1 == kDelay ? 0 : cursor + 1;
        x = line[cursor];
        float y = b[0] * x + s[0];
        // Ascending order matters, because each state takes the next one's value from the previous
        // sample, before that is overwritten.
        for (int i = 0; i < 13; ++i)
            s[i] = b[i + 1] * x - a[i + 1] * y + s[i + 1];
        s[13] = b[14] * x - a[14] * y;
        return y;
    }
};

struct PlainSection {
    float b0 = 0.0007f, b1 = 0.0013f, b2 = 0.0007f, a1 = -1.92f, a2 = 0.93f, s0 = 0, s1 = 0;
    float run(float x)
    {
        float y = b0 * x + s0;
        // Must precede the next line, as it needs the old s1.
        s0 = b1 * x - a1 * y + s1;
        s1 = b2 * x - a2 * y;
        return y;
    }
};

void BM_PlainFilterLoop(benchmark::State& state)
{
    // Filters 2p and 2p + 1 serve the left and right ear of pair p. Each keeps its own history,
    // which carries on from pass to pass.
    std::vector<PlainFilter> filters(14);
    for (PlainFilter& f : filters) {
        std::memcpy(f.b, kB, sizeof kB);
        std::memcpy(f.a, kA, sizeof kA);
    }
    PlainSection low[2];
    // Channel 3 is left out: it is the LFE, which goes through the two sections in series and then
    // to both ears.
    const int source[7] = {0, 1, 2, 4, 5, 6, 7};
    std::vector<float> in = noise(kFrames * 8), out(kFrames * 2);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kFrames; ++i) {
            const float* x = &in[i * 8];
            float l = 0, r = 0;
            for (int p = 0; p < 7; ++p) {
                l += filters[2 * p].run(x[source[p]]);
                r += filters[2 * p + 1].run(x[source[p]]);
            }
            float lfe = low[1].run(low[0].run(x[3]));
            out[i * 2] = (l + lfe) * 0.5f;
            out[i * 2 + 1] = (r + lfe) * 0.5f;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainFilterLoop);

} // namespace

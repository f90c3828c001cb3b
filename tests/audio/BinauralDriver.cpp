// Loads a binaural profile and runs the downmix for binaural_oracle_test.py.
// usage: binaural_driver PROFILE EXPONENT MODULUS CHAIN RATE SPEAKERMODE [CHANNELS IN OUT]
//   prints the init result, then the profile: versions, identification, each stored pair's
//   delay lengths and coefficients; IN: float32 frames of CHANNELS; OUT: float32 stereo frames.
#include "audio/dsp/downmix/DownmixBinaural.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Exits with 2 for a wrong argument count or a refused profile and with 1 when OUT cannot be
// opened. A failed init is not an exit code: it is printed in the result line.
int main(int argc, char** argv)
{
    using namespace SONO;
    // argc includes the program name, so these are six arguments, or nine with the encode part.
    if (argc != 7 && argc != 10) {
        std::fprintf(stderr, "usage: binaural_driver PROFILE EXPONENT MODULUS CHAIN RATE SPEAKERMODE [CHANNELS IN OUT]\n");
        return 2;
    }
    // Base 0 accepts decimal as well as hexadecimal with a 0x prefix.
    BinauralKey key{std::strtoull(argv[2], nullptr, 0), std::strtoull(argv[3], nullptr, 0), std::strtoull(argv[4], nullptr, 0)};
    DownmixBinaural d;
    if (d.setProfile(argv[1], key) != RESULT_OK)
        return 2;
    int r = d.init(1024 * 4, std::atoi(argv[5]), std::atoi(argv[6]));
    std::printf("result %d status %d\n", r, DownmixBinaural::lastStatus());
    const BinauralProfileData& p = d.profile();
    // The profile's contents are printed only after a successful init.
    if (r == RESULT_OK) {
        std::printf("versions %u %u %u\n", p.formatVersion, p.profileVersion, p.filterVersion);
        std::printf("identification %" PRIu64 " %" PRIu64 "\n", p.identification[0], p.identification[1]);
        for (int set = 0; set < 2; ++set)
            for (int slot = 0; slot < 8; ++slot)
                if (const BinauralFilterPair* pair = p.sets[set][slot])
                    for (const BinauralFilter* f : {&pair->left, &pair->right}) {
                        // Set, slot and delay length lead the line, then come the b and a
                        // coefficients, left filter before right. Empty slots print nothing. Nine
                        // significant digits are enough to restore a float exactly.
                        std::printf("filter %d %d %u", set, slot, f->delayLength);
                        for (float v : f->b)
                            std::printf(" %.9g", double(v));
                        for (float v : f->a)
                            std::printf(" %.9g", double(v));
                        std::printf("\n");
                    }
    }
    int rc = 0;
    if (argc == 10) {
        const int channels = std::atoi(argv[7]);
        d.setInputChannels(channels);
        std::vector<float> in, out;
        if (FILE* f = std::fopen(argv[8], "rb")) {
            float v;
            while (std::fread(&v, 4, 1, f) == 1)
                in.push_back(v);
            std::fclose(f);
        }
        // Counts whole frames only: 10 floats in 4 channels give 2 frames. A channel count of zero
        // or less gives no frames and avoids the division.
        const uint32_t frames = channels > 0 ? uint32_t(in.size() / size_t(channels)) : 0;
        out.resize(size_t(frames) * 2);
        std::printf("encode %d\n", d.encode(in.data(), out.data(), frames));
        if (FILE* f = std::fopen(argv[9], "wb")) {
            std::fwrite(out.data(), 4, out.size(), f);
            std::fclose(f);
        } else {
            rc = 1;
        }
    }
    d.shutdown();
    return rc;
}

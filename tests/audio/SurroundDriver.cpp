// Runs the surround encoder over a raw file for surround_oracle_test.py.
// usage: surround_driver MODE RATE LIMITER LFE_CUTOFF IN OUT
//   IN: float32 frames of eight planes in encoder order; OUT: float32 frames of six planes.
#include "audio/dsp/downmix/SurroundEncoder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    using namespace SONO;
    // Six arguments plus the program name. Wrong usage exits with 2, failures further on with 1.
    if (argc != 7) {
        std::fprintf(stderr, "usage: surround_driver MODE RATE LIMITER LFE_CUTOFF IN OUT\n");
        return 2;
    }
    SurroundSettings s;
    // atoi turns text without a leading number into 0, a mode that init refuses.
    s.mode = std::atoi(argv[1]);
    s.sampleRate = std::atoi(argv[2]);
    s.limiter = std::atoi(argv[3]) != 0;
    s.lfeCutoff = float(std::atof(argv[4]));
    FILE* f = std::fopen(argv[5], "rb");
    if (!f)
        return 1;
    std::vector<float> in;
    float frame[8];
    // Reads whole frames of 32 bytes, so an incomplete frame at the end is dropped.
    while (std::fread(frame, sizeof frame, 1, f) == 1)
        in.insert(in.end(), frame, frame + 8);
    std::fclose(f);
    // Integer division rounds down to whole blocks: 1000 frames become 768.
    size_t frames = in.size() / 8 / surround::kBlock * surround::kBlock;
    SURROUND_ENCODER encoder;
    auto states = std::make_unique<SurroundStates>();
    if (int r = encoder.init(s, states.get())) {
        std::fprintf(stderr, "init: %d\n", r);
        return 1;
    }
    std::vector<float> planesIn(8 * surround::kBlock), planesOut(6 * surround::kBlock), out(frames * 6);
    const float* pin[8];
    float* pout[6];
    // These pointers stay valid because the plane buffers are never resized; each block reuses
    // them.
    for (int c = 0; c < 8; ++c)
        pin[c] = &planesIn[c * surround::kBlock];
    for (int c = 0; c < 6; ++c)
        pout[c] = &planesOut[c * surround::kBlock];
    for (size_t b = 0; b < frames; b += surround::kBlock) {
        for (int i = 0; i < surround::kBlock; ++i)
            for (int c = 0; c < 8; ++c)
                planesIn[c * surround::kBlock + i] = in[(b + i) * 8 + c];
        // Passing the same states for each block keeps the stream continuous.
        if (int r = encoder.encode(pin, pout, s, states.get())) {
            std::fprintf(stderr, "encode: %d\n", r);
            return 1;
        }
        for (int i = 0; i < surround::kBlock; ++i)
            for (int c = 0; c < 6; ++c)
                out[(b + i) * 6 + c] = planesOut[c * surround::kBlock + i];
    }
    // Opened only after all blocks are encoded, so a failed encode leaves an existing OUT
    // untouched. Without a whole block the file is empty and the exit code still 0.
    FILE* o = std::fopen(argv[6], "wb");
    if (!o || std::fwrite(out.data(), sizeof(float), out.size(), o) != out.size())
        return 1;
    // Closing flushes buffered data, so a write error may first appear here.
    return std::fclose(o) == 0 ? 0 : 1;
}

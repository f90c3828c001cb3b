// Any bytes as a listener's binaural profile: read through the cipher, the chunk readers and the
// slot check, then a short encode when it loaded. The first byte picks the key: exponent 1
// (each block only XORed with the one before), so chunk layouts are cheap to reach, or a real
// one that runs the arithmetic. Allocations above 1 MiB are refused as a memory manager out of memory would.
#include "audio/api/Sono.h"
#include "audio/dsp/downmix/DownmixBinaural.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kLimit = 1u << 20;

void* cappedAlloc(uint32_t size, uint32_t) { return size > kLimit ? nullptr : std::malloc(size); }
void* cappedRealloc(void* p, uint32_t size, uint32_t) { return size > kLimit ? nullptr : std::realloc(p, size); }
void cappedFree(void* p, uint32_t) { std::free(p); }

const std::string& profilePath()
{
    static const std::string path = [] {
        SONO::Memory_Initialize(nullptr, 0, cappedAlloc, cappedRealloc, cappedFree, 0);
        return "/tmp/sono_binaural_fuzz_" + std::to_string(getpid()) + ".bin";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string& path = profilePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    const SONO::BinauralKey passThrough{1, 0xFFFFFFFFFFFFFFFFull, 0};
    const SONO::BinauralKey real{65537, 3100000027ull * 3500000011ull, 0x0123456789ABCDEFull};
    SONO::DownmixBinaural d;
    d.setProfile(path.c_str(), data[0] & 1 ? real : passThrough);
    if (d.init(4096, 48000, 2) == SONO::RESULT_OK) {
        float in[64 * 8], out[64 * 2];
        for (int i = 0; i < 64 * 8; ++i)
            in[i] = float((i * 37) % 17) / 8.0f - 1.0f;
        d.encode(in, out, 64);
        d.setInputChannels(6);
        d.encode(in, out, 64);
    }
    d.shutdown();
    std::remove(path.c_str());
    return 0;
}

// Key frames from any bytes: the key count, ten key times and ten texts per channel (long
// numbers, "nan", "inf", unbalanced parentheses, anything), prepared and then run for 20 steps
// of 8 particles. Nothing may be read outside the ten keys, each key channel may carry at most
// one mode, and a particle's key index must stay among the keys.
// Input: one signed byte for KeyFrames, one flag byte (bit 0: flipbook animation, bit 1: keys
// set before KeyFrames only), ten little-endian float times, then the 30 texts (colour, opacity,
// scale of key 0, then key 1, ...) separated by '\n'.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/ErrorLog.h"
#include "fx/particles/ParticleEmitterMaster.h"

using namespace vossik;

namespace {

float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int OneBits(uint32_t v)
{
    return __builtin_popcount(v);
}

void CheckKeys(const PARTICLEEMITTERMASTER& t)
{
    for (int32_t i = 0; i < PARTICLEEMITTERMASTER::kMaxKeys; ++i) {
        const uint32_t mode = t.GetKey(i).mode;
        if (OneBits(mode & PARTICLEKEY::kColorModes) > 1 || OneBits(mode & PARTICLEKEY::kOpacityModes) > 1 ||
            OneBits(mode & PARTICLEKEY::kScaleModes) > 1 || (mode & ~0x1FFu))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHead = 2 + 4 * PARTICLEEMITTERMASTER::kMaxKeys;
    if (size < kHead)
        return 0;
    ERRORLOG::SetTestHook([](const char*) {});
    {
        PARTICLEEMITTERMASTER t("fuzz", nullptr);
        t.SetFlipbookType((data[1] & 1) ? PARTICLEEMITTERMASTER::FLIPBOOK_ANIMATION : 0);
        t.SetFlipbookX(int8_t(data[0]) / 3);
        t.SetFlipbookFrame(int8_t(data[0]));
        t.SetFlipbookFPS(data[0] & 7);
        t.OnCreate();
        if (!(data[1] & 2))
            t.SetKeyFrames(int8_t(data[0]));
        for (int32_t i = 0; i < PARTICLEEMITTERMASTER::kMaxKeys; ++i)
            t.SetKeyTime(i, ReadFloat(data + 2 + 4 * size_t(i)));
        const char* text = reinterpret_cast<const char*>(data + kHead);
        const char* end = reinterpret_cast<const char*>(data + size);
        for (int32_t n = 0; n < 3 * PARTICLEEMITTERMASTER::kMaxKeys && text < end; ++n) {
            const char* stop = static_cast<const char*>(std::memchr(text, '\n', size_t(end - text)));
            if (!stop)
                stop = end;
            const LITESTRING piece(std::string(text, stop).c_str());
            const int32_t key = n / 3;
            if (n % 3 == 0)
                t.SetKeyColor(key, piece);
            else if (n % 3 == 1)
                t.SetKeyOpacity(key, piece);
            else
                t.SetKeyScale(key, piece);
            text = stop + 1;
        }
        if (data[1] & 2)
            t.SetKeyFrames(int8_t(data[0]));
        t.PrepareKeyFrames();
        CheckKeys(t);

        PARTICLE p[8], previous[8], birth[8];
        PARTICLEKEYSTATE key[8];
        for (int i = 0; i < 8; ++i) {
            p[i].alive = 1;
            p[i].life = 0.5f * float(i + 1);
            p[i].color[0] = 0.1f * float(i);
            birth[i] = p[i];
        }
        const int32_t keyCount = t.GetKeyFrames();
        for (int step = 0; step < 20; ++step)
            for (int i = 0; i < 8; ++i) {
                t.SimulateParticle(p[i], previous[i], birth[i], key[i], VECTOR3(1, 1, 1), 1.0f / 30.0f, VECTOR3(),
                                   nullptr, 0, 1.0f);
                if (keyCount > 0 && (key[i].index < 0 || key[i].index >= keyCount))
                    __builtin_trap();
            }
    }
    ERRORLOG::SetTestHook(nullptr);
    return 0;
}

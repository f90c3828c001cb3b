#pragma once
#include <cstdint>
#include <cstring>
#include "audio/api/SonoResult.h"
#include "audio/core/sounds/SoundFormat.h"

namespace SONO {

// Sample format conversions between the mixer's float blocks and the output formats
// (FORMAT_PCM8 to FORMAT_PCMFLOAT). Integer to integer is refused (ERR_DSP_FORMAT).
int formatBytes(int format);
Result convertFormat(void* out, int outFormat, const void* in, int inFormat, uint32_t samples);
// The plain loop of float to PCM16 (the converter takes the SIMD form when it can).
void floatToPcm16Plain(int16_t* out, const float* in, uint32_t samples);

// The forms float to PCM16 can take; all give the same bits as the plain loop.
enum class Pcm16Path { Plain, Sse2, Avx2 };
// The fastest form this build and processor offer (the one the converter uses).
Pcm16Path fastestPcm16Path();
// Converts in the given form; false, nothing written, when it is not available here.
bool floatToPcm16Using(Pcm16Path path, int16_t* out, const float* in, uint32_t samples);

// One little-endian stored sample as float, as the resampler and the wave table read their
// sources: 1 to 4 integer PCM scaled to [-1, 1), anything else a float as it stands.
inline float readSample(const uint8_t* p, int format)
{
    switch (format) {
    case FORMAT_PCM8: return float(int8_t(p[0])) * (1.0f / 128.0f);
    case FORMAT_PCM16: return float(int16_t(uint16_t(p[0] | (p[1] << 8)))) * (1.0f / 32768.0f);
    case FORMAT_PCM24: return float(int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8) * (1.0f / 8388608.0f);
    case FORMAT_PCM32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return float(v) * (1.0f / 2147483648.0f);
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

} // namespace SONO

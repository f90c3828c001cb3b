#pragma once
#include <cstdint>
#include "audio/api/SonoResult.h"

namespace SONO {

// Sample format conversions between the mixer's float blocks and the output formats
// (1 PCM8, 2 PCM16, 3 PCM24, 4 PCM32, 5 float). Integer to integer is refused (15).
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

} // namespace SONO

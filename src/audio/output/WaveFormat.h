#pragma once
#include <cstdint>
#include "audio/core/sounds/SoundFormat.h" // formatBits, samplesToBytes

// The device wave format the desktop audio interfaces take, and the small helpers the
// device back ends share: plain PCM (tag 1) or the extensible form (tag 0xFFFE, 22 extra
// bytes: valid bits, channel mask, sub-format GUID).
namespace SONO {

enum : uint16_t {
    WAVE_TAG_PCM = 1,
    WAVE_TAG_EXTENSIBLE = 0xFFFE,
};

// GUIDs as they lie in memory (first three fields little-endian).
using Guid = uint8_t[16];
extern const Guid kSubFormatPcm;   // {00000001-0000-0010-8000-00AA00389B71}
extern const Guid kSubFormatFloat; // {00000003-0000-0010-8000-00AA00389B71}

struct WaveFormatExt {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t avgBytes = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint16_t extraSize = 0; // 22 for the extensible form, 0 otherwise
    uint16_t validBits = 0;
    uint32_t channelMask = 0;
    Guid subFormat = {};

    bool isFloat() const;
};

// Plain PCM, or extensible with PCM or float sub-format (float for format 5).
void makeWaveFormat(WaveFormatExt& f, bool extensible, int channels, uint32_t rate, int bits, bool isFloat,
                    uint32_t channelMask);

// Device names: a UTF-16 name narrowed to the low byte of each character (at most 255),
// then copied into len bytes with len - 1 characters and a terminator.
void narrowDeviceName(const char16_t* name, char* out, int len);
// A UTF-16 name copied into len characters with len - 1 characters and a terminator.
void wideDeviceName(const char16_t* name, char16_t* out, int len);

} // namespace SONO
